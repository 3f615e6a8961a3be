#pragma once

// The update check and self-update: the server's "/update.xml" names the newest version and
// the address of the program file; a newer program is downloaded into a private folder,
// checked against its detached Ed25519 signature and started from there, and it then installs
// itself (HandOver). Nothing downloaded runs without a good signature.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QIODevice;

namespace ziven {

struct TStartOptions;

/// How a check ended; the caller ends the process after usStarted.
enum TUpdateOutcome : int {
    uoNone,          ///< no newer version, or the check is off
    uoDeclined,      ///< the user said No
    uoCheckFailed,   ///< update.xml could not be read
    uoInstallFailed, ///< download, signature or start failed; nothing is left behind
    uoStarted,       ///< the new program runs
};

/// The entry of update.xml.
struct TUpdateInfo
{
    QString Version; ///< Ziven/@version
    QString File;    ///< Ziven/@file: the program's address
    QString Browser; ///< Ziven/@browser: the browser program's address, empty when none ships
};

/// Reads update.xml; nullopt when it does not parse or names no version.
std::optional<TUpdateInfo> ParseUpdateInfo(const QByteArray &xml);

/// Downloads url into target (complete 200 responses only), cancelling beyond maxBytes.
/// `progress` gets the bytes received so far.
using TUpdateDownload = std::function<bool(const QString &url, QIODevice *target, qint64 maxBytes)>;
bool DownloadCapped(const QString &url, QIODevice *target, qint64 maxBytes,
                    const std::function<void(qint64 received)> &progress = {});

/// Where updates come from.
struct TUpdateSource
{
    QString Server; ///< base address; without a scheme "https://" is meant
    QString Key;    ///< Ed25519 public key, Base64 of its 32 raw bytes
};

/// What update.xml says against the program's version.
struct TUpdateProbe
{
    bool Failed = false;                ///< update.xml could not be read (or server or key are unusable)
    std::optional<TUpdateInfo> Newer;   ///< the entry when it names a newer version
};

class TUpdateCheck
{
public:
    static constexpr qint64 MaxInfoBytes = 64 * 1024;
    static constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;
    /// The private folders updates are downloaded into: TempFolder + "/" + this + six letters.
    static constexpr const char *FolderPrefix = "ziven-update-";

    /// The check is off with "/noupdates" or "/standalone", without server or key, and for a
    /// program whose folder its user cannot write.
    static bool Enabled(const TStartOptions &options, const QString &programFile, const TUpdateSource &source);

    /// One check: update.xml, the version comparison, `confirm` (empty: yes), the download of
    /// the program (and the browser program, when named) with `download` (empty:
    /// DownloadCapped), each checked with its ".sig", then the start of the new program with
    /// the first of arguments (arguments[0] is the program) and "/updateinfo".
    static TUpdateOutcome Run(const TUpdateSource &source, const QString &programVersion, const QStringList &arguments,
                              const std::function<bool()> &confirm = {}, const TUpdateDownload &download = {});
    /// Run's first half, without a window or a question, so it may run on a worker thread:
    /// reads update.xml and compares the versions.
    static TUpdateProbe Probe(const TUpdateSource &source, const QString &programVersion);
    /// Run's second half on a probe's result.
    static TUpdateOutcome Install(const TUpdateSource &source, const TUpdateProbe &probe, const QStringList &arguments,
                                  const std::function<bool()> &confirm = {}, const TUpdateDownload &download = {});

    /// Whether folder is one of the private update folders.
    static bool IsUpdateFolder(const QString &folder);
};

} // namespace ziven
