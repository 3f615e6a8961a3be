/*
 * Checks a server for a newer program and, with consent, downloads and starts it. Probe builds the
 * server address, fetches "/update.xml" under a size cap and compares versions; Install resolves
 * the file addresses, downloads each file into a fresh private temporary folder, verifies it
 * against its Ed25519 signature and starts the new program detached, removing the folder on any
 * failure. Run chains the two; Probe asks nothing, so it can run apart from Install, which calls
 * confirm.
 */
#include "updatecheck.h"

#include "startoptions.h"

#include <korvel/kvenvironment.h>
#include <korvel/kviohttp.h>
#include <korvel/kvstrings.h>
#include <korvel/signature.h>
#include <korvel/xmldocument.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QUrl>

#include <stdlib.h>
#include <unistd.h>

namespace ziven {

std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray &xml)
{
    korvel::TKVXmlDocument doc;
    // An unparsable document and one without a version both give nullopt; File and Browser may
    // still be empty here.
    if (!doc.LoadFromBytes(xml))
        return std::nullopt;
    TUpdateInfo info;
    info.Version = doc.Read(QStringLiteral("Ziven/@version")).trimmed();
    if (info.Version.isEmpty())
        return std::nullopt;
    info.File = doc.Read(QStringLiteral("Ziven/@file")).trimmed();
    info.Browser = doc.Read(QStringLiteral("Ziven/@browser")).trimmed();
    return info;
}

bool DownloadCapped(const QString &url, QIODevice *target, qint64 maxBytes,
                    const std::function<void(qint64 received)> &progress)
{
    return korvel::TKVIOUtils::HTTP::HttpDownload(url, target, [&](qint64 received, bool &cancel) {
        // Setting cancel once more than maxBytes arrived stops the download; progress is reported
        // only while within the cap.
        cancel = received > maxBytes;
        if (progress && !cancel)
            progress(received);
    });
}

namespace {

// The update server as an address with a scheme and without a trailing "/".
QUrl ServerUrl(const QString &server)
{
    QString text = server.trimmed();
    if (!text.contains(QLatin1String("://")))
        text.prepend(QStringLiteral("https://"));
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() ? url : QUrl();
}

bool IsLoopback(const QUrl &url)
{
    const QHostAddress address(url.host());
    return url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
           || (!address.isNull() && address.isLoopback());
}

// A file address of update.xml, resolved against the server; an https server hands out https
// addresses only.
QUrl FileUrl(const QUrl &server, const QString &file)
{
    const QUrl url = server.resolved(QUrl(file));
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return {};
    // An http server may name https files, but an https server may not name http ones.
    if (server.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && scheme != QLatin1String("https"))
        return {};
    return url;
}

// A fresh folder only this user can enter: no other user can plant or swap the file.
QString MakePrivateFolder()
{
    QByteArray pattern = QFile::encodeName(QDir(korvel::TKVEnvironment::TempFolder())
                                               .filePath(QLatin1String(TUpdateCheck::FolderPrefix) + QStringLiteral("XXXXXX")));
    // mkdtemp replaces the six X's and creates the folder with mode 0700 in one step; failure
    // gives an empty result.
    if (!::mkdtemp(pattern.data()))
        return {};
    return QFile::decodeName(pattern);
}

// Downloads url to path and checks it against url + ".sig"; the file stays only when good.
bool FetchSigned(const QUrl &url, const QUrl &sigUrl, const QString &path, const QByteArray &key,
                 const TUpdateDownload &download)
{
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const bool ok = download(url.toString(QUrl::FullyEncoded), &file, TUpdateCheck::MaxFileBytes);
        file.close();
        if (!ok || file.error() != QFileDevice::NoError)
            return false;
    }
    QBuffer signature;
    signature.open(QIODevice::WriteOnly);
    // The signature download is cancelled once it grows beyond one signature's size.
    if (!DownloadCapped(sigUrl.toString(QUrl::FullyEncoded), &signature, korvel::Ed25519SignatureBytes))
        return false;
    if (!korvel::VerifyFileEd25519(path, signature.data(), key))
        return false;
    // The owner-only executable permission is set only after a good signature.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The server's address and the public key; false when either is unusable.
bool ReadSource(const TUpdateSource &source, QUrl &server, QByteArray &key)
{
    server = ServerUrl(source.Server);
    // The key must decode to exactly the Ed25519 key size; any other length makes the source
    // unusable for both Probe and Install.
    key = QByteArray::fromBase64(source.Key.trimmed().toLatin1());
    return server.isValid() && key.size() == korvel::Ed25519KeyBytes;
}

} // namespace

bool TUpdateCheck::Enabled(const TStartOptions &options, const QString &programFile, const TUpdateSource &source)
{
    // Either switch or a blank server or key turns the check off before the folder's write access
    // is tested.
    if (options.NoUpdates || options.Standalone || source.Server.trimmed().isEmpty() || source.Key.trimmed().isEmpty())
        return false;
    // A program its user cannot replace (a distribution package) is updated by the system.
    return ::access(QFile::encodeName(QFileInfo(programFile).absolutePath()).constData(), W_OK) == 0;
}

bool TUpdateCheck::IsUpdateFolder(const QString &folder)
{
    const QFileInfo info(folder);
    // The name must carry the prefix, its parent must be the temporary folder after resolving
    // links, and it must be a folder this user owns.
    return info.fileName().startsWith(QLatin1String(FolderPrefix))
           && QFileInfo(info.absolutePath()).canonicalFilePath()
                  == QFileInfo(korvel::TKVEnvironment::TempFolder()).canonicalFilePath()
           && info.isDir() && info.ownerId() == ::getuid();
}

TUpdateOutcome TUpdateCheck::Run(const TUpdateSource &source, const QString &programVersion,
                                 const QStringList &arguments, const std::function<bool()> &confirm,
                                 const TUpdateDownload &download)
{
    return Install(source, Probe(source, programVersion), arguments, confirm, download);
}

TUpdateProbe TUpdateCheck::Probe(const TUpdateSource &source, const QString &programVersion)
{
    TUpdateProbe probe;
    // Failed stays true through every early return and is cleared only once update.xml parsed.
    probe.Failed = true;
    QUrl server;
    QByteArray key;
    if (!ReadSource(source, server, key))
        return probe;
    // A loopback server skips the internet check.
    if (!IsLoopback(server) && !korvel::TKVEnvironment::InternetAvailable())
        return probe;

    QBuffer xml;
    xml.open(QIODevice::WriteOnly);
    QUrl infoUrl = server;
    infoUrl.setPath(server.path() + QStringLiteral("/update.xml"));
    if (!DownloadCapped(infoUrl.toString(QUrl::FullyEncoded), &xml, MaxInfoBytes))
        return probe;
    const std::optional<TUpdateInfo> info = ParseUpdateInfo(xml.data());
    if (!info)
        return probe;
    probe.Failed = false;
    // Only a strictly newer version sets Newer; an equal or older one leaves it empty with Failed
    // false.
    if (korvel::TKVStrings::CompareVersions(programVersion, info->Version) < 0)
        probe.Newer = info;
    return probe;
}

TUpdateOutcome TUpdateCheck::Install(const TUpdateSource &source, const TUpdateProbe &probe,
                                     const QStringList &arguments, const std::function<bool()> &confirm,
                                     const TUpdateDownload &download)
{
    if (probe.Failed)
        return uoCheckFailed;
    if (!probe.Newer)
        return uoNone;
    const TUpdateInfo &info = *probe.Newer;
    QUrl server;
    QByteArray key;
    if (!ReadSource(source, server, key))
        return uoCheckFailed;
    // confirm is asked only once a newer version is known and the source is usable; an empty
    // confirm counts as yes.
    if (confirm && !confirm())
        return uoDeclined;

    const QUrl fileUrl = FileUrl(server, info.File);
    const QUrl browserUrl = info.Browser.isEmpty() ? QUrl() : FileUrl(server, info.Browser);
    // A browser address that does not resolve to an allowed one fails the install before anything
    // is downloaded.
    if (!fileUrl.isValid() || (!info.Browser.isEmpty() && !browserUrl.isValid()))
        return uoInstallFailed;
    const QString folder = MakePrivateFolder();
    if (folder.isEmpty())
        return uoInstallFailed;
    // The caller's download is used for the program files only; FetchSigned always fetches
    // signatures with DownloadCapped.
    const TUpdateDownload fetch = download ? download : [](const QString &url, QIODevice *target, qint64 maxBytes) {
        return DownloadCapped(url, target, maxBytes);
    };
    const QString program = QDir(folder).filePath(QStringLiteral("ziven"));
    bool ok = FetchSigned(fileUrl, FileUrl(server, info.File + QStringLiteral(".sig")), program, key, fetch);
    // The browser window's program goes along (HandOver installs what lies beside the program).
    if (ok && browserUrl.isValid())
        ok = FetchSigned(browserUrl, FileUrl(server, info.Browser + QStringLiteral(".sig")),
                         QDir(folder).filePath(QStringLiteral("ziven-browser")), key, fetch);
    if (ok) {
        QStringList passOn;
        const QString updateInfo = QStringLiteral("/updateinfo");
        // Only the first argument after the program goes along, and not when it already is
        // "/updateinfo": ["ziven", "/run=x", "/y"] passes "/run=x" and "/updateinfo".
        if (arguments.size() > 1 && arguments.at(1).compare(updateInfo, Qt::CaseInsensitive) != 0)
            passOn << arguments.at(1);
        passOn << updateInfo;
        // The new program starts with the private folder as its working directory while this
        // process keeps running.
        ok = QProcess::startDetached(program, passOn, folder);
    }
    if (!ok) {
        // Any failure after the folder exists removes it with whatever was downloaded into it.
        QDir(folder).removeRecursively();
        return uoInstallFailed;
    }
    return uoStarted;
}

} // namespace ziven
