/*
 * Implements TKVString's loading, storing and building methods: text comes from formats, numbers,
 * files, resources and object properties, and goes out to files, object properties or a
 * TKVStringList. Every file read goes through ReadWhole, which caps the size and hands failures
 * back as text. Every write goes through WriteWhole, which uses QSaveFile so the target is
 * replaced only when commit succeeds, and throws EKVException otherwise. With a backup requested,
 * BackupBeforeWrite runs before the write, so a failed copy stops the write. Each method returns a
 * reference for chaining; ToList returns the new list item, not this object.
 */
#include "kvstring.h"

#include <korvel/kvexception.h>
#include <korvel/kvformat.h>
#include <korvel/kvstringlist.h>
#include <korvel/textencoding.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSaveFile>
#include <QVariant>

namespace korvel {

namespace {

// Texts read whole are capped, so a stray huge file cannot exhaust memory.
constexpr qint64 kMaxTextFileSize = 256LL * 1024 * 1024;

QString FileError(const QString &what, const QString &fileName, const QString &reason)
{
    return QStringLiteral("[TKVString]: %1 \"%2\": %3").arg(what, fileName, reason);
}

// Returns the whole file, or nullopt with the reason in *error (when error is given). The size is
// checked before readAll, so an oversized file is rejected without being loaded.
std::optional<QByteArray> ReadWhole(const QString &fileName, QString *error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    // Exactly kMaxTextFileSize bytes is still accepted; one byte more is refused.
    if (file.size() > kMaxTextFileSize) {
        if (error)
            *error = QStringLiteral("file larger than %1 bytes").arg(kMaxTextFileSize);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll gives no failure signal of its own, so the device error is checked afterwards to
    // tell a failed read from an empty file.
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

void WriteWhole(const QString &fileName, const QByteArray &bytes)
{
    QSaveFile file(fileName);
    // A short write counts as a failure like a failed open or commit; without a successful commit
    // QSaveFile leaves the existing target untouched.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw EKVException(FileError(QStringLiteral("Cannot write file"), fileName, file.errorString()));
}

// Replaces the last extension of the final path part with ".bak", only looking at '/' as a
// separator. "/a/b.txt" gives slash 2 and dot 4, and 4 > 3, so "/a/b.bak". "/a/.profile" gives dot
// 3, which is not > 3, so the dot is kept: "/a/.profile.bak". "/a.b/c" has its dot before the
// slash and gives "/a.b/c.bak".
QString BackupName(const QString &fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString stem = dot > slash + 1 ? fileName.left(dot) : fileName;
    return stem + QStringLiteral(".bak");
}

// An existing file is copied to its ".bak" name first; when that fails the caller writes nothing.
void BackupBeforeWrite(const QString &fileName)
{
    // A missing target (or a folder) needs no backup.
    if (!QFileInfo(fileName).isFile())
        return;
    const QString backup = BackupName(fileName);
    // A file already named "x.bak" maps to "x.bak" itself; copying it onto itself is skipped.
    if (QFileInfo(backup).absoluteFilePath() == QFileInfo(fileName).absoluteFilePath())
        return;
    QString error;
    const auto bytes = ReadWhole(fileName, &error);
    if (!bytes)
        throw EKVException(FileError(QStringLiteral("Cannot back up file"), fileName, error));
    WriteWhole(backup, *bytes);
}

} // namespace

TKVString &TKVString::From(const QString &format, const QVariantList &args)
{
    FText = FormatLenient(format, args);
    return *this;
}

TKVString &TKVString::From(int value)
{
    FText = QString::number(value);
    return *this;
}

TKVString &TKVString::From(long double value)
{
    FText = FloatToStr(value);
    return *this;
}

// Copying from this object itself leaves it as it was.
TKVString &TKVString::From(const TKVString *instance)
{
    if (instance) {
        FText = instance->FText;
        FTag = instance->FTag;
    }
    return *this;
}

TKVString &TKVString::FromFile(const QString &fileName)
{
    const auto bytes = ReadWhole(fileName, nullptr);
    // An unreadable or oversized file gives an empty text, not an exception; only this overload
    // trims.
    FText = bytes ? TKVStrings::Trim(DecodeAnsi(*bytes)) : QString();
    return *this;
}

TKVString &TKVString::FromFile(const QString &fileName, QStringConverter::Encoding encoding)
{
    QString error;
    const auto bytes = ReadWhole(fileName, &error);
    if (!bytes)
        throw EKVException(FileError(QStringLiteral("Cannot read file"), fileName, error));
    QStringDecoder decoder(encoding);
    FText = decoder.decode(*bytes);
    return *this;
}

TKVString &TKVString::FromFileName(const QString &fileName)
{
    // lastIndexOf gives -1 when there is no '/', so mid(0) keeps the whole name.
    FText = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    return *this;
}

TKVString &TKVString::FromFileExt(const QString &fileName)
{
    // The extension is taken from the final path part only: "/a/b.tar.gz" gives ".gz", "/a.b/c"
    // gives "", ".profile" gives ".profile".
    const QString name = fileName.mid(fileName.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    FText = dot < 0 ? QString() : name.mid(dot);
    return *this;
}

TKVString &TKVString::FromResource(const QString &resourceId, QStringConverter::Encoding encoding)
{
    // "icons/x.txt" becomes ":/icons/x.txt"; the error message still names the id as given.
    const QString path = resourceId.startsWith(u':') ? resourceId : QStringLiteral(":/") + resourceId;
    QString error;
    const auto bytes = ReadWhole(path, &error);
    if (!bytes)
        throw EKVException(FileError(QStringLiteral("Cannot read resource"), resourceId, error));
    QStringDecoder decoder(encoding);
    FText = decoder.decode(*bytes);
    return *this;
}

TKVString &TKVString::FromComponent(const QObject *aObject)
{
    if (!aObject)
        return *this;
    // The first property that exists wins; an object with neither leaves the text unchanged.
    for (const char *name : {"text", "plainText"}) {
        const QVariant value = aObject->property(name);
        if (value.isValid()) {
            FText = value.toString();
            break;
        }
    }
    return *this;
}

TKVString &TKVString::ToComponent(QObject *aObject)
{
    if (!aObject)
        return *this;
    for (const char *name : {"text", "plainText"}) {
        // The property is checked first because setProperty on an undeclared name would add a new
        // dynamic property to the object.
        if (aObject->property(name).isValid()) {
            aObject->setProperty(name, FText);
            break;
        }
    }
    return *this;
}

TKVString &TKVString::ToFile(const QString &fileName, bool skipIfEmpty, bool createBackup)
{
    if (skipIfEmpty && IsBlank())
        return *this;
    // mkpath also succeeds when the folder already exists.
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw EKVException(FileError(QStringLiteral("Cannot create folder"), folder, QStringLiteral("mkdir failed")));
    // The backup comes before the write, so its exception leaves the target untouched.
    if (createBackup)
        BackupBeforeWrite(fileName);
    WriteWhole(fileName, EncodeAnsi(FText));
    return *this;
}

TKVString &TKVString::ToFile(const QString &fileName, QStringConverter::Encoding encoding, bool skipIfEmpty,
                             bool createBackup)
{
    if (skipIfEmpty && IsBlank())
        return *this;
    if (createBackup)
        BackupBeforeWrite(fileName);
    // Only the Unicode encodings get a byte-order mark; every other encoding is written with
    // default flags.
    const bool hasBom = encoding == QStringConverter::Utf8 || encoding == QStringConverter::Utf16
                        || encoding == QStringConverter::Utf16LE || encoding == QStringConverter::Utf16BE
                        || encoding == QStringConverter::Utf32 || encoding == QStringConverter::Utf32LE
                        || encoding == QStringConverter::Utf32BE;
    QStringEncoder encoder(encoding, hasBom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    const QByteArray bytes = encoder.encode(FText);
    WriteWhole(fileName, bytes);
    return *this;
}

TKVString &TKVString::ToList(TKVStringList &list)
{
    // The returned reference is the list's item, so a chain continues on that item, not on this
    // emptied object.
    TKVString &item = list.AddString();
    item.FText = std::move(FText);
    item.FTag = FTag;
    // The moved-from text is cleared explicitly so this object is left empty.
    FText.clear();
    FTag = 0;
    return item;
}

TKVString &TKVString::Append(const QString &format, const QVariantList &args)
{
    FText += FormatLenient(format, args);
    return *this;
}

TKVString &TKVString::AppendDateTime(const QString &format, TDateTime aDateTime)
{
    FText += FormatDateTime(format, aDateTime);
    return *this;
}

TKVString &TKVString::Prepend(const QString &format, const QVariantList &args)
{
    FText.prepend(FormatLenient(format, args));
    return *this;
}

TKVString &TKVString::PrependDateTime(const QString &format, TDateTime aDateTime)
{
    FText.prepend(FormatDateTime(format, aDateTime));
    return *this;
}

TKVString &TKVString::Format(const QString &pattern)
{
    return Set(TKVStrings::FormatGroups(pattern, FText));
}

TKVString &TKVString::Trim()
{
    return Set(TKVStrings::Trim(FText));
}

TKVString &SharedString()
{
    // Built on first call and kept until the program ends.
    static TKVString shared;
    return shared;
}

} // namespace korvel
