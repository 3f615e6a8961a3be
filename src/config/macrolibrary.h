#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QByteArray;

namespace ziven {

class TCommandList;

/// What the library hands the command manager for a new command.
struct TMacroLibItem
{
    QString MacroName;   ///< the file name with ".zvm"
    QString Version;
    QString Description;
    QString ShortCut;
    QString Aliases;
    QString Params;
    bool Installed = false; ///< a command with this shortcut exists (glyph 0 or 1)
};

/// A row's state; the value is its glyph.
enum TMacroLibState : int { mlsCurrent = 0, mlsUpdate = 1, mlsNotInstalled = 2 };

/// One macro of the server's index, read from its element once, when the index arrives: later
/// look-ups by name could pick another element (a name with "]" or a quote breaks a path query).
struct TMacroLibEntry
{
    QString Name;      ///< the `name` attribute as the server gives it
    QString Caption;   ///< Name without a trailing ".zvm"
    QString Title;
    QString ShortCut;
    QString Aliases;
    QString Params;
    QString Version;   ///< "1.0.0.0" when missing
    QString Text;      ///< the element's text: the long description
    TMacroLibState State = mlsNotInstalled;
};

/// The macro library without its window: the server's index, the rows' states, the name rule and
/// the download of a macro into the data folder's "Macros/". Nothing here runs a macro.
class TMacroLibrary
{
public:
    static constexpr qint64 MaxIndexBytes = 8 * 1024 * 1024;
    /// The largest macro source the runner accepts.
    static constexpr qint64 MaxMacroBytes = 16 * 1024 * 1024;
    static const QString DefaultVersion;
    static const QString DownloadTitle;
    static const QString NotDownloadableText;
    static const QString IncompatibleText;
    static const QString ConfirmTitle;
    static const QString ConfirmText;
    static const QString WaitingText;

    /// The setting's base address trimmed, without a trailing "/", with "https://" put in front
    /// when it names no scheme; empty stays empty.
    static QString ServerAddress(const QString &setting);
    static QString IndexUrl(const QString &server);
    /// "download.php?macro=" below the server's root with the caption as a query value.
    static QString DownloadUrl(const QString &server, const QString &caption);

    /// The rows of an index, one per child of the root in document order; empty for a text that
    /// holds no such element.
    static QList<TMacroLibEntry> ParseIndex(const QByteArray &bytes);
    /// Downloads and parses the index (blocking; any thread). Empty when the server is not set,
    /// the answer is not a whole 200 response, is larger than MaxIndexBytes or holds no rows.
    static QList<TMacroLibEntry> FetchIndex(const QString &server);

    /// The version in a macro file's header: the trimmed text after "@VERSION:" on the first line
    /// starting with "// @VERSION:" (any case); DefaultVersion without such a line, empty when
    /// the file cannot be read.
    static QString InstalledVersion(const QString &fileName);
    /// Glyph 2 unless a command has the row's shortcut; then 1 when the server's version is newer
    /// than the installed macro's (a command that starts no macro counts as version 0), else 0.
    static TMacroLibState StateOf(const TMacroLibEntry &entry, const TCommandList &commands);

    /// Whether a caption may become a file name in "Macros/": a bare, non-empty name, not "." or
    /// "..", without "/", "\", control characters, a double quote or braces (the command line the
    /// manager builds from it), at most 255 bytes with ".zvm".
    static bool IsSafeName(const QString &caption);

    /// The info panel's text for a row.
    static QString PanelText(const TMacroLibEntry &entry);
    /// The address between the first two "\~" marks of a description, always as https; empty
    /// when there is no link.
    static QString LinkUrl(const QString &description);

    enum TTakeOverCheck : int { tcAllowed, tcNotDownloadable, tcIncompatible };
    /// Steps 1 and 2 of taking a row over against the program's version.
    static TTakeOverCheck CheckTakeOver(const QString &programVersion, const TMacroLibEntry &entry);
    static TMacroLibItem ItemFor(const TMacroLibEntry &entry);

    /// Downloads the row's macro into its file in "Macros/" (the folder is created). The file is
    /// replaced only by a whole, non-empty answer of at most MaxMacroBytes, decoded from UTF-8
    /// (else Windows-1252) and written as UTF-8. True when the file was written; fileName
    /// receives its path.
    static bool Download(const QString &server, const TMacroLibEntry &entry, QString *fileName = nullptr);
};

/// Fetches the index on the worker pool. Finished comes once, on this object's thread; destroying
/// the object abandons the download: the worker ends on its own and its rows go nowhere.
class TMacroIndexDownload : public QObject
{
    Q_OBJECT

public:
    explicit TMacroIndexDownload(const QString &server, QObject *parent = nullptr);
    ~TMacroIndexDownload() override;

    const QList<TMacroLibEntry> &Entries() const { return FEntries; }

signals:
    void Finished();

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    QList<TMacroLibEntry> FEntries;
};

} // namespace ziven
