/*
 * Reports facts about the running Linux machine to the script interface by reading kernel and
 * system files such as /proc, /sys, /etc and the udev link folders. VolumeOfPath finds the mount
 * that covers a path in /proc/self/mountinfo, then matches its device number against the by-label
 * and by-uuid links. The drive-letter functions send only "C" through it, for "/". SerialFromUuid
 * turns the UUID into the serial text that VolumeSerialNumber and HardwareKey use. Every other
 * fact reads its own source on each call, and yields empty, zero or false when that source cannot
 * be read.
 */
#include "zvsystemfacts.h"

#include <korvel/checksum.h>
#include <korvel/kvdesktop.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace ziven::zvsys {

namespace {

// An unopenable file gives an empty array, and at most 64 KiB is read, so anything past that point
// is never seen by the parsers below.
QByteArray ReadSmallFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(64 * 1024);
}

// Octal escapes of mountinfo ("\040" for a blank).
QString UnescapeMountField(const QByteArray &field)
{
    // mountinfo writes blanks, tabs, newlines and backslashes as a backslash plus three octal
    // digits, so "\040" becomes byte 32. A backslash that is not followed by a valid octal number
    // is copied as it stands. The bytes are collected first and then decoded as UTF-8, so escaped
    // parts of multi-byte names join up again.
    QByteArray out;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return QString::fromUtf8(out);
}

// udev's links escape unsafe bytes as "\xHH".
QString UnescapeUdevName(const QString &name)
{
    // Works on the encoded bytes so that hex-escaped parts of a UTF-8 name join up before
    // decoding. "\x2f" becomes '/', and i += 3 together with the loop's ++i skips all four
    // characters of the escape.
    QByteArray in = QFile::encodeName(name);
    QByteArray out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '\\' && i + 3 < in.size() && in[i + 1] == 'x') {
            bool ok = false;
            const int code = in.mid(i + 2, 2).toInt(&ok, 16);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += in[i];
    }
    return QString::fromUtf8(out);
}

// The name of the link in folder whose device is dev.
QString DeviceLinkName(const QString &folder, dev_t dev)
{
    // Each link is followed by ::stat to the node it points at, and the first block device whose
    // st_rdev equals dev is taken. The result is empty when nothing matches or the folder is
    // absent.
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        const QString link = it.next();
        struct stat st {};
        if (::stat(QFile::encodeName(link).constData(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == dev)
            return UnescapeUdevName(it.fileName());
    }
    return {};
}

bool OnMountPoint(const QString &path, const QString &mountPoint)
{
    // The root covers every absolute path. Other mount points need an exact match or a following
    // '/', so "/home2" does not count as lying on "/home".
    if (mountPoint == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

double MemInfoGiB(const char *key)
{
    // Lines look like "MemTotal:  16384000 kB". Requiring ':' right after the key stops a key from
    // matching a longer one with the same prefix. The KiB value divided by 1024² gives GiB, so
    // 16384000 becomes about 15.6. A missing key or a non-numeric value gives 0.
    const QList<QByteArray> lines = ReadSmallFile(QStringLiteral("/proc/meminfo")).split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(key) && line.size() > qsizetype(qstrlen(key)) && line[qstrlen(key)] == ':') {
            const QList<QByteArray> parts = line.mid(qstrlen(key) + 1).simplified().split(' ');
            bool ok = false;
            const double kib = parts.value(0).toDouble(&ok);
            return ok ? kib / (1024.0 * 1024.0) : 0.0;
        }
    }
    return 0.0;
}

QString BaseName(const QString &path)
{
    // A path without '/' is returned whole.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

} // namespace

// A relative path returns a TVolume with Ok false. cleanPath folds "..", so "/home/../etc" is
// matched as "/etc".
TVolume VolumeOfPath(const QString &path)
{
    TVolume best;
    if (!path.startsWith(QLatin1Char('/')))
        return best;
    const QString clean = QDir::cleanPath(path);
    int bestMajor = 0;
    int bestMinor = 0;
    // Later lines may mount over earlier ones at the same point: the last match wins.
    for (const QByteArray &line : ReadSmallFile(QStringLiteral("/proc/self/mountinfo")).split('\n')) {
        // In each mountinfo line, field 2 is "major:minor" and field 4 is the mount point. The
        // file-system type follows the lone "-" separator, and dash + 2 must exist so that the
        // type and the source are both present.
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype dash = fields.indexOf("-");
        if (fields.size() < 5 || dash < 0 || dash + 2 >= fields.size())
            continue;
        const QString mountPoint = UnescapeMountField(fields[4]);
        // A shorter mount point than the best so far is skipped, while an equal one replaces it.
        // For "/home/a" the "/home" line beats "/", and a later "/" line is ignored.
        if (!OnMountPoint(clean, mountPoint) || (best.Ok && mountPoint.size() < best.MountPoint.size()))
            continue;
        const QList<QByteArray> dev = fields[2].split(':');
        best.Ok = true;
        best.MountPoint = mountPoint;
        best.FileSystem = QString::fromUtf8(fields[dash + 1]);
        bestMajor = dev.value(0).toInt();
        bestMinor = dev.value(1).toInt();
    }
    // Major number 0 marks a device without a block node (tmpfs, proc, overlay), so the udev
    // folders are not searched and Label and Uuid stay empty.
    if (best.Ok && bestMajor != 0) {
        const dev_t dev = makedev(unsigned(bestMajor), unsigned(bestMinor));
        best.Label = DeviceLinkName(QStringLiteral("/dev/disk/by-label"), dev);
        best.Uuid = DeviceLinkName(QStringLiteral("/dev/disk/by-uuid"), dev);
    }
    return best;
}

TVolume VolumeOfDrive(QChar drive)
{
    // Every letter but C or c gives a default TVolume with Ok false and empty texts.
    if (drive.toUpper() != QLatin1Char('C'))
        return {};
    return VolumeOfPath(QStringLiteral("/"));
}

QString SerialFromUuid(const QString &uuid, const QString &fileSystem)
{
    QString digits = uuid;
    digits.remove(QLatin1Char('-'));
    digits = digits.toUpper();
    static const QRegularExpression hex(QStringLiteral("^[0-9A-F]+$"));
    // Fewer than eight hex digits, which includes an empty UUID, or any non-hex character gives an
    // empty serial.
    if (digits.size() < 8 || !hex.match(digits).hasMatch())
        return {};
    // An ntfs UUID "0123456789ABCDEF" keeps "89ABCDEF" and becomes "89AB-CDEF". A vfat UUID
    // "1A2B-3C4D" keeps its eight digits as "1A2B-3C4D". An ext4 UUID starting "a1b2c3d4-" gives
    // "A1B2-C3D4".
    if (fileSystem.compare(QLatin1String("ntfs"), Qt::CaseInsensitive) == 0
        || fileSystem.compare(QLatin1String("ntfs3"), Qt::CaseInsensitive) == 0)
        digits = digits.right(8);
    else
        digits = digits.left(8);
    return digits.left(4) + QLatin1Char('-') + digits.mid(4);
}

QString VolumeName(QChar drive)
{
    return VolumeOfDrive(drive).Label;
}

QString VolumeSerialNumber(QChar drive)
{
    const TVolume v = VolumeOfDrive(drive);
    return SerialFromUuid(v.Uuid, v.FileSystem);
}

QString VolumeFileSystem(QChar drive)
{
    return VolumeOfDrive(drive).FileSystem;
}

QString HardwareKey()
{
    // /proc/self/exe resolves to the real program file. Qt's path is used only when an application
    // object exists, and "/" is the last resort.
    QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty() && QCoreApplication::instance())
        program = QCoreApplication::applicationFilePath();
    const TVolume v = VolumeOfPath(program.isEmpty() ? QStringLiteral("/") : program);
    QString serial = SerialFromUuid(v.Uuid, v.FileSystem);
    // The trimmed machine-id replaces the serial only when the volume yields none, so the checksum
    // input is the serial when one exists.
    if (serial.isEmpty())
        serial = QString::fromLatin1(ReadSmallFile(QStringLiteral("/etc/machine-id")).trimmed());
    return korvel::Checksum(serial);
}

QString RegisteredOwner()
{
    // Uses the real user id. The first comma field of the comment is taken, so "Full
    // Name,Room,Phone" gives "Full Name". An empty comment falls back to the login name.
    const struct passwd *pw = ::getpwuid(::getuid());
    if (!pw)
        return {};
    const QString gecos = QString::fromLocal8Bit(pw->pw_gecos ? pw->pw_gecos : "").section(QLatin1Char(','), 0, 0).trimmed();
    return gecos.isEmpty() ? QString::fromLocal8Bit(pw->pw_name) : gecos;
}

QString RegisteredCompany()
{
    return {};
}

QString BIOSName()
{
    const QString vendor = QString::fromUtf8(ReadSmallFile(QStringLiteral("/sys/class/dmi/id/bios_vendor")).trimmed());
    const QString version = QString::fromUtf8(ReadSmallFile(QStringLiteral("/sys/class/dmi/id/bios_version")).trimmed());
    // The outer trim removes the joining blank when either file is missing, so both missing gives
    // an empty text.
    return (vendor + QLatin1Char(' ') + version).trimmed();
}

QString WindowsVersion()
{
    // /usr/lib/os-release is read only when /etc/os-release is empty or unreadable.
    QByteArray release = ReadSmallFile(QStringLiteral("/etc/os-release"));
    if (release.isEmpty())
        release = ReadSmallFile(QStringLiteral("/usr/lib/os-release"));
    for (const QByteArray &line : release.split('\n')) {
        if (!line.startsWith("PRETTY_NAME="))
            continue;
        QString value = QString::fromUtf8(line.mid(12)).trimmed();
        // Matching quotes are stripped, so PRETTY_NAME="Example OS" gives Example OS. An empty
        // value keeps the search going, and then uname supplies the kernel name and release.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        if (!value.isEmpty())
            return value;
    }
    struct utsname un {};
    if (::uname(&un) != 0)
        return {};
    return QString::fromLocal8Bit(un.sysname) + QLatin1Char(' ') + QString::fromLocal8Bit(un.release);
}

double CPUFreq()
{
    bool ok = false;
    // cpuinfo_max_freq is in kHz, so 3600000 gives 3600 MHz. Without it, the first "cpu MHz" line
    // of /proc/cpuinfo is used, and 0 means neither gave a number.
    const double khz = ReadSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed().toDouble(&ok);
    if (ok && khz > 0)
        return khz / 1000.0;
    QFile cpuinfo(QStringLiteral("/proc/cpuinfo"));
    if (cpuinfo.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : cpuinfo.readAll().split('\n')) {
            if (line.startsWith("cpu MHz")) {
                const double mhz = line.mid(line.indexOf(':') + 1).trimmed().toDouble(&ok);
                if (ok)
                    return mhz;
            }
        }
    }
    return 0.0;
}

double TotalPhysicalMemory()
{
    return MemInfoGiB("MemTotal");
}

double FreePhysicalMemory()
{
    // MemAvailable is the kernel's estimate of memory usable without swapping, not just the unused
    // pages.
    return MemInfoGiB("MemAvailable");
}

bool ProcessList(bool fullPath, QStringList &names)
{
    // Returns false only when /proc is absent. Names are appended to the caller's list, which is
    // not cleared first.
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists())
        return false;
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QStringList pids = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        if (!digits.match(pid).hasMatch())
            continue;
        const QString base = QStringLiteral("/proc/") + pid;
        // A binary removed while it runs has " (deleted)", ten characters, appended to its link
        // target, and chop(10) removes them.
        QString exe = QFile::symLinkTarget(base + QStringLiteral("/exe"));
        if (exe.endsWith(QLatin1String(" (deleted)")))
            exe.chop(10);
        if (exe.isEmpty()) {
            // Other users' processes: the first argument; kernel threads: the short name.
            const QByteArray cmdline = ReadSmallFile(base + QStringLiteral("/cmdline"));
            // cmdline holds NUL-separated arguments, so only the text before the first NUL is
            // taken, or all of it when there is no NUL.
            exe = QString::fromLocal8Bit(cmdline.left(cmdline.indexOf('\0') >= 0 ? cmdline.indexOf('\0') : cmdline.size()));
        }
        if (exe.isEmpty())
            exe = QString::fromLocal8Bit(ReadSmallFile(base + QStringLiteral("/comm")).trimmed());
        if (exe.isEmpty())
            continue; // ended meanwhile
        names << (fullPath ? exe : BaseName(exe));
    }
    return true;
}

bool TaskList(QStringList &titles)
{
    // A null desktop, or a window query that reports failure, gives false with titles untouched.
    // Only windows whose Task flag is set are appended.
    korvel::IKVDesktop *desktop = korvel::Desktop();
    if (!desktop)
        return false;
    bool ok = false;
    const QList<korvel::TKVWindowInfo> windows = desktop->TopLevelWindows(&ok);
    if (!ok)
        return false;
    for (const korvel::TKVWindowInfo &info : windows)
        if (info.Task)
            titles << info.Title;
    return true;
}

} // namespace ziven::zvsys
