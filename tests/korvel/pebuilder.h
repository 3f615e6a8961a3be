#pragma once

// Builds small program files in memory for the readers of program headers: DOS, NE, LE and
// PE images, the latter with an optional version resource.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <cstdint>

namespace pebuilder {

inline void Put16(QByteArray &b, qsizetype at, std::uint32_t v)
{
    if (b.size() < at + 2)
        b.resize(at + 2, '\0');
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

inline void Put32(QByteArray &b, qsizetype at, std::uint32_t v)
{
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

inline void Pad4(QByteArray &b)
{
    while (b.size() % 4)
        b.append('\0');
}

/// 64-byte DOS header whose image is the header itself; newHeader goes to bytes 60..63.
inline QByteArray DosHeader(std::uint32_t newHeader = 0x40)
{
    QByteArray b(64, '\0');
    b[0] = 'M';
    b[1] = 'Z';
    Put16(b, 2, 0x40); // bytes on the last page
    Put16(b, 4, 1);    // pages
    Put16(b, 24, 0x40); // relocation table
    Put32(b, 60, newHeader);
    return b;
}

/// DOS header followed by a two-letter signature and a flag byte at +13 ("NE" libraries: 0x80).
inline QByteArray Signed(const char *signature, std::uint8_t flagsAt13 = 0)
{
    QByteArray b = DosHeader();
    b.append(signature, 2);
    b.append(QByteArray(62, '\0'));
    b[0x40 + 13] = char(flagsAt13);
    return b;
}

inline QByteArray Utf16z(const QString &s)
{
    QByteArray b;
    for (const QChar c : s) {
        b.append(char(c.unicode() & 0xFF));
        b.append(char(c.unicode() >> 8));
    }
    b.append(2, '\0');
    return b;
}

inline QByteArray Join(const QList<QByteArray> &nodes)
{
    QByteArray b;
    for (const QByteArray &n : nodes) {
        b += n;
        Pad4(b);
    }
    return b;
}

inline QByteArray Node(const QString &key, const QByteArray &value, int valueLength, bool text,
                       const QByteArray &children)
{
    QByteArray b(6, '\0');
    b += Utf16z(key);
    Pad4(b);
    b += value;
    if (!children.isEmpty())
        Pad4(b);
    b += children;
    Put16(b, 0, std::uint32_t(b.size()));
    Put16(b, 2, std::uint32_t(valueLength));
    Put16(b, 4, text ? 1 : 0);
    return b;
}

/// A version resource with file version a.b.c.d and the given strings.
inline QByteArray VersionResource(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                                  const QList<QPair<QString, QString>> &strings)
{
    QByteArray fixed(52, '\0');
    Put32(fixed, 0, 0xFEEF04BD);
    Put32(fixed, 4, 0x10000);
    Put32(fixed, 8, std::uint32_t(a) << 16 | b);
    Put32(fixed, 12, std::uint32_t(c) << 16 | d);
    QList<QByteArray> entries;
    for (const auto &s : strings)
        entries << Node(s.first, Utf16z(s.second), int(s.second.size() + 1), true, {});
    const QByteArray table = Node(QStringLiteral("040704B0"), {}, 0, true, Join(entries));
    const QByteArray info = Node(QStringLiteral("StringFileInfo"), {}, 0, true, Join({table}));
    const QByteArray vars = Node(QStringLiteral("VarFileInfo"), {}, 0, true, {});
    return Node(QStringLiteral("VS_VERSION_INFO"), fixed, 52, false, Join({vars, info}));
}

/// A 32-bit PE image: characteristics of the file header, subsystem of the optional header,
/// and, when given, a ".rsrc" section holding the version resource.
inline QByteArray Pe(std::uint16_t characteristics, std::uint16_t subsystem, const QByteArray &version = {})
{
    QByteArray b = DosHeader(0x40);
    b.append("PE\0\0", 4);
    const qsizetype coff = b.size();
    b.append(QByteArray(20, '\0'));
    Put16(b, coff, 0x14C);
    Put16(b, coff + 2, version.isEmpty() ? 0 : 1);
    Put16(b, coff + 16, 224);
    Put16(b, coff + 18, characteristics);
    const qsizetype opt = b.size();
    b.append(QByteArray(224, '\0'));
    Put16(b, opt, 0x10B);
    Put16(b, opt + 68, subsystem);
    Put32(b, opt + 92, 16);
    if (version.isEmpty())
        return b;
    const std::uint32_t rva = 0x1000;
    QByteArray rsrc(0x58, '\0');
    // type directory: one id entry, 16 = version
    Put16(rsrc, 14, 1);
    Put32(rsrc, 16, 16);
    Put32(rsrc, 20, 0x80000000u | 0x18);
    // name directory
    Put16(rsrc, 0x18 + 14, 1);
    Put32(rsrc, 0x18 + 16, 1);
    Put32(rsrc, 0x18 + 20, 0x80000000u | 0x30);
    // language directory, pointing at a data entry
    Put16(rsrc, 0x30 + 14, 1);
    Put32(rsrc, 0x30 + 16, 0x407);
    Put32(rsrc, 0x30 + 20, 0x48);
    Put32(rsrc, 0x48, rva + 0x58);
    Put32(rsrc, 0x4C, std::uint32_t(version.size()));
    rsrc += version;
    Pad4(rsrc);
    Put32(b, opt + 96 + 16, rva);
    Put32(b, opt + 96 + 20, std::uint32_t(rsrc.size()));
    QByteArray section(40, '\0');
    section.replace(0, 5, ".rsrc");
    Put32(section, 8, std::uint32_t(rsrc.size()));
    Put32(section, 12, rva);
    Put32(section, 16, std::uint32_t(rsrc.size()));
    Put32(section, 20, 0x200);
    b += section;
    b.resize(0x200, '\0');
    b += rsrc;
    return b;
}

} // namespace pebuilder
