/*
 * Writes and reads the program-data backup. Each data file is deflated into its own
 * length-prefixed section behind a three-byte magic. A restore inflates every section into
 * QSaveFile targets, which are committed only after the whole backup has checked out. Reading
 * takes two passes: ScanSections first checks all section lengths against the file size, then
 * InflateSection streams each section through a callback that picks the target by index or, for
 * backups with fewer sections, by the start of the content. Backup builds the whole file in memory
 * and writes it in one atomic step.
 */
#include "programdatabackup.h"

#include <korvel/savefile.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtEndian>

#include <zlib.h>

#include <array>
#include <memory>

namespace ziven {

namespace {

// Files are read and streams inflated in 256 KiB steps; HeadSize is how much content a section's
// target is chosen by.
constexpr qint64 ChunkSize = 256 * 1024;
constexpr qint64 HeadSize = 64 * 1024;
constexpr char Magic[] = "ZVB";
constexpr qint64 MagicSize = 3;

bool IsMagic(const QByteArray &bytes)
{
    // Exactly three bytes are required, so a shorter read fails; letters compare
    // case-insensitively.
    return bytes.size() == MagicSize && bytes.compare(QByteArrayView(Magic, MagicSize), Qt::CaseInsensitive) == 0;
}

QString FileName(const QString &file)
{
    return QDir::toNativeSeparators(file);
}

// Deflates the whole file (a missing one as zero bytes) into out, behind its 8-byte length.
bool AppendSection(const QString &fileName, qint64 cap, QByteArray &out, QString &error)
{
    QFile file(fileName);
    // A missing file is not an error: it becomes the stream of zero bytes.
    const bool exists = file.exists();
    if (exists && !file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2").arg(FileName(fileName), file.errorString());
        return false;
    }
    // The size is checked up front and again while reading, so a file that grows during the backup
    // is also stopped at cap.
    if (exists && file.size() > cap) {
        error = QStringLiteral("Die Datei „%1“ ist größer als %2 Bytes.").arg(FileName(fileName)).arg(cap);
        return false;
    }
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) {
        error = QStringLiteral("Die Komprimierung konnte nicht gestartet werden.");
        return false;
    }
    // deflateEnd runs on every return path, including the error returns.
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&z, deflateEnd);
    const qsizetype lengthAt = out.size();
    // Placeholder for the compressed length, filled in once the stream is complete.
    out.append(8, '\0');
    QByteArray input;
    qint64 total = 0;
    for (;;) {
        // Example: a 600 KiB file is read as 256, 256 and 88 KiB, then an empty read marks the end
        // and finishes the stream; a missing file goes straight to that last, empty pass.
        input = exists ? file.read(ChunkSize) : QByteArray();
        if (exists && file.error() != QFileDevice::NoError) {
            error = QStringLiteral("Die Datei „%1“ kann nicht gelesen werden: %2").arg(FileName(fileName), file.errorString());
            return false;
        }
        total += input.size();
        if (total > cap) {
            error = QStringLiteral("Die Datei „%1“ ist größer als %2 Bytes.").arg(FileName(fileName)).arg(cap);
            return false;
        }
        const bool last = input.isEmpty();
        z.next_in = reinterpret_cast<Bytef *>(input.data());
        z.avail_in = uInt(input.size());
        int rc = Z_OK;
        do {
            const qsizetype at = out.size();
            // Each pass grows out by deflateBound for the pending input plus 64 bytes and shrinks
            // it back to what deflate wrote; the pass repeats while input remains or, when
            // finishing, until Z_STREAM_END.
            const uInt room = uInt(deflateBound(&z, z.avail_in)) + 64;
            out.resize(at + room);
            z.next_out = reinterpret_cast<Bytef *>(out.data() + at);
            z.avail_out = room;
            rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.resize(at + (room - z.avail_out));
        } while (rc == Z_OK && (z.avail_in > 0 || (last && rc != Z_STREAM_END)));
        if (rc == Z_STREAM_END)
            break;
        // Z_BUF_ERROR means no progress was possible with this input and is not fatal; the next
        // chunk continues the stream.
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            error = QStringLiteral("Die Komprimierung ist fehlgeschlagen.");
            return false;
        }
    }
    // The stored length counts only the compressed stream, not its own 8 bytes; a 120-byte stream
    // stores 120.
    qToLittleEndian<qint64>(out.size() - lengthAt - 8, out.data() + lengthAt);
    return true;
}

// The lengths of the sections behind the magic, each checked against the bytes left.
bool ScanSections(QIODevice &in, QList<qint64> &lengths)
{
    const qint64 size = in.size();
    // Starts after the magic; a file holding only the magic yields no sections and still succeeds.
    qint64 pos = MagicSize;
    while (pos < size) {
        // A fifth section, a length field cut short by the end of the file, or a failed seek
        // rejects the whole backup before anything is inflated.
        if (lengths.size() == TProgramDataBackup::SectionCount || size - pos < 8 || !in.seek(pos))
            return false;
        char raw[8];
        if (in.read(raw, 8) != 8)
            return false;
        const qint64 length = qFromLittleEndian<qint64>(raw);
        pos += 8;
        // Zero, negative and past-the-end lengths are refused; pos then jumps over the stream to
        // the next length field.
        if (length <= 0 || length > size - pos)
            return false;
        lengths.append(length);
        pos += length;
    }
    return true;
}

// Inflates one section of length bytes from in into the device open gives it.
bool InflateSection(QIODevice &in, qint64 length, qint64 cap, int index, int count,
                    const TProgramDataBackup::TOpenSection &open)
{
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return false;
    const std::unique_ptr<z_stream, int (*)(z_stream *)> guard(&z, inflateEnd);
    QIODevice *target = nullptr;
    QByteArray pending; // the head, held until the target is known
    QByteArray input;
    QByteArray output(ChunkSize, Qt::Uninitialized);
    qint64 left = length;
    qint64 total = 0;
    int rc = Z_OK;
    // Holds output in pending until HeadSize bytes or the end of the stream, so open sees the head
    // it needs; after that, output goes straight to the target. A 10 KiB section calls open once
    // at its end with all 10 KiB; an empty one calls open with an empty head.
    auto deliver = [&](const char *data, qint64 size, bool final) {
        if (!target) {
            pending.append(data, size);
            if (pending.size() < HeadSize && !final)
                return true;
            target = open(index, count, pending.left(HeadSize));
            if (!target)
                return false;
            data = pending.constData();
            size = pending.size();
        }
        while (size > 0) {
            // write may take fewer bytes than offered, so it loops until all are written; zero or
            // an error counts as failure.
            const qint64 n = target->write(data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= n;
        }
        pending.clear();
        return true;
    };
    while (rc != Z_STREAM_END) {
        if (z.avail_in == 0) {
            if (left == 0)
                return false; // the stream needs more than its length
            // Never reads past the section's own length, so the next length field stays unread.
            input = in.read(qMin(left, ChunkSize));
            if (input.isEmpty())
                return false;
            left -= input.size();
            z.next_in = reinterpret_cast<Bytef *>(input.data());
            z.avail_in = uInt(input.size());
        }
        z.next_out = reinterpret_cast<Bytef *>(output.data());
        z.avail_out = uInt(output.size());
        rc = inflate(&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            return false; // damaged data, a bad checksum, or a preset dictionary
        const qint64 produced = output.size() - z.avail_out;
        total += produced;
        // cap limits the inflated size, not the compressed one, so a small section cannot expand
        // beyond it.
        if (total > cap)
            return false;
        if (!deliver(output.constData(), produced, rc == Z_STREAM_END))
            return false;
    }
    // The stream must end exactly at its length.
    return z.avail_in == 0 && left == 0;
}

// Skips what may stand before an XML document's root element; the root's name, or empty.
QByteArray RootElement(const QByteArray &head)
{
    // A three-byte prefix is skipped when present.
    qsizetype i = head.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const qsizetype n = head.size();
    while (i < n) {
        while (i < n && QChar::isSpace(uchar(head[i])))
            ++i;
        if (i >= n || head[i] != '<')
            return {};
        const QByteArrayView rest = QByteArrayView(head).sliced(i);
        // Processing instructions end at "?>", comments at "-->", and other "<!" constructs such
        // as a doctype at the first ">"; anything else is taken as the root element's start.
        const char *close = rest.startsWith("<?") ? "?>" : rest.startsWith("<!--") ? "-->" : rest.startsWith("<!") ? ">" : nullptr;
        if (!close) {
            qsizetype end = i + 1;
            // Example: "<?xml version=\"1.0\"?>\n<settings a=\"1\">" skips the declaration and
            // returns "settings".
            while (end < n && !QChar::isSpace(uchar(head[end])) && head[end] != '>' && head[end] != '/')
                ++end;
            return head.mid(i + 1, end - i - 1);
        }
        const qsizetype at = head.indexOf(close, i + 2);
        // An unclosed construct within the head gives empty, which SectionOfContent maps to the
        // SmartPad section.
        if (at < 0)
            return {};
        i = at + qsizetype(qstrlen(close));
    }
    return {};
}

} // namespace

TProgramDataBackup::TProgramDataBackup(const QStringList &files, qint64 cap)
    : FFiles(files), FCap(cap)
{
    // files must hold exactly SectionCount paths, indexed by TSection.
    Q_ASSERT(files.size() == SectionCount);
}

bool TProgramDataBackup::Backup(const QString &target)
{
    FError.clear();
    // The whole backup is built in memory first, so a failing section leaves the target untouched.
    QByteArray out(Magic, MagicSize);
    for (const QString &file : std::as_const(FFiles)) {
        if (!AppendSection(file, FCap, out, FError))
            return false;
    }
    QString why;
    if (!korvel::SaveFileAtomically(target, out, &why)) {
        FError = QStringLiteral("Die Datei „%1“ kann nicht geschrieben werden: %2").arg(FileName(target), why);
        return false;
    }
    return true;
}

bool TProgramDataBackup::HasMagic(const QString &source)
{
    QFile file(source);
    return file.open(QIODevice::ReadOnly) && IsMagic(file.read(MagicSize));
}

TProgramDataBackup::TSection TProgramDataBackup::SectionOfContent(const QByteArray &head)
{
    const QByteArray root = RootElement(head).toLower();
    if (root == "settings")
        return bsSettings;
    if (root == "commands")
        return bsCommands;
    if (root == "items")
        return bsToDo;
    return bsSmartPad;
}

bool TProgramDataBackup::ReadSections(QIODevice &in, qint64 cap, const TOpenSection &open)
{
    // Starts from the device's beginning, whatever its current position.
    if (!in.seek(0) || !IsMagic(in.read(MagicSize)))
        return false;
    QList<qint64> lengths;
    // Scanning moves the position, so it seeks back to the first length field before inflating.
    if (!ScanSections(in, lengths) || !in.seek(MagicSize))
        return false;
    for (int i = 0; i < lengths.size(); ++i) {
        // Skips each 8-byte length field; InflateSection consumes exactly the section's bytes,
        // which leaves pos at the next field.
        if (!in.seek(in.pos() + 8) || !InflateSection(in, lengths[i], cap, i, int(lengths.size()), open))
            return false;
    }
    return true;
}

bool TProgramDataBackup::Restore(const QString &source)
{
    FError.clear();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        FError = in.errorString();
        return false;
    }
    std::array<std::unique_ptr<QSaveFile>, SectionCount> files;
    const bool read = ReadSections(in, FCap, [&](int index, int count, const QByteArray &head) -> QIODevice * {
        // A full backup maps sections by position; one with fewer sections is mapped by the root
        // element of each section's content.
        const int section = count == SectionCount ? index : SectionOfContent(head);
        // Two sections mapped to the same file, which can only happen by content, refuse the
        // backup.
        if (files[section]) {
            FError = QStringLiteral("Zwei Abschnitte der Sicherung gehören zur selben Datei.");
            return nullptr;
        }
        const QString &name = FFiles[section];
        // Creates the target's folder when it is missing, so the save file can open there.
        QDir().mkpath(QFileInfo(name).absolutePath());
        files[section] = std::make_unique<QSaveFile>(name);
        // Unbuffered: a short write must fail here, not in a flush commit() does not check.
        if (!files[section]->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
            FError = files[section]->errorString();
            return nullptr;
        }
        return files[section].get();
    });
    if (!read) {
        if (FError.isEmpty())
            FError = QStringLiteral("Die Datensicherung ist beschädigt.");
        return false; // the uncommitted files are dropped with their temporary files
    }
    // Commits only after every section has inflated, in section order, stopping at the first
    // failing commit; a file with no section in an older backup keeps its current content.
    for (const auto &file : files) {
        if (file && !file->commit()) {
            FError = file->errorString();
            return false;
        }
    }
    return true;
}

} // namespace ziven
