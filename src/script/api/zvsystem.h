#pragma once

#include "zvobject.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace korvel {
class TKVObServer;
}

namespace zvengine {
class THost;
class TCallContext;
}

namespace ziven {

class TSettings;
class TZVToDoList;
struct TMacroRequest;

/// What the system and application classes reach beyond QtCore. Every member may stay empty;
/// the comment says what happens then. The registered classes and the objects made for the
/// globals keep a shared copy, so what it points to must outlive them.
struct TSystemServices
{
    /// StartProcess and StopProcess send (1, 5, 0) and (1, 6, 0) here. Null: nothing is sent.
    korvel::TKVObServer *ObServer = nullptr;
    /// AutoClipboard and LowerCase read from here. Null: both read False.
    const TSettings *Settings = nullptr;
    /// The shared working folder of ZVApp.Execute... Null: each application object keeps its own.
    QString *WorkingDir = nullptr;
    /// Runs work on a worker while events keep flowing and waits for it (TZVFiles.Scan); true
    /// when it finished. Empty: the program's background runner, else the calling thread.
    std::function<bool(const std::function<void()> &work)> Background;
    /// The objects of the built-in tools that a TZVApp owns, by script class ("TZVBrowser",
    /// "TZVColorPicker", "TZVSmartPad", "TZVTextEditor", "TZVImageEditor", "TZVToDoList",
    /// "TZVStorages"). Empty: objects of those classes of their own; null for a class: the
    /// property reads nil.
    std::function<std::unique_ptr<TZVObject>(const QString &className)> MakeTool;
    /// The program's to-do list, the one the to-do window shows: ZVApp.ToDoList works on it,
    /// AddItem and Clear of every to-do object too; a change is saved and sent to ObServer as
    /// (1, 3). Null: each to-do object has a list of its own.
    TZVToDoList *ToDoList = nullptr;
    /// Opens the to-do window (TZVToDoList.Open). Empty: Open answers False.
    std::function<bool()> OpenToDoList;
    /// Opens the SmartPad window (TZVSmartPad.Open). Empty: Open answers False.
    std::function<bool()> OpenSmartPad;
    /// Opens the image editor window with a file and a window size (0, 0: the stored one)
    /// (TZVImageEditor.Open/OpenEx). Empty: they answer False.
    std::function<bool(const QString &fileName, int width, int height)> OpenImageEditor;
    /// Shows the program's colour dialog preset with the colour (TZVColorPicker.Open); true with
    /// the chosen colour on OK. Empty: Open answers False and leaves the colour.
    std::function<bool(quint32 &color)> PickColor;
    /// Puts an image on the clipboard (ZVImage.Copy). Empty: Copy does nothing.
    std::function<bool(const QImage &image)> SetClipboardImage;
    /// Opens the text editor with a file (empty: a new text) at a size (0, 0: the stored one)
    /// and returns its result (TZVTextEditor.OpenEx). Empty: OpenEx answers False.
    std::function<bool(const QString &fileName, int width, int height)> OpenTextEditor;
    /// Opens the browser window on value (a URL, or the page itself for the pattern
    /// "@PLAINTEXT@") with a pattern and a size, and returns its result (TZVBrowser).
    /// Empty: the members answer False.
    std::function<bool(const QString &value, const QString &pattern, int width, int height)> OpenBrowser;
    /// The primary screen's work area (TZVBrowser.Open). Empty: 800 by 600.
    std::function<QSize()> WorkArea;
    /// Size of the browser window when it was last closed (TZVBrowser.GetLastSize). Empty:
    /// none.
    std::function<QSize()> LastBrowserSize;
    /// No windows at all (zvmrun): every member that opens one stops the macro with an error.
    bool NoWindows = false;
    /// Hands a SmartPad insert or a to-do AddItem/Clear to the running program (zvmrun): true
    /// when the program did it, false when none runs (the caller then works on the files);
    /// raises EZVError when the program refused it or gave no answer. Empty: none is asked.
    std::function<bool(const TMacroRequest &request)> HandOver;
    /// Whether the program runs now (zvmrun): other changes of its to-do list stop the macro
    /// then, since the program's next save would drop them. Empty: it does not.
    std::function<bool()> ProgramRunning;
};

using TSystemServicesPtr = std::shared_ptr<const TSystemServices>;

/// Runs `work` through services.Background, else the program's background runner, else on the
/// calling thread, without a time limit; true when it finished without an exception. The work
/// must write only into state it shares (the caller may be gone when a worker finishes late).
bool RunInBackground(const TSystemServices &services, const std::function<void()> &work);

class TZVFolders : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVFolders)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVPath : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVPath)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVFiles : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVFiles)
    void Assign(const TZVObject &source) override { AssignSource(source, *this); }
};

class TZVSystem : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVSystem)
    void Assign(const TZVObject &source) override;

    TZVFolders Folders;
    TZVPath Path;
    TZVFiles Files;
};

/// Registers TZVSystem, TZVFolders, TZVPath, TZVFiles, TZVApp, TZVCommandLine, TZVParams,
/// TZVTrayIcon and TZVSettings with every member. The classes must be declared already
/// (DeclareScriptTypes).
void RegisterSystemClasses(zvengine::THost &host, const TSystemServices &services);

namespace zvsys {

// The operations behind the path and file methods, with the macro's path rules: "\" is a
// delimiter, "~" the home folder. The path errors throw EZVError with the message the macro sees.

/// Joins two paths with one delimiter; an absolute second path stands alone. NUL in either
/// path throws.
QString Combine(const QString &path1, const QString &path2);
/// The folder part of path without its last element; "/" for an element of the root. Throws
/// for an empty path, NUL, or a path longer than 4095 characters.
QString FolderName(const QString &path);
/// True for an absolute path ("/" is always mounted) and for a "C:" prefix; other drive letters
/// and relative paths are false.
bool DriveExists(const QString &path);
/// The existing folder has no entries.
bool FolderIsEmpty(const QString &path);

/// The full names of the files that match a folder followed by a mask ("*.*" is every file),
/// with recursive also in all subfolders, sorted ignoring case; false when the folder cannot
/// be read.
bool ScanFiles(const QString &pathAndMask, bool recursive, QStringList &files);

/// Upper-case hexadecimal digests of the file's bytes; empty when it cannot be read.
QString FileMD5(const QString &fileName);
QString FileSHA256(const QString &fileName);
/// The program's checksum of the file read as text; empty when it cannot be read.
QString FileChecksum(const QString &fileName);

/// The first visible top-level window whose class name equals className (ignoring case,
/// trimmed) appears within timeoutMs; events keep flowing meanwhile. A time-out of 0 or less
/// answers false at once, as does a window list that cannot be read.
bool WaitForWindow(const QString &className, int timeoutMs);

/// Translates a window message to what X11 can ask of another program's window: WM_CLOSE and
/// the system commands close, minimise, maximise and restore become window-manager requests,
/// key messages synthetic key events. Returns whether the message was one of those and sent.
bool SendWindowMessage(quint32 window, quint32 message, qint32 wParam, qint32 lParam);

} // namespace zvsys

} // namespace ziven
