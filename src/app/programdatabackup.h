#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <functional>

namespace ziven {

/// The backup file of the program data: "ZVB" (any letter case when read), then per file its
/// compressed length (signed 64-bit little-endian) and a zlib stream (level 9) of its bytes.
/// The files, in section order: settings, commands, SmartPad content, to-do list.
///
/// A backup always holds four sections; a missing file is the stream of zero bytes. A restore
/// reads and inflates every section into uncommitted files before it replaces any, so a damaged
/// backup changes nothing. Backups with fewer sections (older writers) are assigned by content.
class TProgramDataBackup
{
public:
    static constexpr int SectionCount = 4;
    enum TSection : std::uint8_t { bsSettings, bsCommands, bsSmartPad, bsToDo };
    /// The largest file a backup takes or a section may inflate to.
    static constexpr qint64 DefaultCap = qint64(1) << 30;

    /// files: the four targets in section order.
    explicit TProgramDataBackup(const QStringList &files, qint64 cap = DefaultCap);

    /// Writes the backup in one step (an earlier file of that name stays on failure); Error()
    /// says why it failed.
    bool Backup(const QString &target);
    /// The first three bytes of the file are "ZVB" in any case.
    static bool HasMagic(const QString &source);
    /// Replaces the files from the backup; false (nothing replaced, no temporary file left)
    /// for anything but a sound backup or a target that cannot be written.
    bool Restore(const QString &source);
    QString Error() const { return FError; }

    /// Where a section's bytes go: called once per section with its index and the first bytes
    /// of its content (up to 64 KiB, less only when the content is shorter); null refuses.
    using TOpenSection = std::function<QIODevice *(int index, int count, const QByteArray &head)>;
    /// Reads a backup from in: every section is checked and inflated into the device open gives
    /// it. count is the number of sections (0 to 4, known before the first open). False on any
    /// flaw: wrong magic, a length <= 0 or past the end, a stream that ends early or late, a bad
    /// checksum, content beyond cap, more than four sections, a write that fails.
    static bool ReadSections(QIODevice &in, qint64 cap, const TOpenSection &open);
    /// Which file a section of an older backup belongs to, by its content: the root element
    /// "settings", "commands" or "items", else the SmartPad text.
    static TSection SectionOfContent(const QByteArray &head);

private:
    QStringList FFiles;
    qint64 FCap;
    QString FError;
};

} // namespace ziven
