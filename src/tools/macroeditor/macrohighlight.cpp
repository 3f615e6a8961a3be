/*
 * Builds the Pascal lexer with this editor's fixed colours and writes an editor's styled text as
 * an HTML page. ExportHtml reads the colour and boldness of each style run from whatever lexer the
 * editor has, so with the lexer made here the page shows the same colours as the screen.
 */
#include "macrohighlight.h"

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QColor>

namespace ziven {

QsciLexer *CreateMacroLexer(QObject *parent)
{
    auto *lexer = new QsciLexerPascal(parent);
    lexer->setDefaultPaper(Qt::white);
    lexer->setDefaultColor(Qt::black);
    // Each of the 128 style slots the lexer describes first gets black on white. The specific
    // colours set below then override it.
    for (int style = 0; style < 128; ++style) {
        if (lexer->description(style).isEmpty())
            continue;
        lexer->setPaper(Qt::white, style);
        lexer->setColor(Qt::black, style);
    }
    for (int style : {QsciLexerPascal::Comment, QsciLexerPascal::CommentParenthesis, QsciLexerPascal::CommentLine})
        lexer->setColor(Qt::gray, style);
    for (int style : {QsciLexerPascal::Number, QsciLexerPascal::HexNumber})
        lexer->setColor(Qt::red, style);
    for (int style : {QsciLexerPascal::SingleQuotedString, QsciLexerPascal::UnclosedString, QsciLexerPascal::Character})
        lexer->setColor(QColor(0, 128, 0), style);
    lexer->setColor(Qt::blue, QsciLexerPascal::Keyword);
    QFont bold = lexer->font(QsciLexerPascal::Keyword);
    bold.setBold(true);
    lexer->setFont(bold, QsciLexerPascal::Keyword);
    return lexer;
}

namespace {

// Only &, < and > are replaced, which is enough inside the pre block and the title.
QString Escaped(const QString &text)
{
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        // Dropping CR turns CRLF text into LF lines.
        case '\r':
            break; // the page keeps the line breaks as LF
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// The text is styled in full first, so that every position has a current style before the runs are
// read.
QString ExportHtml(QsciScintilla *editor, const QString &title, int fontPixels)
{
    QsciLexer *lexer = editor->lexer();
    const long length = editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0UL, -1L);
    // The character pointer covers the whole text, and length is its byte count.
    const QByteArray bytes(reinterpret_cast<const char *>(editor->SendScintilla(QsciScintillaBase::SCI_GETCHARACTERPOINTER)),
                           length);

    QString body;
    long start = 0;
    // The loop groups consecutive bytes that share a style: in "begin x", "begin" is one keyword
    // run (blue, bold), and the space and "x" are further runs.
    while (start < length) {
        const int style = int(editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(start)));
        long end = start + 1;
        while (end < length && editor->SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, static_cast<unsigned long>(end)) == style)
            ++end;
        const QString text = Escaped(QString::fromUtf8(bytes.constData() + start, end - start));
        const QColor color = lexer ? lexer->color(style) : QColor(Qt::black);
        const bool bold = lexer && lexer->font(style).bold();
        // Black runs that are not bold, and runs of only whitespace, are written without a span,
        // which keeps the page small.
        if ((color == Qt::black && !bold) || text.trimmed().isEmpty()) {
            body += text;
        } else {
            body += QStringLiteral("<span style=\"color: %1;%2\">%3</span>")
                        .arg(color.name(), bold ? QStringLiteral(" font-weight: bold;") : QString(), text);
        }
        start = end;
    }
    // The title is escaped like the body, and fontPixels becomes the font size in pixels.
    return QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>%1</title>\n</head>\n"
                          "<body>\n<pre style=\"font-family: 'Courier New', monospace; font-size: %2px;\">%3</pre>\n"
                          "</body>\n</html>\n")
        .arg(Escaped(title), QString::number(fontPixels), body);
}

} // namespace ziven
