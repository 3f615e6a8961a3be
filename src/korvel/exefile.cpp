/*
 * Reads executable headers to classify a file, to judge whether it runs in a console and to pull
 * strings from a Windows version resource. Every access goes through TReader, whose reads fail
 * rather than run past the device or beyond MaxRead. Field yields 0 for bytes outside its buffer,
 * so truncated or inconsistent headers end in etUnknown, false or an empty string. ELF files go
 * through ReadElf and, for the console check, NeededLibraries. PE files go through ReadPe,
 * VersionResource and the ReadNode tree walk in VersionValue. Reads seek the given device, so its
 * position changes.
 */
#include "exefile.h"

#include <QIODevice>
#include <QList>
#include <QRegularExpression>

#include <cstdint>
#include <optional>

namespace korvel::exefile {

namespace {

using TKV = TKVEnvironment;

// Upper bound for a single read. It also rejects ELF program header tables whose entry count times
// entry size would exceed it or overflow.
constexpr std::uint64_t MaxRead = 64 * 1024 * 1024;

// Random access with every range checked: offset + length <= size, without overflow.
class TReader
{
public:
    // A reported size of 0 or less becomes 0, so every read of a non-empty range fails.
    explicit TReader(QIODevice &device)
        : FDevice(device), FSize(device.size() > 0 ? static_cast<std::uint64_t>(device.size()) : 0)
    {
    }

    std::uint64_t Size() const { return FSize; }

    bool Fits(std::uint64_t offset, std::uint64_t length) const
    {
        // Written as a subtraction so that offset + length cannot wrap around: offset 2^64 - 8
        // with length 16 is rejected, not passed as a small sum.
        return length <= FSize && offset <= FSize - length;
    }

    std::optional<QByteArray> Read(std::uint64_t offset, std::uint64_t length)
    {
        if (!Fits(offset, length) || length > MaxRead)
            return std::nullopt;
        if (!FDevice.seek(static_cast<qint64>(offset)))
            return std::nullopt;
        QByteArray data = FDevice.read(static_cast<qint64>(length));
        // A short read counts as failure, so callers never see a partial buffer.
        if (static_cast<std::uint64_t>(data.size()) != length)
            return std::nullopt;
        return data;
    }

private:
    QIODevice &FDevice;
    std::uint64_t FSize;
};

// Little- or big-endian field of 1 to 8 bytes inside data; 0 when it does not fit.
std::uint64_t Field(const QByteArray &data, std::uint64_t at, int bytes, bool bigEndian = false)
{
    if (at > static_cast<std::uint64_t>(data.size()) || static_cast<std::uint64_t>(data.size()) - at < std::uint64_t(bytes))
        return 0;
    const auto *p = reinterpret_cast<const std::uint8_t *>(data.constData()) + at;
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | p[bigEndian ? i : bytes - 1 - i];
    return value;
}

// --- ELF ---------------------------------------------------------------------------------------

struct TElf
{
    bool Is64 = false;
    bool BigEndian = false;
    std::uint64_t Type = 0;
    QList<std::uint64_t> SegmentTypes;
    struct TSegment { std::uint64_t Type, Offset, VAddr, FileSize; };
    QList<TSegment> Segments;
};

std::optional<TElf> ReadElf(TReader &reader)
{
    // A 32-bit ELF header is 52 bytes, so a file shorter than 64 bytes gets a second try; a 64-bit
    // header then fails the size check below.
    const auto header = reader.Read(0, 64);
    const auto small = header ? header : reader.Read(0, 52);
    if (!small || !small->startsWith("\x7F" "ELF"))
        return std::nullopt;
    const QByteArray &h = *small;
    TElf elf;
    // Bytes 4 and 5 are the identification's class and data encoding; the value 2 means 64-bit and
    // big-endian.
    elf.Is64 = h.at(4) == 2;
    elf.BigEndian = h.at(5) == 2;
    if (elf.Is64 && h.size() < 64)
        return std::nullopt;
    const bool be = elf.BigEndian;
    elf.Type = Field(h, 16, 2, be);
    const std::uint64_t phOff = elf.Is64 ? Field(h, 32, 8, be) : Field(h, 28, 4, be);
    const std::uint64_t phEnt = Field(h, elf.Is64 ? 54 : 42, 2, be);
    const std::uint64_t phNum = Field(h, elf.Is64 ? 56 : 44, 2, be);
    const std::uint64_t minEntry = elf.Is64 ? 56 : 32;
    // Without a usable program header table, the header alone is returned. The type still
    // classifies, while segment lookups find nothing.
    if (phNum == 0 || phEnt < minEntry || phNum > MaxRead / phEnt)
        return elf;
    const auto table = reader.Read(phOff, phNum * phEnt);
    if (!table)
        return elf;
    for (std::uint64_t i = 0; i < phNum; ++i) {
        const std::uint64_t at = i * phEnt;
        TElf::TSegment s{};
        // In 64-bit entries the flags follow the type, which moves offset, address and file size
        // further in than in 32-bit entries.
        s.Type = Field(*table, at, 4, be);
        if (elf.Is64) {
            s.Offset = Field(*table, at + 8, 8, be);
            s.VAddr = Field(*table, at + 16, 8, be);
            s.FileSize = Field(*table, at + 32, 8, be);
        } else {
            s.Offset = Field(*table, at + 4, 4, be);
            s.VAddr = Field(*table, at + 8, 4, be);
            s.FileSize = Field(*table, at + 16, 4, be);
        }
        elf.Segments.append(s);
    }
    return elf;
}

constexpr std::uint64_t PtLoad = 1, PtDynamic = 2, PtInterp = 3;
constexpr std::uint64_t EtExec = 2, EtDyn = 3;

bool HasSegment(const TElf &elf, std::uint64_t type)
{
    for (const auto &s : elf.Segments) {
        if (s.Type == type)
            return true;
    }
    return false;
}

std::optional<std::uint64_t> VAddrToOffset(const TElf &elf, std::uint64_t vaddr)
{
    for (const auto &s : elf.Segments) {
        // Only the file-backed part of a PT_LOAD segment maps to the file. With VAddr 0x400000,
        // Offset 0x1000 and a file size above 0x200, address 0x400200 gives offset 0x1200.
        if (s.Type == PtLoad && vaddr >= s.VAddr && vaddr - s.VAddr < s.FileSize)
            return s.Offset + (vaddr - s.VAddr);
    }
    return std::nullopt;
}

// Reads the first PT_DYNAMIC segment (at most 1 MiB) as tag/value word pairs and stops at tag 0.
// Tag 1 values are name offsets into the string table, whose address comes from tag 5 and is
// mapped through the load segments. Any missing piece returns the names collected so far.
QStringList NeededLibraries(TReader &reader, const TElf &elf)
{
    QStringList names;
    for (const auto &s : elf.Segments) {
        if (s.Type != PtDynamic)
            continue;
        const auto dyn = reader.Read(s.Offset, std::min<std::uint64_t>(s.FileSize, 1024 * 1024));
        if (!dyn)
            return names;
        const int word = elf.Is64 ? 8 : 4;
        QList<std::uint64_t> needed;
        std::optional<std::uint64_t> strTab;
        for (std::uint64_t at = 0; at + 2 * word <= static_cast<std::uint64_t>(dyn->size()); at += 2 * word) {
            const std::uint64_t tag = Field(*dyn, at, word, elf.BigEndian);
            const std::uint64_t value = Field(*dyn, at + word, word, elf.BigEndian);
            if (tag == 0)
                break;
            if (tag == 1)
                needed.append(value);
            else if (tag == 5)
                strTab = value;
        }
        if (!strTab)
            return names;
        const auto base = VAddrToOffset(elf, *strTab);
        if (!base)
            return names;
        for (const std::uint64_t offset : needed) {
            // An offset that would wrap past 2^64 is skipped.
            if (*base + offset < *base)
                continue;
            const std::uint64_t at = *base + offset;
            // The read length is clipped to what remains of the file, so a name near the end still
            // reads. Each name is cut at the first NUL and at 256 bytes.
            const auto bytes = reader.Read(at, std::min<std::uint64_t>(256, reader.Size() - std::min(reader.Size(), at)));
            if (!bytes)
                continue;
            const qsizetype end = bytes->indexOf('\0');
            names.append(QString::fromLatin1(end >= 0 ? bytes->left(end) : *bytes));
        }
        // Only the first dynamic segment is consulted.
        break;
    }
    return names;
}

// --- PE ----------------------------------------------------------------------------------------

struct TPe
{
    std::uint64_t HeaderOffset = 0; // of "PE\0\0"
    QByteArray FileHeader;          // 20 bytes
    QByteArray OptionalHeader;
    struct TSection { std::uint64_t VirtualSize, VirtualAddress, RawSize, RawOffset; };
    QList<TSection> Sections;
};

std::optional<TPe> ReadPe(TReader &reader)
{
    const auto dos = reader.Read(0, 64);
    if (!dos || !dos->startsWith("MZ"))
        return std::nullopt;
    TPe pe;
    // The DOS header's word at 60 locates "PE\0\0". The 24 bytes read there are the signature plus
    // the 20-byte file header, which holds the section count at 2 and the optional header size at
    // 16.
    pe.HeaderOffset = Field(*dos, 60, 4);
    const auto sig = reader.Read(pe.HeaderOffset, 24);
    if (!sig || !sig->startsWith(QByteArray("PE\0\0", 4)))
        return std::nullopt;
    pe.FileHeader = sig->mid(4, 20);
    const std::uint64_t sections = Field(pe.FileHeader, 2, 2);
    const std::uint64_t optSize = Field(pe.FileHeader, 16, 2);
    const auto opt = reader.Read(pe.HeaderOffset + 24, optSize);
    if (!opt)
        return std::nullopt;
    pe.OptionalHeader = *opt;
    // Each section entry is 40 bytes, with virtual size, virtual address, raw size and raw offset
    // at 8, 12, 16 and 20. An unreadable table leaves the sections empty, so every later address
    // lookup fails.
    const auto table = reader.Read(pe.HeaderOffset + 24 + optSize, sections * 40);
    if (table) {
        for (std::uint64_t i = 0; i < sections; ++i) {
            const std::uint64_t at = i * 40;
            pe.Sections.append({Field(*table, at + 8, 4), Field(*table, at + 12, 4), Field(*table, at + 16, 4),
                                Field(*table, at + 20, 4)});
        }
    }
    return pe;
}

std::optional<std::uint64_t> RvaToOffset(const TPe &pe, std::uint64_t rva)
{
    for (const auto &s : pe.Sections) {
        // A section matches by the larger of its virtual and raw sizes, but an address past its
        // raw data has no bytes in the file and yields nothing.
        const std::uint64_t size = std::max(s.VirtualSize, s.RawSize);
        if (rva >= s.VirtualAddress && rva - s.VirtualAddress < size) {
            const std::uint64_t delta = rva - s.VirtualAddress;
            if (delta >= s.RawSize)
                return std::nullopt;
            return s.RawOffset + delta;
        }
    }
    return std::nullopt;
}

// The raw bytes of the first RT_VERSION resource.
std::optional<QByteArray> VersionResource(TReader &reader, const TPe &pe)
{
    const std::uint16_t magic = static_cast<std::uint16_t>(Field(pe.OptionalHeader, 0, 2));
    // Magic 0x20B marks the 64-bit optional header, whose data directories start at 112 instead of
    // 96. The directory count sits just before them, and the resource directory is entry 2, at
    // eight bytes per entry.
    const std::uint64_t dirs = magic == 0x20B ? 112 : 96;
    const std::uint64_t count = Field(pe.OptionalHeader, dirs - 4, 4);
    if (count < 3)
        return std::nullopt;
    const std::uint64_t resRva = Field(pe.OptionalHeader, dirs + 2 * 8, 4);
    const auto base = RvaToOffset(pe, resRva);
    if (!resRva || !base)
        return std::nullopt;

    // Three levels: type (16 = version), name (first), language (first).
    std::uint64_t dir = 0;
    for (int level = 0; level < 3; ++level) {
        const auto head = reader.Read(*base + dir, 16);
        if (!head)
            return std::nullopt;
        // Named and numbered entries are counted together; the eight-byte entries follow the
        // 16-byte directory header.
        const std::uint64_t entries = Field(*head, 12, 2) + Field(*head, 14, 2);
        const auto list = reader.Read(*base + dir + 16, entries * 8);
        if (!list || entries == 0)
            return std::nullopt;
        std::optional<std::uint64_t> target;
        for (std::uint64_t i = 0; i < entries && !target; ++i) {
            const std::uint64_t name = Field(*list, i * 8, 4);
            // Level 0 takes the entry with ID 16; the name and language levels take their first
            // entry.
            if (level > 0 || name == 16)
                target = Field(*list, i * 8 + 4, 4);
        }
        if (!target)
            return std::nullopt;
        // The high bit marks a subdirectory. The remaining bits are an offset from the start of
        // the resource section, not an address.
        const bool isDir = (*target & 0x80000000u) != 0;
        if (level < 2 && !isDir)
            return std::nullopt;
        dir = *target & 0x7FFFFFFFu;
        if (level == 2) {
            if (isDir)
                return std::nullopt;
            const auto entry = reader.Read(*base + dir, 8);
            if (!entry)
                return std::nullopt;
            // The data entry holds an image-relative address and a size. The address is mapped
            // through the sections again, and sizes above 1 MiB are refused.
            const auto offset = RvaToOffset(pe, Field(*entry, 0, 4));
            const std::uint64_t size = Field(*entry, 4, 4);
            if (!offset || size > 1024 * 1024)
                return std::nullopt;
            return reader.Read(*offset, size);
        }
    }
    return std::nullopt;
}

// A node of the version tree: wLength, wValueLength, wType, key (UTF-16, NUL-ended), padding to
// 4, value, padding to 4, children up to wLength.
struct TVersionNode
{
    QString Key;
    qsizetype ValueStart = 0;
    qsizetype ValueBytes = 0;
    qsizetype ChildrenStart = 0;
    qsizetype End = 0;
};

std::optional<TVersionNode> ReadNode(const QByteArray &data, qsizetype at, qsizetype limit)
{
    // The node header is length, value length and type, two bytes each. The node must lie wholly
    // within limit, which is the parent's end.
    if (at < 0 || at + 6 > limit)
        return std::nullopt;
    const qsizetype length = static_cast<qsizetype>(Field(data, at, 2));
    const qsizetype valueLength = static_cast<qsizetype>(Field(data, at + 2, 2));
    const bool text = Field(data, at + 4, 2) == 1;
    if (length < 6 || at + length > limit)
        return std::nullopt;
    TVersionNode node;
    node.End = at + length;
    qsizetype p = at + 6;
    while (p + 2 <= node.End) {
        const auto unit = static_cast<char16_t>(Field(data, p, 2));
        p += 2;
        if (unit == 0)
            break;
        node.Key += QChar(unit);
    }
    // Alignment is to 4 bytes from the buffer start. Key "VS_VERSION_INFO" at offset 0 ends at 6 +
    // 32 = 38, so the value starts at 40.
    p = (p + 3) & ~qsizetype(3);
    node.ValueStart = p;
    // Type 1 counts the value in UTF-16 units, so the unit count is doubled to get bytes. The
    // value is clamped to the node, and the children start after it, aligned.
    node.ValueBytes = std::min(text ? valueLength * 2 : valueLength, std::max<qsizetype>(0, node.End - p));
    node.ChildrenStart = std::min(node.End, (p + node.ValueBytes + 3) & ~qsizetype(3));
    return node;
}

QString NodeText(const QByteArray &data, const TVersionNode &node)
{
    QString text;
    for (qsizetype p = node.ValueStart; p + 2 <= node.ValueStart + node.ValueBytes; p += 2) {
        const auto unit = static_cast<char16_t>(Field(data, p, 2));
        if (unit == 0)
            break;
        text += QChar(unit);
    }
    return text.trimmed();
}

QString VersionValue(const QByteArray &data, int kind)
{
    static const char *const Keys[] = {"", "FileDescription", "LegalCopyright", "Comments", "CompanyName",
                                       "InternalName", "LegalTrademarks", "OriginalFilename", "ProductName",
                                       "ProductVersion"};
    const auto root = ReadNode(data, 0, data.size());
    if (!root || root->Key != QLatin1String("VS_VERSION_INFO"))
        return {};
    if (kind == 0) {
        if (root->ValueBytes < 16 || Field(data, root->ValueStart, 4) != 0xFEEF04BDu)
            return {};
        const std::uint64_t ms = Field(data, root->ValueStart + 8, 4);
        const std::uint64_t ls = Field(data, root->ValueStart + 12, 4);
        return QStringLiteral("%1.%2.%3.%4").arg(ms >> 16).arg(ms & 0xFFFF).arg(ls >> 16).arg(ls & 0xFFFF);
    }
    for (qsizetype p = root->ChildrenStart; p < root->End;) {
        const auto child = ReadNode(data, p, root->End);
        if (!child)
            break;
        if (child->Key == QLatin1String("StringFileInfo")) {
            // The first string table (language and code page) answers.
            const auto table = ReadNode(data, child->ChildrenStart, child->End);
            if (!table)
                return {};
            for (qsizetype q = table->ChildrenStart; q < table->End;) {
                const auto entry = ReadNode(data, q, table->End);
                if (!entry)
                    break;
                if (entry->Key.compare(QLatin1String(Keys[kind]), Qt::CaseInsensitive) == 0)
                    return NodeText(data, *entry);
                q = (entry->End + 3) & ~qsizetype(3);
            }
            return {};
        }
        // Siblings start on the next 4-byte boundary after the previous node's end.
        p = (child->End + 3) & ~qsizetype(3);
    }
    return {};
}

} // namespace

TKVEnvironment::TExecutableType ExecutableType(QIODevice &file, bool detectLibraries)
{
    TReader reader(file);
    // At most 64 bytes are read, so short files still classify by their first bytes.
    const auto head = reader.Read(0, std::min<std::uint64_t>(64, reader.Size()));
    if (!head)
        return TKV::etUnknown;
    if (head->startsWith("#!"))
        return TKV::etScript;
    if (head->startsWith("\x7F" "ELF")) {
        const auto elf = ReadElf(reader);
        if (!elf)
            return TKV::etUnknown;
        // ET_EXEC is always a program; ET_DYN may be a program or a library.
        if (elf->Type == EtExec)
            return TKV::etELF;
        if (elf->Type != EtDyn)
            return TKV::etUnknown;
        // A position-independent program names its interpreter; a library does not.
        if (!detectLibraries || HasSegment(*elf, PtInterp))
            return TKV::etELF;
        return TKV::etELFLib;
    }
    if (head->size() < 64 || !head->startsWith("MZ"))
        return TKV::etUnknown;
    // The DOS header gives the page count and the bytes used in the last page. For 3 pages with
    // 100 bytes in the last, the image is 3 * 512 - 412 = 1124 bytes. The file must hold at least
    // that many, and the image must be no smaller than the word at offset 24.
    const std::uint64_t lastPage = Field(*head, 2, 2);
    const std::uint64_t pages = Field(*head, 4, 2);
    std::uint64_t imageSize = pages * 512;
    if (lastPage != 0)
        imageSize = imageSize >= 512 - lastPage ? imageSize - (512 - lastPage) : 0;
    if (reader.Size() < imageSize || imageSize < Field(*head, 24, 2))
        return TKV::etUnknown;

    TKV::TExecutableType type = TKV::etDOS;
    // A file of only 64 bytes has no room for a newer header, so it stays a DOS program.
    if (reader.Size() <= 64)
        return type;
    const std::uint64_t offset = Field(*head, 60, 4);
    const auto sig = reader.Read(offset, 2);
    if (!sig)
        return type;
    if (*sig == "LE")
        return TKV::etVXD;
    if (*sig == "NE") {
        // Offset 13 is the high byte of the NE module flags; its bit 0x80 marks a library.
        const auto flags = reader.Read(offset + 13, 1);
        if (!flags)
            return type;
        return detectLibraries && (static_cast<std::uint8_t>(flags->at(0)) & 0x80) ? TKV::etWin16Dll : TKV::etWin16;
    }
    if (*sig == "PE") {
        const auto fileHeader = reader.Read(offset + 4, 20);
        if (!fileHeader)
            return type;
        // The file header's characteristics word is at 18, and bit 0x2000 marks a DLL. Without
        // detectLibraries, both NE and PE files report the program type.
        return detectLibraries && (Field(*fileHeader, 18, 2) & 0x2000) ? TKV::etWin32Dll : TKV::etWin32;
    }
    return type;
}

bool IsConsole(QIODevice &file)
{
    TReader reader(file);
    const auto head = reader.Read(0, std::min<std::uint64_t>(4, reader.Size()));
    if (!head)
        return false;
    if (head->startsWith("#!"))
        return true;
    if (head->startsWith("MZ")) {
        const auto pe = ReadPe(reader);
        // Subsystem 3 (console) sits at offset 68 in both the 32-bit and the 64-bit optional
        // header.
        return pe && Field(pe->OptionalHeader, 68, 2) == 3;
    }
    if (head->startsWith("\x7F" "ELF")) {
        const auto elf = ReadElf(reader);
        if (!elf || (elf->Type != EtExec && elf->Type != EtDyn))
            return false;
        // An ELF program counts as console unless a needed library starts with one of these GUI
        // prefixes; for example, "libQt6Gui.so.6" matches.
        static const QRegularExpression gui(
            QStringLiteral("^(libX11|libxcb|libwayland-client|libgtk|libQt\\d*Gui|libSDL)"));
        const QStringList needed = NeededLibraries(reader, *elf);
        for (const QString &name : needed) {
            if (gui.match(name).hasMatch())
                return false;
        }
        return true;
    }
    return false;
}

QString VersionInfo(QIODevice &file, int kind)
{
    // Kinds outside 0..9, and files without a readable PE version resource, give an empty string.
    if (kind < 0 || kind > 9)
        return {};
    TReader reader(file);
    const auto pe = ReadPe(reader);
    if (!pe)
        return {};
    const auto resource = VersionResource(reader, *pe);
    if (!resource)
        return {};
    return VersionValue(*resource, kind);
}

} // namespace korvel::exefile
