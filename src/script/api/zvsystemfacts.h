#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace ziven::zvsys {

// Facts of the machine the system object of the script interface reports. Macros were written
// against drive letters and a registry; here "C" is the file system that holds "/", every other
// letter answers nothing, and the registry facts come from their closest Linux sources.

struct TVolume
{
    bool Ok = false;     // a mounted file system was found
    QString MountPoint;
    QString FileSystem;  // "ext4", "vfat", "overlay" ...
    QString Label;       // empty when the file system has none
    QString Uuid;        // empty when the file system has none
};

/// The mounted file system that holds path (the longest mount point in front of it).
TVolume VolumeOfPath(const QString &path);
/// The file system of a drive letter: "C" (either case) is that of "/"; others are not found.
TVolume VolumeOfDrive(QChar drive);

/// "XXXX-XXXX" from a file-system UUID: vfat and exfat carry that form already, ntfs the last
/// eight of its sixteen digits, other file systems the first eight hexadecimal digits; empty
/// without a UUID.
QString SerialFromUuid(const QString &uuid, const QString &fileSystem);

QString VolumeName(QChar drive);
QString VolumeSerialNumber(QChar drive);
QString VolumeFileSystem(QChar drive);

/// The key of this computer: the program's checksum of the serial text of the file system that
/// holds the program; of /etc/machine-id when that file system has no UUID.
QString HardwareKey();

/// The user's full name from the account's comment field (up to the first ","), else the login.
QString RegisteredOwner();
/// Linux records no organisation: always empty.
QString RegisteredCompany();
/// DMI vendor and version of the firmware; empty when the machine does not publish them.
QString BIOSName();
/// PRETTY_NAME of os-release, else the kernel's name and release.
QString WindowsVersion();
/// The processor's clock in MHz (its highest frequency where the kernel reports one); 0 unknown.
double CPUFreq();
/// Installed and available memory in GiB; 0 when unreadable.
double TotalPhysicalMemory();
double FreePhysicalMemory();

/// Names of the running processes (the program file's name, with its folder when fullPath);
/// false when the process table cannot be read.
bool ProcessList(bool fullPath, QStringList &names);

/// Titles of the windows the task bar would show; false when the window list cannot be read.
bool TaskList(QStringList &titles);

} // namespace ziven::zvsys
