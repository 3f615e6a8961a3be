// The system object of the script interface and its folders, paths and files.
#include "zvsystem.h"

#include "globalfunctions_p.h"
#include "zvapp.h"
#include "zvsystemfacts.h"
#include "zvtext.h"

#include <app/backgroundprocess.h>
#include <korvel/checksum.h>
#include <korvel/kvdesktop.h>
#include <korvel/kvenvironment.h>
#include <korvel/textencoding.h>

#include <script/engine/hostapi.h>
#include <script/host/scripttypes.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace ziven {

using zvengine::TCallContext;
using korvel::TKVEnvironment;

void TZVSystem::Assign(const TZVObject &source)
{
    const TZVSystem &s = AssignSource(source, *this);
    Folders.Assign(s.Folders);
    Path.Assign(s.Path);
    Files.Assign(s.Files);
}

namespace zvsys {

namespace {

constexpr qsizetype MaxPathLength = 4095;

// Windows message numbers macros send.
constexpr quint32 WM_CLOSE = 0x0010;
constexpr quint32 WM_KEYDOWN = 0x0100;
constexpr quint32 WM_KEYUP = 0x0101;
constexpr quint32 WM_CHAR = 0x0102;
constexpr quint32 WM_SYSCOMMAND = 0x0112;
constexpr quint32 SC_MINIMIZE = 0xF020;
constexpr quint32 SC_MAXIMIZE = 0xF030;
constexpr quint32 SC_CLOSE = 0xF060;
constexpr quint32 SC_RESTORE = 0xF120;

void CheckNul(const QString &path)
{
    if (path.contains(QChar(0)))
        throw EZVError(QStringLiteral("Invalid characters in path"));
}

QString Hash(const QString &fileName, QCryptographicHash::Algorithm algorithm)
{
    QFile f(detail::ScriptFilePath(fileName));
    if (fileName.isEmpty() || !QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(algorithm);
    if (!hash.addData(&f))
        return {};
    return QString::fromLatin1(hash.result().toHex().toUpper());
}

} // namespace

QString Combine(const QString &path1, const QString &path2)
{
    CheckNul(path1);
    CheckNul(path2);
    const QString a = detail::ScriptFilePath(path1);
    const QString b = detail::ScriptFilePath(path2);
    if (a.isEmpty() || b.startsWith(QLatin1Char('/')))
        return b;
    if (b.isEmpty())
        return a;
    return a.endsWith(QLatin1Char('/')) ? a + b : a + QLatin1Char('/') + b;
}

QString FolderName(const QString &path)
{
    if (path.isEmpty())
        throw EZVError(QStringLiteral("Path is empty"));
    CheckNul(path);
    if (path.size() > MaxPathLength)
        throw EZVError(QStringLiteral("Path is too long (more than %1 characters)").arg(MaxPathLength));
    QString s = detail::ScriptFilePath(path);
    while (s.size() > 1 && s.endsWith(QLatin1Char('/')))
        s.chop(1);
    const qsizetype slash = s.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return {};
    if (slash == 0)
        return QStringLiteral("/");
    QString folder = s.left(slash);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

bool DriveExists(const QString &path)
{
    const QString s = detail::ScriptFilePath(path);
    if (s.size() >= 2 && s[1] == u':' && s[0].isLetter())
        return s[0].toUpper() == u'C';
    return s.startsWith(QLatin1Char('/'));
}

bool FolderIsEmpty(const QString &path)
{
    const QDir dir(detail::ScriptFilePath(path));
    return !path.isEmpty() && dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool ScanFiles(const QString &pathAndMask, bool recursive, QStringList &files)
{
    const QString path = detail::ScriptFilePath(pathAndMask);
    QString folder = detail::ExtractFilePath(path);
    QString mask = detail::ExtractFileName(path);
    if (folder.isEmpty())
        folder = QDir::currentPath();
    if (mask.isEmpty() || mask == QLatin1String("*.*"))
        mask = QStringLiteral("*");
    const QFileInfo info(folder);
    if (!info.isDir() || !info.isReadable())
        return false;
    QDirIterator it(QDir(folder).absolutePath(), {mask}, QDir::Files | QDir::Hidden | QDir::System,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    QStringList found;
    while (it.hasNext())
        found << QDir::cleanPath(it.next());
    std::sort(found.begin(), found.end(),
              [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    files = found;
    return true;
}

QString FileMD5(const QString &fileName)
{
    return Hash(fileName, QCryptographicHash::Md5);
}

QString FileSHA256(const QString &fileName)
{
    return Hash(fileName, QCryptographicHash::Sha256);
}

QString FileChecksum(const QString &fileName)
{
    QFile f(detail::ScriptFilePath(fileName));
    if (fileName.isEmpty() || !QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly))
        return {};
    return korvel::Checksum(korvel::DecodeAnsi(f.readAll()));
}

bool WaitForWindow(const QString &className, int timeoutMs)
{
    if (timeoutMs <= 0)
        return false;
    const QString wanted = className.trimmed();
    QElapsedTimer timer;
    timer.start();
    // The window list comes over the GUI thread's display connection: poll here, with events
    // flowing between the looks.
    while (timer.elapsed() < timeoutMs) {
        QStringList lines;
        if (!TKVEnvironment::WindowList(lines))
            return false;
        for (const QString &line : std::as_const(lines))
            if (line.section(QLatin1Char('='), 1).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
                return true;
        TKVEnvironment::ProcessMessages(int(std::min<qint64>(20, timeoutMs - timer.elapsed())));
    }
    return false;
}

bool SendWindowMessage(quint32 window, quint32 message, qint32 wParam, qint32 /*lParam*/)
{
    korvel::IKVDesktop *desktop = korvel::Desktop();
    if (!desktop || window == 0)
        return false;
    bool sent = false;
    switch (message) {
    case WM_CLOSE:
        sent = desktop->WindowRequest(window, korvel::wrClose);
        break;
    case WM_SYSCOMMAND:
        switch (quint32(wParam) & 0xFFF0) {
        case SC_CLOSE: sent = desktop->WindowRequest(window, korvel::wrClose); break;
        case SC_MINIMIZE: sent = desktop->WindowRequest(window, korvel::wrMinimize); break;
        case SC_MAXIMIZE: sent = desktop->WindowRequest(window, korvel::wrMaximize); break;
        case SC_RESTORE: sent = desktop->WindowRequest(window, korvel::wrRestore); break;
        default: break;
        }
        break;
    case WM_KEYDOWN:
    case WM_KEYUP:
        sent = desktop->SendKey(window, unsigned(wParam), 0, message == WM_KEYDOWN);
        break;
    case WM_CHAR:
        sent = desktop->SendKey(window, 0, char32_t(quint32(wParam)), true)
               && desktop->SendKey(window, 0, char32_t(quint32(wParam)), false);
        break;
    default:
        break;
    }
    return sent;
}

} // namespace zvsys

namespace {

using TServicesPtr = TSystemServicesPtr;

QString WithSlash(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString Standard(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

// What stands in for each special folder of the other platform.
struct TFolder
{
    const char *Name;
    QString (*Path)();
};

const TFolder FolderTable[] = {
    {"CommonFiles", [] { return QStringLiteral("/usr/share"); }},
    {"CommonDocuments",
     [] {
         // The user-dirs entry, empty when the user has none.
         const QString home = QDir::homePath();
         const QString publicShare = Standard(QStandardPaths::PublicShareLocation);
         return publicShare == home ? QString() : publicShare;
     }},
    {"CommonPrograms", [] { return QStringLiteral("/usr/share/applications"); }},
    {"CommonAppdata",
     [] {
         const QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
         const QString first = dirs.section(QLatin1Char(':'), 0, 0);
         return first.isEmpty() ? QStringLiteral("/usr/local/share") : first;
     }},
    {"ProgramFiles", [] { return QStringLiteral("/opt"); }},
    {"Windows", [] { return QStringLiteral("/usr"); }},
    {"WindowsSystem", [] { return QStringLiteral("/usr/bin"); }},
    {"WindowsTemp", [] { return WithSlash(TKVEnvironment::TempFolder()); }},
    {"Desktop", [] { return Standard(QStandardPaths::DesktopLocation); }},
    {"Programs", [] { return Standard(QStandardPaths::ApplicationsLocation); }},
    {"Personal", [] { return Standard(QStandardPaths::DocumentsLocation); }},
    {"Favorites", [] { return QString(); }},
    {"Startup", [] { return Standard(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"); }},
    {"Appdata", [] { return Standard(QStandardPaths::GenericConfigLocation); }},
    {"LocalAppData", [] { return Standard(QStandardPaths::GenericDataLocation); }},
    // The built-in browser's default profile.
    {"InternetCache", [] { return Standard(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Ziven/QtWebEngine/Default"); }},
    {"Cookies", [] { return Standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ziven/QtWebEngine/Default"); }},
    {"History", [] { return Standard(QStandardPaths::GenericDataLocation) + QStringLiteral("/Ziven/QtWebEngine/Default"); }},
};

// The string list a listing method fills: null for nil (the method then answers False and
// changes nothing).
TZVStrings *Container(TCallContext &c, int index)
{
    return ScriptArg<TZVStrings>(c, index);
}

template <class F>
void ListInto(TCallContext &c, F list)
{
    TZVStrings *container = Container(c, 0);
    QStringList lines;
    if (!container || !list(lines)) {
        c.Return(false);
        return;
    }
    container->SetLines(lines);
    c.Return(true);
}

bool IsFile(const QString &path)
{
    const QFileInfo info(detail::ScriptFilePath(path));
    return !path.isEmpty() && (info.isFile() || info.isSymLink()) && !info.isDir();
}

bool IsFolder(const QString &path)
{
    const QFileInfo info(detail::ScriptFilePath(path));
    return !path.isEmpty() && info.isDir() && !info.isSymLink();
}

QString P(TCallContext &c, int i)
{
    return detail::ScriptFilePath(c.Str(i));
}

void RegisterFolders(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVFolders>(host);
    AddScriptConstructor<TZVFolders>(host, cls);
    for (const TFolder &f : FolderTable) {
        QString (*path)() = f.Path;
        AddScriptMethod<TZVFolders>(host, cls, QStringLiteral("function %1: string").arg(QLatin1String(f.Name)),
                                    [path](TZVFolders &, TCallContext &c) { c.Return(path()); });
    }
}

void RegisterPath(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVPath>(host);
    AddScriptConstructor<TZVPath>(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVPath>(host, cls, QString::fromLatin1(decl), fn); };
    add("function Force(Path: string): Boolean",
        [](TZVPath &, TCallContext &c) { c.Return(detail::ForceDirectories(c.Str(0))); });
    add("function Combine(Path1, Path2: string): string",
        [](TZVPath &, TCallContext &c) { c.Return(zvsys::Combine(c.Str(0), c.Str(1))); });
    add("function Exists(Path: string): Boolean",
        [](TZVPath &, TCallContext &c) { c.Return(!c.Str(0).isEmpty() && TKVEnvironment::DirectoryExists(P(c, 0), true)); });
    add("function DriveExists(Path: string): Boolean",
        [](TZVPath &, TCallContext &c) { c.Return(zvsys::DriveExists(c.Str(0))); });
    add("function IsEmpty(Path: string): Boolean",
        [](TZVPath &, TCallContext &c) { c.Return(zvsys::FolderIsEmpty(c.Str(0))); });
    add("function Name(Path: string): string",
        [](TZVPath &, TCallContext &c) { c.Return(zvsys::FolderName(c.Str(0))); });
    add("function Extension(Path: string): string",
        [](TZVPath &, TCallContext &c) { c.Return(detail::ExtractFileExt(c.Str(0))); });
    add("function FileName(Path: string): string",
        [](TZVPath &, TCallContext &c) { c.Return(detail::ExtractFileName(c.Str(0))); });
    add("function TempFolder: string",
        [](TZVPath &, TCallContext &c) { c.Return(WithSlash(TKVEnvironment::TempFolder())); });
    add("function Delete(Directory: string): Boolean", [](TZVPath &, TCallContext &c) {
        c.Return(IsFolder(c.Str(0)) && TKVEnvironment::FileDelete(P(c, 0), true));
    });
    add("function Rename(Source, Dest: string; MoveToRecycleBin: Boolean): Boolean", [](TZVPath &, TCallContext &c) {
        c.Return(!c.Str(1).isEmpty() && TKVEnvironment::FileRename(P(c, 0), P(c, 1), c.Bool(2)));
    });
}

void RegisterFiles(zvengine::THost &host, const TServicesPtr &svc)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVFiles>(host);
    AddScriptConstructor<TZVFiles>(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVFiles>(host, cls, QString::fromLatin1(decl), fn); };
    add("function Exists(FileName: string): Boolean",
        [](TZVFiles &, TCallContext &c) { c.Return(detail::FileExists(c.Str(0))); });
    add("function Scan(Path: string; Recursive: Boolean; Container: TZVStrings): Boolean",
        [svc](TZVFiles &, TCallContext &c) {
            TZVStrings *container = Container(c, 2);
            if (!container) {
                c.Return(false);
                return;
            }
            // The scan's state is shared with its worker, so nothing it writes can outlive us.
            struct TScan
            {
                QString Path;
                bool Recursive = false;
                bool Ok = false;
                QStringList Files;
            };
            auto scan = std::make_shared<TScan>();
            scan->Path = c.Str(0);
            scan->Recursive = c.Bool(1);
            const std::function<void()> work = [scan] { scan->Ok = zvsys::ScanFiles(scan->Path, scan->Recursive, scan->Files); };
            const bool finished = RunInBackground(*svc, work);
            if (!finished || !scan->Ok || container != Container(c, 2)) {
                c.Return(false);
                return;
            }
            container->SetLines(scan->Files);
            c.Return(true);
        });
    add("function Delete(FileName: string; MoveToRecycleBin: Boolean): Boolean", [](TZVFiles &, TCallContext &c) {
        c.Return(IsFile(c.Str(0)) && TKVEnvironment::FileDelete(P(c, 0), c.Bool(1)));
    });
    add("function DeleteTree(Directory: string; ShowProgress, AllowUndo: Boolean): Boolean",
        [](TZVFiles &, TCallContext &c) { c.Return(IsFolder(c.Str(0)) && TKVEnvironment::FileDelete(P(c, 0), c.Bool(2))); });
    add("function Copy(Source, Dest: string; CreateBackup: Boolean): Boolean", [](TZVFiles &, TCallContext &c) {
        c.Return(IsFile(c.Str(0)) && TKVEnvironment::FileCopy(P(c, 0), P(c, 1), false, c.Bool(2)));
    });
    add("function Move(Source, Dest: string; CreateBackup, MoveToRecycleBin: Boolean): Boolean",
        [](TZVFiles &, TCallContext &c) {
            c.Return(IsFile(c.Str(0)) && TKVEnvironment::FileMove(P(c, 0), P(c, 1), c.Bool(3), c.Bool(2)));
        });
    add("function Backup(FileName: string): Boolean",
        [](TZVFiles &, TCallContext &c) { c.Return(TKVEnvironment::FileBackup(P(c, 0), false)); });
    add("function Rename(Source, Dest: string; MoveToRecycleBin: Boolean): Boolean", [](TZVFiles &, TCallContext &c) {
        c.Return(!c.Str(1).isEmpty() && TKVEnvironment::FileRename(P(c, 0), P(c, 1), c.Bool(2)));
    });
    add("function Checksum(FileName: string): string",
        [](TZVFiles &, TCallContext &c) { c.Return(zvsys::FileChecksum(c.Str(0))); });
    add("function MD5(FileName: string): string", [](TZVFiles &, TCallContext &c) { c.Return(zvsys::FileMD5(c.Str(0))); });
    add("function SHA2(FileName: string): string",
        [](TZVFiles &, TCallContext &c) { c.Return(zvsys::FileSHA256(c.Str(0))); });
    add("function Extension(FileName: string): string",
        [](TZVFiles &, TCallContext &c) { c.Return(detail::ExtractFileExt(c.Str(0))); });
    add("function ChangeExtension(FileName, NewExt: string): string", [](TZVFiles &, TCallContext &c) {
        QString ext = c.Str(1);
        if (!ext.isEmpty() && !ext.startsWith(QLatin1Char('.')))
            ext.prepend(QLatin1Char('.'));
        c.Return(detail::ChangeFileExt(c.Str(0), ext));
    });
}

void RegisterSystem(zvengine::THost &host)
{
    zvengine::TClassDef *cls = ScriptClassOf<TZVSystem>(host);
    AddScriptConstructor<TZVSystem>(host, cls);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<TZVSystem>(host, cls, QString::fromLatin1(decl), fn); };
    const auto drive = [](TCallContext &c) { return QChar(char16_t(c.Int(0))); };

    add("function TaskList(Container: TZVStrings): Boolean",
        [](TZVSystem &, TCallContext &c) { ListInto(c, [](QStringList &l) { return zvsys::TaskList(l); }); });
    add("function ProcessList(Container: TZVStrings; FullPath: Boolean): Boolean", [](TZVSystem &, TCallContext &c) {
        const bool full = c.Bool(1);
        ListInto(c, [full](QStringList &l) { return zvsys::ProcessList(full, l); });
    });
    add("function WindowList(Container: TZVStrings): Boolean", [](TZVSystem &, TCallContext &c) {
        ListInto(c, [](QStringList &l) { return TKVEnvironment::WindowList(l); });
    });
    add("function VolumeName(Drive: Char): string",
        [drive](TZVSystem &, TCallContext &c) { c.Return(zvsys::VolumeName(drive(c))); });
    add("function VolumeSerialNumber(Drive: Char): string",
        [drive](TZVSystem &, TCallContext &c) { c.Return(zvsys::VolumeSerialNumber(drive(c))); });
    add("function VolumeFileSystem(Drive: Char): string",
        [drive](TZVSystem &, TCallContext &c) { c.Return(zvsys::VolumeFileSystem(drive(c))); });
    add("function RegisteredCompany: string", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::RegisteredCompany()); });
    add("function RegisteredOwner: string", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::RegisteredOwner()); });
    add("function BIOSName: string", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::BIOSName()); });
    add("function WindowsVersion: string", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::WindowsVersion()); });
    add("function HardwareKey: string", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::HardwareKey()); });
    add("function CPUFreq: Double", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::CPUFreq()); });
    add("function TotalPhysicalMemory: Double",
        [](TZVSystem &, TCallContext &c) { c.Return(zvsys::TotalPhysicalMemory()); });
    add("function FreePhysicalMemory: Double", [](TZVSystem &, TCallContext &c) { c.Return(zvsys::FreePhysicalMemory()); });
    add("procedure SimulateKeys(AText: string)",
        [](TZVSystem &, TCallContext &c) { TKVEnvironment::SimulateKeys(c.Str(0)); });
    add("function ExtensionRegistered(Ext: string): Boolean",
        [](TZVSystem &, TCallContext &c) { c.Return(TKVEnvironment::ExtensionRegistered(c.Str(0))); });
    add("function ODBCLinkExists(AName: string): Boolean",
        [](TZVSystem &, TCallContext &c) { c.Return(TKVEnvironment::ODBCLinkExists(c.Str(0))); });
    add("function InternetAvailable: Boolean",
        [](TZVSystem &, TCallContext &c) { c.Return(TKVEnvironment::InternetAvailable()); });
    add("function GetWindowHandle(const Pattern: string; const EnumType: TZVWindowEnumTyp): THandle",
        [](TZVSystem &, TCallContext &c) {
            const auto kind = c.Int(1) == 1 ? TKVEnvironment::wetClass : TKVEnvironment::wetTitle;
            c.Return(std::int64_t(TKVEnvironment::GetWindowHandle(c.Str(0), kind)));
        });
    add("procedure SendMessage(Handle: HWND; Msg: Cardinal; wParam, lParam: Integer)", [](TZVSystem &, TCallContext &c) {
        if (zvsys::SendWindowMessage(quint32(c.Int(0)), quint32(c.Int(1)), qint32(c.Int(2)), qint32(c.Int(3))))
            if (korvel::IKVDesktop *desktop = korvel::Desktop())
                desktop->Sync(); // handled by the server before the macro goes on
    });
    add("procedure PostMessage(Handle: HWND; Msg: Cardinal; wParam, lParam: Integer)", [](TZVSystem &, TCallContext &c) {
        zvsys::SendWindowMessage(quint32(c.Int(0)), quint32(c.Int(1)), qint32(c.Int(2)), qint32(c.Int(3)));
    });
    AddObjectProperty<TZVSystem, TZVFolders>(host, cls, QStringLiteral("Folders"),
                                             [](TZVSystem &s) -> TZVFolders & { return s.Folders; });
    AddObjectProperty<TZVSystem, TZVPath>(host, cls, QStringLiteral("Path"),
                                          [](TZVSystem &s) -> TZVPath & { return s.Path; });
    AddObjectProperty<TZVSystem, TZVFiles>(host, cls, QStringLiteral("Files"),
                                           [](TZVSystem &s) -> TZVFiles & { return s.Files; });
}

// Window handles are X11 window ids here; both names are the 32-bit unsigned type.
void EnsureHandleTypes(zvengine::THost &host)
{
    for (const char *name : {"THandle", "HWND"}) {
        bool declared = false;
        for (const auto &entry : host.Entries())
            declared = declared
                       || (entry->Kind == zvengine::THost::TEntry::ekType && entry->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0);
        if (!declared)
            host.AddType(QLatin1String(name), QStringLiteral("Cardinal"));
    }
}

} // namespace

bool RunInBackground(const TSystemServices &services, const std::function<void()> &work)
{
    if (services.Background)
        return services.Background(work);
    if (TBackgroundRunner *runner = TBackgroundRunner::Current())
        return runner->CreateBackgroundProcess(work, 0);
    try {
        work();
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

void RegisterSystemClasses(zvengine::THost &host, const TSystemServices &services)
{
    const TServicesPtr svc = std::make_shared<const TSystemServices>(services);
    EnsureHandleTypes(host);
    RegisterFolders(host);
    RegisterPath(host);
    RegisterFiles(host, svc);
    RegisterSystem(host);
    detail::RegisterAppClasses(host, svc);
}

} // namespace ziven
