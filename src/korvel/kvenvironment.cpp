/*
 * Environment services for scripts: command-line switches, named flags, event pumping with a
 * nesting wait cursor, lock files, hotkeys and windows, command-line splitting, desktop shortcuts,
 * and facts about folders, the host and the network. Their state lives in file-scope globals used
 * from the GUI thread. Desktop operations go through the IKVDesktop registered with SetDesktop,
 * and while none is registered they do nothing and mostly answer false or 0. Flags are kept as
 * "Name=0|1" lines looked up without regard to case, and in one-shot mode reading a flag consumes
 * it. Host and network facts come from /proc, /sys, the passwd database and ODBC ini files.
 */
#include "kvenvironment.h"

#include "desktopentry.h"
#include "kvenvironment_p.h"
#include "textencoding.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvel {

namespace {

// GUI-thread state of the services; the exit code is read from other threads by nobody.
int GLastExitCode = 0;
// Depth of BeginWait calls not yet matched by EndWait; the cursor changes only on the steps from 0
// to 1 and from 1 to 0.
int GWaitNesting = 0;
bool GProcessMessagesEnabled = true;
// While true, GetFlag removes each flag it reads unless the caller passes keep.
bool GFlagOneShot = true;
QStringList GFlags;       // "Name=0|1"
QStringList GLockFiles;   // files ClearLocks removes
// Only ever increases, so hotkey ids start at 1 and are not reused, leaving 0 free to mean "no
// hotkey".
int GHotKeyCounter = 0;
IKVDesktop *GDesktop = nullptr;

// Compares the text before the first '=' without regard to case, so "busy" finds "Busy=1". Returns
// the first matching index, or -1.
qsizetype FindFlag(const QString &name)
{
    for (qsizetype i = 0; i < GFlags.size(); ++i) {
        const QString &line = GFlags.at(i);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Drops input events during one pass of the event loop.
class TInputDropper : public QObject
{
public:
    // The two switches choose which input families the filter swallows; FlushInput builds a new
    // filter for each call.
    TInputDropper(bool keys, bool mouse) : FKeys(keys), FMouse(mouse) {}

protected:
    // Returning true from an application-wide filter discards the event before any object receives
    // it; every other event passes through.
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return FKeys;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
            return FMouse;
        default:
            return false;
        }
    }

private:
    bool FKeys;
    bool FMouse;
};

// True when name is a data source of the ini file: either a section of that name (other than the
// two reserved sections) or a key in [ODBC Data Sources]. A missing, unreadable or
// larger-than-4-MiB file counts as no match.
bool IniHasSource(const QString &fileName, const QString &name)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() > 4 * 1024 * 1024)
        return false;
    QString section;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // unixODBC names a data source by its own section.
            if (section.compare(name, Qt::CaseInsensitive) == 0
                && section.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) != 0
                && section.compare(QLatin1String("ODBC"), Qt::CaseInsensitive) != 0)
                return true;
            continue;
        }
        if (section.compare(QLatin1String("ODBC Data Sources"), Qt::CaseInsensitive) == 0) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // eq > 0 demands a non-empty key. For example, "Sales = PG" under [ODBC Data Sources]
            // matches the name "sales".
            if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

// Rejects empty names, loopback and names containing '/', so the path built below stays a direct
// entry of /sys/class/net. Any operstate other than the three down states, "unknown" included,
// counts as up.
bool InterfaceUp(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String("lo") || name.contains(QLatin1Char('/')))
        return false;
    QFile state(QStringLiteral("/sys/class/net/%1/operstate").arg(name));
    if (!state.open(QIODevice::ReadOnly))
        return true; // no sysfs entry to ask: the route table's word stands
    const QByteArray value = state.readAll().trimmed();
    return value != "down" && value != "lowerlayerdown" && value != "notpresent";
}

} // namespace

namespace detail {

void SetLastExitCode(int code)
{
    GLastExitCode = code;
}

// Only a bare "~" or a leading "~/" is expanded; "~bob/x" is returned unchanged. For example,
// "~/a" with home /home/u becomes "/home/u/a", because mid(1) keeps the slash.
QString ExpandHome(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

} // namespace detail

// --- desktop registration ---------------------------------------------------------------------

TKVHotKeyEvent::TKVHotKeyEvent(int id) : QEvent(Type()), FId(id) {}

// A function-local static registers the type once, with thread-safe initialisation, so every
// hotkey event shares one type number.
QEvent::Type TKVHotKeyEvent::Type()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Only the pointer is stored; the desktop keeps its own lifetime.
void SetDesktop(IKVDesktop *desktop)
{
    GDesktop = desktop;
}

IKVDesktop *Desktop()
{
    return GDesktop;
}

// --- command line, flags, messages --------------------------------------------------------------

QString TKVEnvironment::GetParamValue(const QString &sw, const QString &def)
{
    return GetParamValue(QCoreApplication::arguments(), sw, def);
}

// Skips argv[0] and returns the trimmed remainder of the first argument that begins with sw,
// ignoring case. For example, sw "/db=" and argument "/DB= main " give "main". When nothing
// matches, def is returned.
QString TKVEnvironment::GetParamValue(const QStringList &arguments, const QString &sw, const QString &def)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.size() >= sw.size() && QStringView(arg).left(sw.size()).compare(sw, Qt::CaseInsensitive) == 0)
            return arg.mid(sw.size()).trimmed();
    }
    return def;
}

// A name already present under any spelling is overwritten in place and takes the new spelling;
// otherwise the flag is appended.
void TKVEnvironment::SetFlag(const QString &name, bool value)
{
    const QString line = name + (value ? QStringLiteral("=1") : QStringLiteral("=0"));
    const qsizetype i = FindFlag(name);
    if (i >= 0)
        GFlags[i] = line;
    else
        GFlags.append(line);
}

// Values other than 1, 0, True or False yield def. In one-shot mode the entry is removed even
// then, unless keep is set.
bool TKVEnvironment::GetFlag(const QString &name, bool def, bool keep)
{
    const qsizetype i = FindFlag(name);
    if (i < 0)
        return def;
    const QString value = GFlags.at(i).mid(GFlags.at(i).indexOf(QLatin1Char('=')) + 1).trimmed();
    bool result = def;
    if (value == QLatin1String("1") || value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        result = true;
    else if (value == QLatin1String("0") || value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        result = false;
    if (GFlagOneShot && !keep)
        GFlags.removeAt(i);
    return result;
}

void TKVEnvironment::DeleteFlag(const QString &name)
{
    const qsizetype i = FindFlag(name);
    if (i >= 0)
        GFlags.removeAt(i);
}

void TKVEnvironment::SetFlagOneShot(bool oneShot)
{
    GFlagOneShot = oneShot;
}

// Answers false and does nothing while disabled. Events are pumped only on the application's
// thread; other threads just sleep, and no events are handled during the sleep.
bool TKVEnvironment::ProcessMessages(int milliseconds)
{
    if (!GProcessMessagesEnabled)
        return false;
    if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (milliseconds > 0)
        QThread::msleep(static_cast<unsigned long>(milliseconds));
    return true;
}

void TKVEnvironment::SetProcessMessagesEnabled(bool enabled)
{
    GProcessMessagesEnabled = enabled;
}

void TKVEnvironment::BeginWait()
{
    if (++GWaitNesting == 1 && GDesktop)
        GDesktop->SetWaitCursor(true);
    ProcessMessages(0);
}

// An EndWait without a matching BeginWait leaves the count at 0, but events are still pumped.
void TKVEnvironment::EndWait()
{
    if (GWaitNesting > 0 && --GWaitNesting == 0 && GDesktop)
        GDesktop->SetWaitCursor(false);
    ProcessMessages(0);
}

int TKVEnvironment::WaitNesting()
{
    return GWaitNesting;
}

void TKVEnvironment::RegisterLockFile(const QString &fileName)
{
    if (!GLockFiles.contains(fileName))
        GLockFiles.append(fileName);
}

// rmdir fails on a folder that still has entries, so a folder shared by other lock files survives
// until its last file is gone.
void TKVEnvironment::ClearLocks()
{
    for (const QString &fileName : std::as_const(GLockFiles)) {
        QFile::remove(fileName);
        // The folder goes only when nothing else is left in it.
        QDir().rmdir(QFileInfo(fileName).absolutePath());
    }
    GLockFiles.clear();
}

// _exit skips destructors, atexit handlers and stream flushing, which is why the locks are cleared
// first. The exit status is 1.
void TKVEnvironment::TerminateSelf()
{
    ClearLocks();
    ::_exit(1);
}

int TKVEnvironment::LastExitCode()
{
    return GLastExitCode;
}

// --- keys, hotkeys, windows ---------------------------------------------------------------------

bool TKVEnvironment::IsKeyDown(std::initializer_list<TKeyIndex> keyIndexes)
{
    // Indexes outside kiShift..kiRShift are dropped, and an empty set answers true without asking
    // the desktop.
    unsigned keys = 0;
    for (const TKeyIndex index : keyIndexes) {
        if (index >= kiShift && index <= kiRShift)
            keys |= 1u << index;
    }
    if (keys == 0)
        return true;
    return GDesktop && GDesktop->IsKeyDown(keys);
}

void TKVEnvironment::SimulateKeys(const QString &text)
{
    if (GDesktop && !text.isEmpty())
        GDesktop->SimulateKeys(text);
}

// Whatever id held is released first. A fresh id comes from the counter; if the desktop refuses
// the grab, id is reset to 0 and false is returned.
bool TKVEnvironment::RegisterHotKey(QObject *window, int &id, unsigned modifiers, unsigned virtualKey)
{
    UnregisterHotKey(window, id);
    if (!GDesktop || !window)
        return false;
    id = ++GHotKeyCounter;
    if (!GDesktop->RegisterHotKey(window, id, modifiers, virtualKey)) {
        id = 0;
        return false;
    }
    return true;
}

// Answers true for any nonzero id, whatever the desktop replies or even without a desktop. The
// window argument is not used.
bool TKVEnvironment::UnregisterHotKey(QObject *, int &id)
{
    if (id == 0)
        return false;
    if (GDesktop)
        GDesktop->UnregisterHotKey(id);
    id = 0;
    return true;
}

bool TKVEnvironment::ForceForeground(TKVWindow window)
{
    return GDesktop && window != 0 && GDesktop->ForceForeground(window);
}

// Windows are listed topmost first and the first one whose class or title contains pattern,
// case-sensitively, wins. An empty pattern matches the topmost window.
TKVWindow TKVEnvironment::GetWindowHandle(const QString &pattern, TWindowEnumType kind)
{
    if (!GDesktop)
        return 0;
    const QList<TKVWindowInfo> windows = GDesktop->TopLevelWindows();
    for (const TKVWindowInfo &info : windows) {
        const QString &text = kind == wetClass ? info.ClassName : info.Title;
        if (text.contains(pattern, Qt::CaseSensitive))
            return info.Window;
    }
    return 0;
}

// Appends to windows rather than replacing them, one "Title=Class" line per visible window, each
// part cut to 255 characters.
bool TKVEnvironment::WindowList(QStringList &windows)
{
    if (!GDesktop)
        return false;
    bool ok = false;
    const QList<TKVWindowInfo> list = GDesktop->TopLevelWindows(&ok);
    if (!ok)
        return false;
    for (const TKVWindowInfo &info : list) {
        if (info.Visible)
            windows.append(info.Title.left(255) + QLatin1Char('=') + info.ClassName.left(255));
    }
    return true;
}

// kind 0 drops keys and mouse, 1 only keys, 2 only mouse; any other value drops nothing but still
// pumps events. Off the application thread, nothing happens.
void TKVEnvironment::FlushInput(int kind)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    TInputDropper dropper(kind == 0 || kind == 1, kind == 0 || kind == 2);
    app->installEventFilter(&dropper);
    // Events still queued inside the window system reach Qt's queue on this pass.
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    QCoreApplication::processEvents();
    app->removeEventFilter(&dropper);
}

// --- processes ----------------------------------------------------------------------------------

QStringList TKVEnvironment::SplitCommandLine(const QString &text)
{
    QStringList argv;
    QString current;
    bool inArg = false;
    auto isBlank = [](QChar ch) { return ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') || ch == QLatin1Char('\r'); };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (isBlank(ch)) {
            if (inArg)
                argv << current;
            current.clear();
            inArg = false;
            continue;
        }
        inArg = true;
        if (ch == QLatin1Char('\'')) {
            const qsizetype end = text.indexOf(QLatin1Char('\''), i + 1);
            const qsizetype stop = end < 0 ? text.size() : end;
            current += text.mid(i + 1, stop - i - 1);
            i = stop;
        } else if (ch == QLatin1Char('"')) {
            for (++i; i < text.size() && text.at(i) != QLatin1Char('"'); ++i) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size()
                    && (text.at(i + 1) == QLatin1Char('"') || text.at(i + 1) == QLatin1Char('\\')))
                    ++i;
                current += text.at(i);
            }
        } else if (ch == QLatin1Char('\\') && i + 1 < text.size()
                   && (isBlank(text.at(i + 1)) || text.at(i + 1) == QLatin1Char('"')
                       || text.at(i + 1) == QLatin1Char('\'') || text.at(i + 1) == QLatin1Char('\\'))) {
            current += text.at(++i);
        } else {
            current += ch;
        }
    }
    if (inArg)
        argv << current;
    return argv;
}

// --- shortcuts ---------------------------------------------------------------------------------

bool TKVEnvironment::CreateShortcut(const QString &target, const QString &arguments,
                                    const QString &description, const QString &linkFile)
{
    // The entry's Name comes from the link file, so "/home/u/My Tool.desktop" is named "My Tool".
    // Exec quotes the target and its split arguments, and Path is the target's folder.
    if (target.isEmpty() || linkFile.isEmpty())
        return false;
    QStringList argv{target};
    argv << SplitCommandLine(arguments);
    const QFileInfo link(linkFile);
    QList<QPair<QString, QString>> keys{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), link.completeBaseName()},
        {QStringLiteral("Exec"), desktopentry::QuoteExec(argv)},
        {QStringLiteral("Path"), QFileInfo(target).absolutePath()},
    };
    if (!description.isEmpty())
        keys.append({QStringLiteral("Comment"), description});
    return desktopentry::Write(linkFile, keys);
}

// --- folders and system facts ------------------------------------------------------------------

QString TKVEnvironment::ExpandHome(const QString &path)
{
    return detail::ExpandHome(path);
}

// Errors other than the four listed count as existing, so an unreadable path answers true. With
// followLink false, a link to a folder answers false.
bool TKVEnvironment::DirectoryExists(const QString &path, bool followLink)
{
    if (path.isEmpty())
        return false;
    const QByteArray native = QFile::encodeName(detail::ExpandHome(path));
    struct stat st {};
    const int rc = followLink ? ::stat(native.constData(), &st) : ::lstat(native.constData(), &st);
    if (rc == 0)
        return S_ISDIR(st.st_mode);
    switch (errno) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return false;
    default:
        return true; // present but unreadable (EACCES, EIO, ...)
    }
}

// A path with a suffix is treated as a file, so its parent is created. For example, "~/d/out.txt"
// creates ~/d, and "~/d/v1.2" also creates only ~/d.
bool TKVEnvironment::ForcePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(detail::ExpandHome(path));
    const QString folder = info.suffix().isEmpty() ? info.absoluteFilePath() : info.absolutePath();
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir();
}

// The program name loses its last extension before ext is added; dot > 0 keeps names such as
// ".tool" whole. For example, /opt/k/zvm with "ini" gives "/opt/k/zvm.ini".
QString TKVEnvironment::ProgramFileWithExt(const QString &ext, bool withPath)
{
    const QFileInfo own(QCoreApplication::applicationFilePath());
    QString dotted = ext;
    if (!dotted.isEmpty() && !dotted.startsWith(QLatin1Char('.')))
        dotted.prepend(QLatin1Char('.'));
    QString name = own.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    name += dotted;
    return withPath ? own.absolutePath() + QLatin1Char('/') + name : name;
}

// Symbolic links are resolved; when the folder does not exist the canonical path is empty and the
// plain path is returned.
QString TKVEnvironment::TempFolder()
{
    const QString temp = QDir::tempPath();
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    return canonical.isEmpty() ? temp : canonical;
}

QString TKVEnvironment::ComputerName()
{
    // The zeroed buffer and the size of one less guarantee a terminating NUL even when the name is
    // cut. Only the part before the first dot is returned.
    char buffer[256] = {};
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    QString name = QString::fromLocal8Bit(buffer);
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    return dot >= 0 ? name.left(dot) : name;
}

QString TKVEnvironment::UserName()
{
    // Uses the effective user id; an unknown id gives an empty name.
    const struct passwd *pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? QString::fromLocal8Bit(pw->pw_name) : QString();
}

bool TKVEnvironment::ExtensionRegistered(const QString &ext)
{
    QString dotted = ext.trimmed();
    if (dotted.isEmpty() || dotted == QLatin1String("."))
        return false;
    if (!dotted.startsWith(QLatin1Char('.')))
        dotted.prepend(QLatin1Char('.'));
    // A dummy file name lets the MIME globs match, so "pdf" is looked up as "x.pdf". The extension
    // counts as registered if any matching type has a default application.
    const QList<QMimeType> types = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x") + dotted);
    for (const QMimeType &type : types) {
        if (!desktopentry::DefaultApplication(type.name()).isEmpty())
            return true;
    }
    return false;
}

bool TKVEnvironment::InternetAvailable()
{
    // A default route over an interface that is up: what the connected-state query told.
    QFile route(QStringLiteral("/proc/net/route"));
    // The first line of the IPv4 table is a header and is skipped. Column 0 is the interface and
    // column 1 the destination.
    if (route.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = route.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> cols = lines.at(i).simplified().split(' ');
            if (cols.size() > 2 && cols.at(1) == "00000000" && InterfaceUp(QString::fromLatin1(cols.at(0))))
                return true;
        }
    }
    QFile route6(QStringLiteral("/proc/net/ipv6_route"));
    if (route6.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : route6.readAll().split('\n')) {
            const QList<QByteArray> cols = line.simplified().split(' ');
            // destination ::/0, not the unreachable default of the loopback device
            if (cols.size() >= 10 && cols.at(0) == QByteArray(32, '0') && cols.at(1) == "00"
                && InterfaceUp(QString::fromLatin1(cols.at(9))))
                return true;
        }
    }
    return false;
}

// The user's file comes from ODBCINI or ~/.odbc.ini, the machine's from ODBCSYSINI or /etc, and
// the first match wins.
bool TKVEnvironment::ODBCLinkExists(const QString &name)
{
    if (name.trimmed().isEmpty())
        return false;
    // The user's sources first, then the machine's.
    QStringList files;
    const QString userIni = qEnvironmentVariable("ODBCINI");
    files << (userIni.isEmpty() ? QDir::homePath() + QStringLiteral("/.odbc.ini") : userIni);
    const QString sysDir = qEnvironmentVariable("ODBCSYSINI");
    files << (sysDir.isEmpty() ? QStringLiteral("/etc") : sysDir) + QStringLiteral("/odbc.ini");
    for (const QString &file : files) {
        if (IniHasSource(file, name.trimmed()))
            return true;
    }
    return false;
}

// An unreadable file gives an empty string; otherwise the contents go through DecodeAnsi and are
// trimmed.
QString TKVEnvironment::FileToText(const QString &fileName)
{
    QFile file(detail::ExpandHome(fileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return DecodeAnsi(file.readAll()).trimmed();
}

void TKVEnvironment::SetLanguageFormat(TKVLanguageFormat format)
{
    korvel::SetLanguageFormat(format);
}

} // namespace korvel
