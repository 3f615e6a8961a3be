/*
 * Reads, writes and extends the SmartPad's text file in the data folder. Loading decodes by
 * byte-order mark or else through korvel's ANSI decoder. Saving drops one trailing line break, may
 * put a date separator line in front, and writes through QSaveFile. Insert and Append both go
 * through AddText, which reloads the file, joins the new text using the file's own line break,
 * saves, and passes the same edit to the registered editor so the open window stays in step with
 * the file.
 */
#include "smartpadfile.h"

#include <app/settings.h>
#include <korvel/kvexception.h>
#include <korvel/textencoding.h>
#include <tools/toolservices.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QRegularExpression>
#include <QStringDecoder>

namespace ziven {

namespace {

// The registered window. SetEditor sets and clears it; nothing here owns it.
ISmartPadEditor *GEditor = nullptr;

// A UTF-8 byte-order mark is not handled by the branch below and goes, like text without a mark,
// to korvel::DecodeAnsi.
QString DecodeContent(const QByteArray &bytes)
{
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    if (bom && *bom != QStringConverter::Utf8) {
        QStringDecoder decoder(*bom); // drops the byte-order mark
        return decoder.decode(bytes);
    }
    return korvel::DecodeAnsi(bytes);
}

} // namespace

QString TSmartPadFile::GetContentFile()
{
    return QStringLiteral("%1/%2").arg(ToolServices().DataFolder, ProgramFileName(QStringLiteral(".txt")));
}

QString TSmartPadFile::DateSeparatorLine(const QDateTime &when)
{
    return SeparatorStart.toString() + when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + SeparatorEnd.toString();
}

bool TSmartPadFile::StartsWithSeparator(const QString &text)
{
    return text.startsWith(SeparatorStart, Qt::CaseInsensitive);
}

// Examples: "a\r\nb" gives "\r\n", "a\rb" gives "\r", and a lone "\r" as the last character gives
// "\r".
QString TSmartPadFile::LineBreakOf(const QString &text)
{
    const qsizetype at = text.indexOf(QRegularExpression(QStringLiteral("[\r\n]")));
    if (at < 0)
        return QStringLiteral("\n");
    if (text.at(at) == QLatin1Char('\r'))
        return at + 1 < text.size() && text.at(at + 1) == QLatin1Char('\n') ? QStringLiteral("\r\n")
                                                                           : QStringLiteral("\r");
    return QStringLiteral("\n");
}

QString TSmartPadFile::LoadContentFile()
{
    const QString fileName = GetContentFile();
    QFile file(fileName);
    if (!file.exists())
        return QString();
    if (!file.open(QIODevice::ReadOnly))
        throw korvel::EKVException(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return DecodeContent(file.readAll());
}

bool TSmartPadFile::SaveContentFile(const QString &text)
{
    // Exactly one trailing break is removed: "a\n\n" is saved as "a\n".
    QString content = text;
    if (content.endsWith(QLatin1String("\r\n")))
        content.chop(2);
    else if (content.endsWith(QLatin1Char('\n')) || content.endsWith(QLatin1Char('\r')))
        content.chop(1);

    TSettings *settings = ToolServices().Settings;
    // Without settings, the separator is on by default.
    const bool insertDateTime = settings ? settings->SmartPad().InsertDateTime : true;
    bool separatorAdded = false;
    // An empty text is written without a separator, and a text that already starts with one keeps
    // it, so saving twice adds only one.
    if (insertDateTime && !content.isEmpty() && !StartsWithSeparator(content)) {
        content = DateSeparatorLine() + LineBreakOf(content) + content;
        separatorAdded = true;
    }

    const QString fileName = GetContentFile();
    QDir().mkpath(QFileInfo(fileName).absolutePath());
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw korvel::EKVException(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    const QByteArray bytes = korvel::EncodeAnsi(content);
    // commit replaces the file only when every byte was written, so a failed write leaves the
    // previous file in place.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw korvel::EKVException(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
    return separatorAdded;
}

// Example: with file "a\r\nb", Insert("  x ") saves "x\r\na\r\nb" and mirrors "x" with "\r\n".
// Empty or whitespace-only text returns before the file is read.
void TSmartPadFile::AddText(const QString &text, bool prepend)
{
    const QString added = text.trimmed();
    if (added.isEmpty())
        return;
    const QString current = LoadContentFile();
    const QString lineBreak = LineBreakOf(current);
    QString content;
    if (current.isEmpty())
        content = added;
    else
        content = prepend ? added + lineBreak + current : current + lineBreak + added;
    SaveContentFile(content);
    if (GEditor)
        GEditor->MirrorInsert(added, lineBreak, prepend);
}

void TSmartPadFile::Insert(const QString &text)
{
    AddText(text, true);
}

void TSmartPadFile::Append(const QString &text)
{
    AddText(text, false);
}

void TSmartPadFile::SetEditor(ISmartPadEditor *editor)
{
    GEditor = editor;
}

ISmartPadEditor *TSmartPadFile::Editor()
{
    return GEditor;
}

} // namespace ziven
