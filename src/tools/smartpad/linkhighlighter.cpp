/*
 * Styles plain text for a QScintilla editor in two styles, default and link, by matching web and
 * mail addresses against one shared regular expression. styleText restyles the byte ranges
 * Scintilla asks for, widened to whole lines within a margin. LinkAt runs the same match over a
 * single line to report the address under a position. Both read the editor's bytes as Latin-1, so
 * match offsets count bytes just as Scintilla's styling positions do.
 */
#include "linkhighlighter.h"

#include <algorithm>

#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>
#include <QRegularExpression>

namespace ziven {

namespace {

const QRegularExpression &LinkPattern()
{
    // Addresses are ASCII: the bytes are matched as Latin-1, one character per byte.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:(?:https?|ftp|file)://|mailto:|www\.)[^\s<>"']+[^\s<>"'.,;:!?)\]])"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

// Starts from the system's fixed-width font until SetBaseFont replaces it.
TLinkHighlighter::TLinkHighlighter(QObject *parent)
    : QsciLexerCustom(parent), FBaseFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
}

const char *TLinkHighlighter::language() const
{
    return "Text";
}

QString TLinkHighlighter::description(int style) const
{
    switch (style) {
    case stDefault:
        return QStringLiteral("Text");
    case stLink:
        return QStringLiteral("Link");
    default:
        return QString();
    }
}

QColor TLinkHighlighter::defaultColor(int style) const
{
    // 0xDE883A in the stored blue-green-red order.
    return style == stLink ? QColor(0x3A, 0x88, 0xDE) : QColor(Qt::black);
}

QFont TLinkHighlighter::defaultFont(int style) const
{
    QFont font = FBaseFont;
    font.setBold(style == stLink);
    return font;
}

QColor TLinkHighlighter::defaultPaper(int) const
{
    return QColor(Qt::white);
}

// Sets the per-style fonts and the lexer default as well as FBaseFont, so fonts asked for later
// through defaultFont agree with the ones already applied.
void TLinkHighlighter::SetBaseFont(const QFont &font)
{
    FBaseFont = font;
    QFont bold = font;
    bold.setBold(true);
    setFont(font, stDefault);
    setFont(bold, stLink);
    setDefaultFont(font);
}

void TLinkHighlighter::styleText(int start, int end)
{
    QsciScintilla *sci = editor();
    if (!sci || end <= start)
        return;
    // Whole lines, so an address is never cut at the range's edge; of a very long line only a
    // margin around the range (no address is that long), or each request would take it all.
    constexpr int margin = 4096;
    // Restyling begins no later than where Scintilla's styling stopped, less the margin. Example:
    // start 10000, end 20000 on a line beginning at 0, end-styled 12000: clamp gives 12000, minus
    // 4096 is 7904, later than the line start, so styling begins at 7904.
    const int styled = int(sci->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED));
    const int firstLine = int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(start)));
    const int lastLine = int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(end)));
    start = std::max(int(sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(firstLine))),
                     std::clamp(styled, start, end) - margin);
    end = std::min(int(sci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(lastLine))), end + margin);
    const QByteArray bytes = sci->bytes(start, end);
    // The text is cut at its first NUL byte. The rest of the range then falls to the default style
    // below, because the lengths passed to setStyling always add up to end - start.
    const QString latin = QString::fromLatin1(bytes.constData(), qsizetype(qstrnlen(bytes.constData(), size_t(bytes.size()))));
    startStyling(start);
    int at = 0;
    QRegularExpressionMatchIterator it = LinkPattern().globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // Gaps between matches get the default style, so styling moves forward from start without
        // holes.
        if (m.capturedStart() > at)
            setStyling(int(m.capturedStart()) - at, stDefault);
        setStyling(int(m.capturedLength()), stLink);
        at = int(m.capturedEnd());
    }
    if (end - start > at)
        setStyling(end - start - at, stDefault);
}

// The position is turned into an offset inside its line and compared with capturedStart and
// capturedEnd as bytes. The end is exclusive, so a position just past an address returns empty.
QString TLinkHighlighter::LinkAt(int position) const
{
    const QsciScintilla *sci = editor();
    if (!sci)
        return QString();
    const int line = int(sci->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, long(position)));
    const int lineStart = int(sci->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, long(line)));
    const int lineEnd = int(sci->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, long(line)));
    const QByteArray bytes = sci->bytes(lineStart, lineEnd);
    const QString latin = QString::fromLatin1(bytes.constData(), qsizetype(qstrnlen(bytes.constData(), size_t(bytes.size()))));
    QRegularExpressionMatchIterator it = LinkPattern().globalMatch(latin);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        if (position - lineStart >= m.capturedStart() && position - lineStart < m.capturedEnd())
            return m.captured();
    }
    return QString();
}

} // namespace ziven
