#pragma once

#include <korvel/formatsettings.h>
#include <korvel/kvdesktop.h>

#include <QString>
#include <QStringList>

#include <functional>

class QObject;

namespace korvel {

/// Operating-system services of the helper library: processes, keys, hotkeys, windows, program
/// files, file operations, folders and a few system facts. Stateless class-level operations,
/// meant for the GUI thread. Every operation catches its own errors and reports failure through
/// its result (False, 0, empty text or the type found so far).
///
/// Keys, hotkeys, windows and the wait cursor go through the desktop registered with
/// SetDesktop() (kvdesktop.h); without one they answer False, 0 or nothing.
class TKVEnvironment
{
public:
    enum TExecutableType : int {
        etNotFound, etUnknown, etDOS, etWin16, etWin16Dll, etWin32, etWin32Dll, etVXD,
        etELF, etELFLib, etScript,
    };
    enum TWindowEnumType : int { wetTitle, wetClass };
    /// Keys of IsKeyDown, by index.
    enum TKeyIndex : int { kiShift, kiCtrl, kiLShift, kiLCtrl, kiLAlt, kiRAlt, kiRCtrl, kiRShift };
    /// Shell verbs of Execute, by index.
    enum TShellVerb : int { svOpen, svExplore, svPrint, svFind, svProperties, svRunAs };

    using TWaitCallback = std::function<void()>;
    using TOutputCallback = std::function<void(const QString &text)>;
    using TProgressCallback = std::function<void(int percent)>;

    TKVEnvironment() = delete;

    // --- command line, flags, messages -------------------------------------------------------

    /// The trimmed rest of the first argument (after the program) that starts with sw, compared
    /// without regard to case; def when none does.
    static QString GetParamValue(const QString &sw, const QString &def);
    /// The same over arguments (arguments[0] is the program and is skipped).
    static QString GetParamValue(const QStringList &arguments, const QString &sw, const QString &def);

    /// Global flag store: lines "Name=0|1". In one-shot mode (the default) a flag read without
    /// keep is deleted.
    static void SetFlag(const QString &name, bool value);
    static bool GetFlag(const QString &name, bool def, bool keep = false);
    static void DeleteFlag(const QString &name);
    static void SetFlagOneShot(bool oneShot);

    /// Processes pending events unless disabled, then sleeps milliseconds; true when it ran.
    static bool ProcessMessages(int milliseconds = 0);
    static void SetProcessMessagesEnabled(bool enabled);

    /// Nesting wait cursor.
    static void BeginWait();
    static void EndWait();
    static int WaitNesting();

    /// Removes the lock files this process registered and their folder when it is empty.
    static void ClearLocks();
    /// Registers a lock (or socket) file of this process for ClearLocks.
    static void RegisterLockFile(const QString &fileName);
    /// ClearLocks, then ends the process at once with exit code 1; no shutdown code runs.
    [[noreturn]] static void TerminateSelf();

    // --- processes ---------------------------------------------------------------------------

    /// Splits a parameter text into arguments by the usual quoting rules: blanks separate;
    /// '...' is literal; "..." keeps blanks, with \" and \\ inside; outside quotes a backslash
    /// escapes a blank, a quote or a backslash and stays itself before anything else.
    static QStringList SplitCommandLine(const QString &text);

    /// Opens fileName: a program is started directly with parameters split into arguments (no
    /// shell); a document, folder or web address goes to the desktop's default application.
    /// With wait, waits for the started process (polling every 100 ms and calling waitCallback
    /// between polls) and stores its exit code. mode (window mode) cannot be applied to another
    /// process's windows here and is ignored.
    static bool Execute(const QString &fileName, const QString &parameters = {}, int verb = svOpen,
                        const QString &directory = {}, const TWaitCallback &waitCallback = {},
                        bool wait = false, int mode = 0);

    /// Runs commandLine (Format'ed with args when given: each %s or %d takes the next one)
    /// with standard output and error captured and standard input from the null device; passes
    /// the decoded output to onOutput as it arrives, keeps events flowing, reads to the end after
    /// the child has ended. True when the program ran; its exit code is LastExitCode().
    static bool RunCaptured(const QString &commandLine, const QStringList &args,
                            const TOutputCallback &onOutput, bool useFolder = false);

    /// Exit code of the last program waited for or captured.
    static int LastExitCode();

    // --- keys, hotkeys, windows --------------------------------------------------------------

    /// True when every key of keyIndexes is down; an empty set gives true.
    static bool IsKeyDown(std::initializer_list<TKeyIndex> keyIndexes);
    static void SimulateKeys(const QString &text);
    /// Registers a global hotkey whose presses post TKVHotKeyEvent to window. id receives our
    /// own counter, or 0 when the combination is taken or no desktop exists.
    static bool RegisterHotKey(QObject *window, int &id, unsigned modifiers, unsigned virtualKey);
    static bool UnregisterHotKey(QObject *window, int &id);
    static bool ForceForeground(TKVWindow window);
    /// First top-level window (topmost first) whose title or class contains pattern
    /// (case-sensitive); 0 when none.
    static TKVWindow GetWindowHandle(const QString &pattern, TWindowEnumType kind);
    /// Appends "title=class" for each visible top-level window; false when the list could not be
    /// read.
    static bool WindowList(QStringList &windows);
    /// Drops pending keyboard (kind 0 or 1) and mouse (kind 0 or 2) events.
    static void FlushInput(int kind);

    // --- program files -------------------------------------------------------------------------

    static TExecutableType GetExecutableType(const QString &fileName, bool detectLibraries);
    /// Version resource of a file: kind 0 the file version, 1 FileDescription, 2 LegalCopyright,
    /// 3 Comments, 4 CompanyName, 5 InternalName, 6 LegalTradeMarks, 7 OriginalFilename,
    /// 8 ProductName, 9 ProductVersion. The own program answers with its compiled-in values.
    static QString GetVersionInfo(const QString &fileName, int kind);
    static bool IsConsoleApplication(const QString &fileName);

    /// Writes a .desktop file linkFile that starts target with arguments.
    static bool CreateShortcut(const QString &target, const QString &arguments,
                               const QString &description, const QString &linkFile);

    // --- files and folders -----------------------------------------------------------------------

    static bool FileCopy(const QString &source, const QString &dest, bool allowUndo, bool backup);
    static bool FileMove(const QString &source, const QString &dest, bool allowUndo, bool backup);
    static bool FileRename(const QString &source, const QString &dest, bool allowUndo);
    /// With allowUndo the file or folder goes to the trash; false (file kept) when no trash is
    /// usable on its volume.
    static bool FileDelete(const QString &fileName, bool allowUndo);
    /// Copies fileName to the same name with the extension ".bak".
    static bool FileBackup(const QString &fileName, bool allowUndo);
    /// The block copy with its questions (missing medium, too little space).
    static bool StreamCopy(const QString &source, const QString &dest, bool backup,
                           const TProgressCallback &progress = {});
    /// The number and date format of the whole program (German at start; see formatsettings.h).
    static void SetLanguageFormat(TKVLanguageFormat format);

    /// "~" alone or in front of "/" becomes the home folder; other paths stay as they are.
    static QString ExpandHome(const QString &path);
    static bool DirectoryExists(const QString &path, bool followLink = true);
    static bool ForcePath(const QString &path);
    static QString ProgramFileWithExt(const QString &ext, bool withPath);
    static QString TempFolder();
    static QString ComputerName();
    static QString UserName();
    /// The MIME type of the extension has a default application whose program exists.
    static bool ExtensionRegistered(const QString &ext);
    static bool InternetAvailable();
    static bool ODBCLinkExists(const QString &name);
    /// The file's bytes as text (UTF-8, else Windows-1252), trimmed; empty on error.
    static QString FileToText(const QString &fileName);
};

} // namespace korvel
