/*
 * Converts between macro files and the editor. A file is read with size and NUL checks, then
 * PrepareMacroText gives the text to show, its line break and the caret position. MacroFileBytes
 * produces the bytes to save, and LogLinePosition reads a "(row:col)" position from a log line.
 */
#include "macrofile.h"

#include <tools/texteditor/textfilecodec.h>

#include <QFileInfo>

namespace ziven {

namespace {

// Only one break goes: "a\n\n" becomes "a\n", and "\r\n" counts as one break.
QString WithoutOneLineBreak(const QString &text)
{
    if (text.endsWith(QLatin1String("\r\n")))
        return text.chopped(2);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        return text.chopped(1);
    return text;
}

} // namespace

TMacroRead ReadMacroFile(const QString &fileName, QString *text, QString *error)
{
    const QFileInfo info(fileName);
    // A symlink whose target is gone is not Missing; reading it then fails with a reason.
    if (!info.exists() && !info.isSymLink())
        return TMacroRead::Missing;
    QByteArray utf8;
    TTextEncoding encoding = TTextEncoding::Utf8;
    QString reason;
    if (!ReadTextFile(fileName, KMaxMacroFileBytes, &utf8, &encoding, &reason)) {
        if (error)
            *error = reason;
        return TMacroRead::Failed;
    }
    // A binary file read as text and saved back would be destroyed.
    if (utf8.contains('\0')) {
        if (error)
            *error = QStringLiteral("Die Datei enthält Nullbytes.");
        return TMacroRead::Failed;
    }
    if (text)
        *text = QString::fromUtf8(utf8);
    return TMacroRead::Loaded;
}

TMacroText PrepareMacroText(const QString &fileText)
{
    TMacroText result;
    // The line break is taken from the first 65536 characters only.
    result.LineBreak = FirstLineBreak(fileText.left(1 << 16).toUtf8());
    result.Text = WithoutOneLineBreak(fileText);
    if (result.Text.isEmpty()) {
        const QString lineBreak = QString::fromLatin1(result.LineBreak);
        // An empty file gives "begin", an empty line and "end.", joined by the file's own line
        // break.
        result.Text = QStringLiteral("begin") + lineBreak + lineBreak + QStringLiteral("end.");
    }
    int line = 0;
    qsizetype start = 0;
    // Lines split at LF with a trailing CR dropped, so LF and CRLF files match alike. "<=" lets
    // the last line, which has no LF, be checked too.
    while (start <= result.Text.size()) {
        qsizetype end = result.Text.indexOf(u'\n', start);
        if (end < 0)
            end = result.Text.size();
        QStringView row = QStringView(result.Text).mid(start, end - start);
        if (row.endsWith(u'\r'))
            row.chop(1);
        if (row.compare(QLatin1String("begin"), Qt::CaseInsensitive) == 0) {
            result.CaretLine = line + 1;
            result.CaretColumn = 2;
            break;
        }
        start = end + 1;
        ++line;
    }
    return result;
}

QByteArray MacroFileBytes(const QString &editorText)
{
    return WithoutOneLineBreak(editorText).toUtf8();
}

// Only the first "(" and the first ")" after it count: "Fehler (12:5) x" gives 12 and 5, while
// "(abc)" has no colon and gives false.
bool LogLinePosition(const QString &line, int *row, int *column)
{
    const qsizetype open = line.indexOf(u'(');
    if (open < 0)
        return false;
    const qsizetype close = line.indexOf(u')', open + 1);
    if (close < 0)
        return false;
    const QString inner = line.mid(open + 1, close - open - 1).trimmed();
    const qsizetype colon = inner.indexOf(u':');
    if (inner.isEmpty() || colon < 0)
        return false;
    *row = inner.left(colon).trimmed().toInt();
    *column = inner.mid(colon + 1).trimmed().toInt();
    return true;
}

} // namespace ziven
