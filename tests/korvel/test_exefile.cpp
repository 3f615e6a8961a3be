/*
 * Tests how TKVEnvironment classifies files as executables, decides whether they are console
 * applications, and reads version information. Each fixture is written into a temporary directory,
 * either as raw bytes or as an image built by pebuilder, and its path is passed to the function
 * under test. A few checks use system binaries and libraries, and the libraries are only checked
 * when they exist.
 */
#include <korvel/kvenvironment.h>

#include "pebuilder.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace korvel;
using TKV = TKVEnvironment;

namespace {

// An empty path is returned if the file cannot be opened, so the function under test gets a bad
// path instead of the test aborting. Rows reuse one name, and WriteOnly truncates the earlier
// content.
QString WriteFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(bytes);
    return path;
}

// A DOS header whose new-header offset points at offset, padded with 'x' up to size, so no valid
// signature can be found there.
QByteArray WithNewHeader(std::uint32_t offset, qsizetype size)
{
    QByteArray b = pebuilder::DosHeader(offset);
    b.resize(size, 'x');
    return b;
}

} // namespace

TEST(ExecutableType, Table)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Row { const char *name; QByteArray bytes; bool detect; TKV::TExecutableType expected; };
    // "image larger than file" sets the page count to 9, so the DOS image claims more than the 64
    // bytes present and the file is etUnknown. A flag byte cut off past the end falls back to
    // etDOS.
    const Row rows[] = {
        {"text", "just some text that is longer than sixty-four bytes ............................", true, TKV::etUnknown},
        {"short MZ", "MZ\x90", true, TKV::etUnknown},
        {"image larger than file", [] { QByteArray b = pebuilder::DosHeader(); pebuilder::Put16(b, 4, 9); return b; }(), true, TKV::etUnknown},
        {"plain DOS", pebuilder::DosHeader(), true, TKV::etDOS},
        {"DOS with unknown signature", pebuilder::Signed("XY"), true, TKV::etDOS},
        {"LE", pebuilder::Signed("LE"), true, TKV::etVXD},
        {"NE program", pebuilder::Signed("NE", 0x00), true, TKV::etWin16},
        {"NE library", pebuilder::Signed("NE", 0x80), true, TKV::etWin16Dll},
        {"NE library, not detected", pebuilder::Signed("NE", 0x80), false, TKV::etWin16},
        {"PE program", pebuilder::Pe(0x0102, 2), true, TKV::etWin32},
        {"PE library", pebuilder::Pe(0x2102, 2), true, TKV::etWin32Dll},
        {"PE library, not detected", pebuilder::Pe(0x2102, 2), false, TKV::etWin32},
        // A new-header offset near the top of the 32-bit range must not wrap into the file.
        {"offset 0x7FFFFFFF", WithNewHeader(0x7FFFFFFF, 200), true, TKV::etDOS},
        {"offset 0xFFFFFFFE", WithNewHeader(0xFFFFFFFE, 200), true, TKV::etDOS},
        {"offset 0xFFFFFFFF", WithNewHeader(0xFFFFFFFF, 200), true, TKV::etDOS},
        {"offset size - 1", WithNewHeader(199, 200), true, TKV::etDOS},
        {"NE flag byte past the end", [] { QByteArray b = pebuilder::Signed("NE", 0x80); b.resize(0x40 + 13); return b; }(), true, TKV::etDOS},
        {"script", "#!/bin/sh\necho hi\n", true, TKV::etScript},
        {"ELF header only", QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(9, '\0') + QByteArray("\x02\x00", 2) + QByteArray(46, '\0'), true, TKV::etELF},
        {"ELF cut short", QByteArray("\x7F" "ELF\x02\x01\x01", 7), true, TKV::etUnknown},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = WriteFile(dir, QStringLiteral("f.bin"), row.bytes);
        // With detect false, libraries are reported as the matching program type, as the "not
        // detected" rows show.
        EXPECT_EQ(TKV::GetExecutableType(path, row.detect), row.expected);
    }
    // A missing file gives etNotFound, which differs from etUnknown for unreadable content.
    EXPECT_EQ(TKV::GetExecutableType(dir.filePath(QStringLiteral("missing.exe")), true), TKV::etNotFound);
}

TEST(ExecutableType, ElfFilesOfTheSystem)
{
    // The paths are those of a 64-bit Linux system; the libraries are only checked when present.
    EXPECT_EQ(TKV::GetExecutableType(QStringLiteral("/bin/ls"), true), TKV::etELF);
    const QString libc = QStringLiteral("/lib/x86_64-linux-gnu/libc.so.6");
    if (QFile::exists(libc)) {
        // libc is also runnable: it names an interpreter, so it counts as a program.
        const auto type = TKV::GetExecutableType(libc, true);
        EXPECT_TRUE(type == TKV::etELF || type == TKV::etELFLib);
    }
    const QString libz = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
    if (QFile::exists(libz)) {
        EXPECT_EQ(TKV::GetExecutableType(libz, true), TKV::etELFLib);
        // libz counts as a library only when detection is on.
        EXPECT_EQ(TKV::GetExecutableType(libz, false), TKV::etELF);
    }
}

TEST(ConsoleApplication, Table)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // For PE images, subsystem 3 is a console program and 2 is not. Scripts and desktop entries
    // with Terminal=true count as console; plain text does not.
    EXPECT_TRUE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("c.exe"), pebuilder::Pe(0x0102, 3))));
    EXPECT_FALSE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("g.exe"), pebuilder::Pe(0x0102, 2))));
    EXPECT_TRUE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("s.sh"), "#!/bin/sh\n")));
    EXPECT_TRUE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("t.desktop"), "[Desktop Entry]\nTerminal=true\n")));
    EXPECT_FALSE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("u.desktop"), "[Desktop Entry]\nTerminal=false\n")));
    EXPECT_FALSE(TKV::IsConsoleApplication(WriteFile(dir, QStringLiteral("n.txt"), "plain")));
    EXPECT_TRUE(TKV::IsConsoleApplication(QStringLiteral("/bin/ls")));
    if (QFile::exists(QStringLiteral("/usr/bin/openbox"))) {
        EXPECT_FALSE(TKV::IsConsoleApplication(QStringLiteral("/usr/bin/openbox"))); // links libX11
    }
}

TEST(VersionInfo, PeResourceAndOwnVersion)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray version = pebuilder::VersionResource(
        3, 1, 8, 412,
        {{QStringLiteral("FileDescription"), QStringLiteral(" Werkzeugkasten ")},
         {QStringLiteral("CompanyName"), QStringLiteral("Tessarin")},
         {QStringLiteral("LegalCopyright"), QStringLiteral("© 2020")},
         {QStringLiteral("ProductVersion"), QStringLiteral("3.1.8")}});
    const QString path = WriteFile(dir, QStringLiteral("v.exe"), pebuilder::Pe(0x0102, 2, version));
    struct Row { int kind; const char *expected; };
    // Kind 0 is the file version built from four numbers. Kind 1 returns the description with its
    // spaces trimmed. Kinds 2, 4 and 9 return the other strings. Kinds 3 and 10 have no entry, so
    // they give empty text.
    const Row rows[] = {
        {0, "3.1.8.412"}, {1, "Werkzeugkasten"}, {2, "© 2020"}, {3, ""}, {4, "Tessarin"}, {9, "3.1.8"}, {10, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(TKV::GetVersionInfo(path, row.kind), QString::fromUtf8(row.expected));
    }
    // A PE image without a resource section, and an ELF file, both give empty text.
    EXPECT_EQ(TKV::GetVersionInfo(WriteFile(dir, QStringLiteral("n.exe"), pebuilder::Pe(0x0102, 2)), 0), QString());
    EXPECT_EQ(TKV::GetVersionInfo(QStringLiteral("/bin/ls"), 0), QString());

    // The own program answers with the version compiled in: four numbers.
    const QStringList own = TKV::GetVersionInfo(QCoreApplication::applicationFilePath(), 0).split(QLatin1Char('.'));
    ASSERT_EQ(own.size(), 4);
    EXPECT_EQ(own.first(), QStringLiteral("4"));
}

int main(int argc, char **argv)
{
    // A QCoreApplication must exist for applicationFilePath in the version test.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
