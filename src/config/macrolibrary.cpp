/*
 * Implements the macro library's logic and its background index fetch. ServerAddress normalises
 * the address, and IndexUrl and DownloadUrl build on it. FetchIndex downloads through
 * DownloadBytes and passes the bytes to ParseIndex; StateOf later compares those entries with the
 * version headers of the installed commands' macros. Taking a row over runs CheckTakeOver and then
 * Download, which writes the macro file through QSaveFile. TMacroIndexDownload runs FetchIndex on
 * the global thread pool and shares only a mutex-guarded receiver pointer with the task. Its
 * destructor clears that pointer, so a late result is dropped.
 */
#include "macrolibrary.h"

#include <commands/commandlist.h>
#include <korvel/kviohttp.h>
#include <korvel/kvstrings.h>
#include <korvel/textencoding.h>
#include <korvel/xmldocument.h>
#include <script/host/datamodscript.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThreadPool>
#include <QUrl>

#include <mutex>

namespace ziven {

const QString TMacroLibrary::DefaultVersion = QStringLiteral("1.0.0.0");
const QString TMacroLibrary::DownloadTitle = QStringLiteral("Makro herunterladen");
const QString TMacroLibrary::NotDownloadableText =
    QStringLiteral("Dieses Makro kann derzeit leider nicht heruntergeladen werden.");
const QString TMacroLibrary::IncompatibleText = QStringLiteral(
    "Dieses Makro ist mit der aktuellen Version von Ziven! nicht kompatibel.\r\r"
    "Bitte führen Sie zunächst eine Aktualisierung durch oder installieren\r"
    "das Programm erneut, indem Sie die aktuelle Version von der Webseite\r"
    "herunterladen.");
const QString TMacroLibrary::ConfirmTitle = QStringLiteral("Bestätigen");
const QString TMacroLibrary::ConfirmText = QStringLiteral("Makro herunterladen und übernehmen?");
const QString TMacroLibrary::WaitingText =
    QStringLiteral("\\*Die Makro-Bibiliothek wird aktualisiert - Bitte einen Augenblick Geduld...");

namespace {

const QString Extension = QStringLiteral(".zvm");

QString WithoutExtension(const QString &name)
{
    // The test ignores case: "Foo.ZVM" gives "Foo", and a name without the extension comes back
    // unchanged.
    return name.endsWith(Extension, Qt::CaseInsensitive) ? name.chopped(Extension.size()) : name;
}

/// Downloads url into memory, giving up past maxBytes; false unless a whole 200 answer came.
bool DownloadBytes(const QString &url, qint64 maxBytes, QByteArray &bytes)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    bool ok = false;
    try {
        // The progress callback asks to cancel as soon as more than maxBytes have arrived, so an
        // oversized answer stops early instead of filling memory.
        ok = korvel::TKVIOUtils::HTTP::HttpDownload(url, &buffer, [maxBytes](qint64 received, bool &cancel) {
            cancel = received > maxBytes;
        });
    } catch (const std::exception &) {
        // Any exception from the HTTP layer counts as a failed download, so none escapes into the
        // calling thread.
        ok = false;
    }
    // The size is checked again here, whether or not the callback's cancel took effect, so no
    // answer over maxBytes is ever handed back.
    if (!ok || buffer.data().size() > maxBytes)
        return false;
    bytes = buffer.data();
    return true;
}

} // namespace

QString TMacroLibrary::ServerAddress(const QString &setting)
{
    QString address = setting.trimmed();
    while (address.endsWith(u'/'))
        address.chop(1);
    if (address.isEmpty())
        return {};
    if (!address.contains(QLatin1String("://")))
        address.prepend(QStringLiteral("https://"));
    return address;
}

QString TMacroLibrary::IndexUrl(const QString &server)
{
    return server + QStringLiteral("/macros.xml");
}

QString TMacroLibrary::DownloadUrl(const QString &server, const QString &caption)
{
    // toPercentEncoding escapes every character outside the unreserved set, so a caption with "&",
    // "#" or blanks stays a single query value.
    return server + QStringLiteral("/download.php?macro=") + QString::fromLatin1(QUrl::toPercentEncoding(caption));
}

QList<TMacroLibEntry> TMacroLibrary::ParseIndex(const QByteArray &bytes)
{
    QList<TMacroLibEntry> entries;
    korvel::TKVXmlDocument doc;
    // A text that fails to load or has no root element yields no rows rather than an error.
    if (!doc.LoadFromBytes(bytes) || doc.Elements().Count() == 0)
        return entries;
    const korvel::TKVXmlElement *root = doc.Elements().Item(0);
    for (const auto &element : root->Elements()) {
        const korvel::TKVXmlAttributes &attributes = element->Attributes();
        TMacroLibEntry entry;
        entry.Name = attributes.ReadString(u"name");
        entry.Caption = WithoutExtension(entry.Name);
        entry.Title = attributes.ReadString(u"title");
        entry.ShortCut = attributes.ReadString(u"shortcut");
        entry.Aliases = attributes.ReadString(u"aliases");
        entry.Params = attributes.ReadString(u"params");
        // The presence of the attribute decides, not its text: a version attribute that is present
        // but empty stays empty instead of becoming DefaultVersion.
        entry.Version = attributes.FindByName(u"version") ? attributes.ReadString(u"version") : DefaultVersion;
        entry.Text = element->Content();
        entries.append(entry);
    }
    return entries;
}

QList<TMacroLibEntry> TMacroLibrary::FetchIndex(const QString &server)
{
    if (server.isEmpty())
        return {};
    QByteArray bytes;
    if (!DownloadBytes(IndexUrl(server), MaxIndexBytes, bytes))
        return {};
    return ParseIndex(bytes.trimmed());
}

QString TMacroLibrary::InstalledVersion(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    static const QByteArray marker = QByteArrayLiteral("// @VERSION:");
    qint64 read = 0;
    // Reading stops after MaxMacroBytes, and each readLine takes at most 64 KiB. A huge file, or
    // one without line breaks, therefore cannot keep this loop reading without bound.
    while (!file.atEnd() && read < MaxMacroBytes) {
        const QByteArray line = file.readLine(64 * 1024);
        read += line.size();
        if (line.size() >= marker.size() && qstrnicmp(line.constData(), marker.constData(), marker.size()) == 0)
            return QString::fromLatin1(line.mid(marker.size())).trimmed();
    }
    return DefaultVersion;
}

TMacroLibState TMacroLibrary::StateOf(const TMacroLibEntry &entry, const TCommandList &commands)
{
    const int index = commands.FindByShortCut(entry.ShortCut);
    // A row without a shortcut never counts as installed, whatever FindByShortCut returns for it.
    if (entry.ShortCut.isEmpty() || index < 0)
        return mlsNotInstalled;
    QString params;
    QString execute;
    TCommandList::PrepareExecute(commands[index], commands[index].ShortCut, true, params, execute);
    QString installed;
    // The installed file's header is read only when IsMacro accepts the prepared execute text;
    // otherwise installed stays empty.
    if (TCommandList::IsMacro(execute)) {
        bool userPath = false;
        installed = InstalledVersion(TDataModScript::LocateFullPath(execute, userPath));
    }
    return korvel::TKVStrings::CompareVersions(entry.Version, installed) > 0 ? mlsUpdate : mlsCurrent;
}

bool TMacroLibrary::IsSafeName(const QString &caption)
{
    if (caption.isEmpty() || caption == u"." || caption == u"..")
        return false;
    // The limit counts UTF-8 bytes with the extension included. A caption of 252 ASCII characters
    // plus ".zvm" makes 256 bytes and is refused.
    if ((caption + Extension).toUtf8().size() > 255)
        return false;
    for (const QChar c : caption) {
        if (c == u'/' || c == u'\\' || c == u'"' || c == u'{' || c == u'}' || c.category() == QChar::Other_Control)
            return false;
    }
    return true;
}

QString TMacroLibrary::PanelText(const TMacroLibEntry &entry)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = entry.Text.split(lineBreak);
    for (QString &line : lines)
        line = line.trimmed();
    // Each description line is trimmed and rejoined with CR, so CR LF, CR and LF breaks all come
    // out alike. The caption and the fixed warning line get the panel's markup codes around them.
    return QStringList{QStringLiteral("\\*\\+%1\\*").arg(entry.Caption), QStringLiteral("\\v-12\\v"),
                       lines.join(u'\r'), QStringLiteral("\\v8\\v"),
                       QStringLiteral("\\*\\$0000FF\\$Der Einsatz dieses Makros erfolgt auf eigene Gefahr!")}
        .join(u'\r');
}

QString TMacroLibrary::LinkUrl(const QString &description)
{
    static const QString mark = QStringLiteral("\\~");
    const qsizetype first = description.indexOf(mark);
    const qsizetype second = first < 0 ? -1 : description.indexOf(mark, first + mark.size());
    if (second < 0)
        return {};
    const QString link = description.mid(first + mark.size(), second - first - mark.size()).trimmed();
    if (link.isEmpty())
        return {};
    return link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive) ? link : QStringLiteral("https://") + link;
}

TMacroLibrary::TTakeOverCheck TMacroLibrary::CheckTakeOver(const QString &programVersion, const TMacroLibEntry &entry)
{
    int major = 0, minor = 0, release = 0, build = 0;
    // Here ParseVersion serves only as a validity test: both strings must parse, and the numbers
    // it writes into the shared variables are never used.
    if (!korvel::TKVStrings::ParseVersion(programVersion, major, minor, release, build)
        || !korvel::TKVStrings::ParseVersion(entry.Version, major, minor, release, build) || !IsSafeName(entry.Caption))
        return tcNotDownloadable;
    if (korvel::TKVStrings::CompareVersions(entry.Version, programVersion) > 0)
        return tcIncompatible;
    return tcAllowed;
}

TMacroLibItem TMacroLibrary::ItemFor(const TMacroLibEntry &entry)
{
    TMacroLibItem item;
    item.MacroName = entry.Caption + Extension;
    item.Version = entry.Version;
    item.Description = entry.Title;
    item.ShortCut = entry.ShortCut;
    item.Aliases = entry.Aliases;
    item.Params = entry.Params;
    item.Installed = entry.State != mlsNotInstalled;
    return item;
}

bool TMacroLibrary::Download(const QString &server, const TMacroLibEntry &entry, QString *fileName)
{
    if (server.isEmpty() || !IsSafeName(entry.Caption))
        return false;
    // userPath goes in as true and is read back afterwards; the download goes ahead only when
    // LocateFullPath has cleared it.
    bool userPath = true;
    const QString path = TDataModScript::LocateFullPath(entry.Caption + Extension, userPath);
    // The folder chain is created before anything is fetched, so a failure here costs no network
    // traffic.
    if (userPath || !QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QByteArray bytes;
    if (!DownloadBytes(DownloadUrl(server, entry.Caption), MaxMacroBytes, bytes) || bytes.isEmpty())
        return false;
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // or encoding step therefore leaves an existing macro as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(korvel::DecodeAnsi(bytes).toUtf8()) < 0 || !file.commit())
        return false;
    if (fileName)
        *fileName = path;
    return true;
}

// --- the worker -------------------------------------------------------------------------------

struct TMacroIndexDownload::TShared
{
    std::mutex Mutex;
    TMacroIndexDownload *Receiver = nullptr; // guarded by Mutex; null once the object is gone
};

TMacroIndexDownload::TMacroIndexDownload(const QString &server, QObject *parent)
    : QObject(parent), FShared(std::make_shared<TShared>())
{
    // Receiver is set before the task starts, so the task cannot find it null while this object is
    // alive.
    FShared->Receiver = this;
    // The task holds only the shared state: it may outlive this object and its window.
    QThreadPool::globalInstance()->start([server, shared = FShared] {
        // FetchIndex runs outside the lock, so a slow download never makes the destructor wait.
        QList<TMacroLibEntry> entries = TMacroLibrary::FetchIndex(server);
        const std::lock_guard<std::mutex> lock(shared->Mutex);
        if (!shared->Receiver)
            return;
        // Posted while the receiver cannot be destroyed; a receiver destroyed before the event
        // is delivered drops it with its other posted events.
        TMacroIndexDownload *receiver = shared->Receiver;
        QMetaObject::invokeMethod(
            receiver,
            [receiver, entries = std::move(entries)] {
                // The queued lambda runs on the receiver's thread. FEntries is therefore written
                // only there, and Entries() read on that thread sees complete rows before
                // Finished.
                receiver->FEntries = entries;
                emit receiver->Finished();
            },
            Qt::QueuedConnection);
    });
}

TMacroIndexDownload::~TMacroIndexDownload()
{
    // Taking the mutex here waits for a task that is posting at this moment. After that the task
    // finds Receiver null and drops its rows.
    const std::lock_guard<std::mutex> lock(FShared->Mutex);
    FShared->Receiver = nullptr;
}

} // namespace ziven
