// The program-data backup: format, round trip, older backups, and damaged or hostile files.

#include <app/programdatabackup.h>

#include "../support/savefaults.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <zlib.h>

using namespace ziven;
using ziventest::FolderEntries;

namespace {

// Builds a zlib stream at compression level 9, whose header is 0x78 0xDA, the same header the
// round-trip test expects from real backups, so hand-made sections look like ones the backup
// writes. A failed compression is only reported with EXPECT_EQ, because ASSERT cannot be used in a
// function that returns a value.
QByteArray Deflate(const QByteArray &bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), '\0');
    EXPECT_EQ(compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(bytes.constData()),
                        uLong(bytes.size()), 9),
              Z_OK);
    // compress2 replaced size with the real stream length, so this trims the spare room that
    // compressBound reserved.
    out.resize(qsizetype(size));
    return out;
}

// Encodes an 8-byte little-endian signed length, the prefix every section carries. Negative or
// huge values can be encoded too, which the hostile cases rely on.
QByteArray Length(qint64 length)
{
    QByteArray raw(8, '\0');
    qToLittleEndian(length, raw.data());
    return raw;
}

// A section is its 8-byte length followed by that many bytes of zlib stream. A backup is three
// magic letters followed by sections.
QByteArray Section(const QByteArray &compressed)
{
    return Length(compressed.size()) + compressed;
}

// The sample contents are full of umlauts, CR LF, a leading comment and a byte-order mark, so a
// restore must reproduce them byte for byte and the content sniffing must see past them.
const QByteArray SettingsXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<settings><version>4.0</version>"
                               "<skin name=\"Äther\"/></settings>\r\n";
const QByteArray CommandsXml = "<?xml version=\"1.0\"?>\n<!-- Befehle -->\n<commands><command shortcut=\"grüß\"/></commands>";
const QByteArray ToDoXml = "\xEF\xBB\xBF<?xml version=\"1.0\"?><items><item>Brötchen holen</item></items>";
const QByteArray SmartPadText = "Notizen über Öfen\r\nzweite Zeile";

class BackupTest : public ::testing::Test
{
protected:
    // Creates two folders so the to-do list lies apart from the three data files, which lets a
    // fault block one folder alone.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        QDir(FDir.path()).mkpath(QStringLiteral("data"));
        QDir(FDir.path()).mkpath(QStringLiteral("docs"));
        // A fault's child may run as another user (see savefaults.h): it must reach every file.
        const auto all = QFileDevice::Permissions(0x7777);
        QFile::setPermissions(FDir.path(), all);
        QFile::setPermissions(FDir.filePath(QStringLiteral("data")), all);
        QFile::setPermissions(FDir.filePath(QStringLiteral("docs")), all);
        // FFiles and FContents share one order: settings, commands, SmartPad text, to-do list.
        // Every test indexes them by that position.
        FFiles = {Data(QStringLiteral("ziven.cfg")), Data(QStringLiteral("ziven.xml")), Data(QStringLiteral("ziven.txt")),
                  FDir.filePath(QStringLiteral("docs/todo.xml"))};
        FContents = {SettingsXml, CommandsXml, SmartPadText, ToDoXml};
        for (int i = 0; i < 4; ++i)
            Write(FFiles[i], FContents[i]);
    }
    QString Data(const QString &name) const { return FDir.filePath(QStringLiteral("data/") + name); }
    // Grants read and write to others as well as the owner, so a fault's child running as another
    // user can replace the file.
    static void Write(const QString &file, const QByteArray &bytes)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther | QFileDevice::WriteOther);
    }
    // Returns a marker for an unreadable or missing file, so a missing file never compares equal
    // to an empty one.
    static QByteArray Read(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QList<QByteArray> Current() const
    {
        QList<QByteArray> list;
        for (const QString &file : FFiles)
            list << Read(file);
        return list;
    }
    QString Target() const { return FDir.filePath(QStringLiteral("sicherung.zvb")); }
    // Writes bytes as a backup file and restores it.
    bool RestoreBytes(const QByteArray &bytes, qint64 cap = TProgramDataBackup::DefaultCap)
    {
        Write(Target(), bytes);
        TProgramDataBackup backup(FFiles, cap);
        return backup.Restore(Target());
    }
    // Lists both folders so that a leftover temporary file, or a file that vanished, changes the
    // result.
    QStringList Entries() const
    {
        return FolderEntries(FDir.filePath(QStringLiteral("data"))) + FolderEntries(FDir.filePath(QStringLiteral("docs")));
    }

    QTemporaryDir FDir;
    QStringList FFiles;
    QList<QByteArray> FContents;
};

TEST_F(BackupTest, RoundTripIsByteIdenticalAndReadableByAnIndependentInflater)
{
    // Makes the SmartPad file larger than 5 MiB, so its section is large.
    QByteArray big;
    for (int i = 0; big.size() < 5 * 1024 * 1024; ++i)
        big += "Zeile " + QByteArray::number(i) + " mit Umlauten äöü und CR LF\r\n";
    FContents[2] = big;
    Write(FFiles[2], big);
    TProgramDataBackup backup(FFiles);
    ASSERT_TRUE(backup.Backup(Target())) << backup.Error().toStdString();

    const QByteArray file = Read(Target());
    ASSERT_TRUE(file.startsWith("ZVB"));
    qint64 pos = 3;
    // Walks the four sections by their length prefixes. Each must be non-empty and start with the
    // level-9 zlib header.
    for (int i = 0; i < 4; ++i) {
        const qint64 length = qFromLittleEndian<qint64>(file.constData() + pos);
        ASSERT_GT(length, 0);
        EXPECT_EQ(uchar(file[pos + 8]), 0x78);
        EXPECT_EQ(uchar(file[pos + 9]), 0xDA);
        pos += 8 + length;
    }
    // The walk must land exactly on the end of the file: no trailing bytes and no fifth section.
    EXPECT_EQ(pos, file.size());

    // Python's zlib reads each section back to the original bytes.
    QProcess python;
    // Python's zlib is a separate inflater. It prints one MD5 per section, which must match the
    // MD5s of FContents in file order.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys,zlib,struct,hashlib\n"
                                 "d=open(sys.argv[1],'rb').read();p=3\n"
                                 "while p<len(d):\n"
                                 " n=struct.unpack('<q',d[p:p+8])[0];p+=8\n"
                                 " print(hashlib.md5(zlib.decompress(d[p:p+n])).hexdigest());p+=n\n"),
                  Target()});
    ASSERT_TRUE(python.waitForFinished(60000));
    QStringList expected;
    for (const QByteArray &content : std::as_const(FContents))
        expected << QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), expected);

    for (const QString &f : std::as_const(FFiles))
        Write(f, "geändert");
    // Every file now holds other text, so equality below proves that each one was rewritten.
    ASSERT_TRUE(backup.Restore(Target())) << backup.Error().toStdString();
    EXPECT_EQ(Current(), FContents);
    // Only the four data files remain, so no temporary files were left behind.
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("ziven.cfg"), QStringLiteral("ziven.txt"),
                                      QStringLiteral("ziven.xml"), QStringLiteral("todo.xml")}));
}

TEST_F(BackupTest, MissingFileGetsAnEmptySectionAndRestoresEmpty)
{
    // With the SmartPad file gone, the backup must still write four sections.
    QFile::remove(FFiles[2]);
    TProgramDataBackup backup(FFiles);
    ASSERT_TRUE(backup.Backup(Target()));
    const QByteArray file = Read(Target());
    int sections = 0;
    for (qint64 pos = 3; pos < file.size(); ++sections)
        pos += 8 + qFromLittleEndian<qint64>(file.constData() + pos);
    EXPECT_EQ(sections, 4);

    Write(FFiles[2], "neuer Text");
    Write(FFiles[3], "<items/>");
    ASSERT_TRUE(backup.Restore(Target()));
    // An empty result, not the missing marker, means the restore created the file with no content.
    // The to-do file shows the other sections were still applied.
    EXPECT_EQ(Read(FFiles[2]), QByteArray());
    EXPECT_EQ(Read(FFiles[3]), ToDoXml);
}

TEST_F(BackupTest, LowerCaseMagicIsAccepted)
{
    // Lower-case magic restores just like upper case, and HasMagic reports it too.
    ASSERT_TRUE(RestoreBytes("zvb" + Section(Deflate("A")) + Section(Deflate("<commands/>")) + Section(Deflate("C"))
                             + Section(Deflate("<items/>"))));
    EXPECT_EQ(Current(), QList<QByteArray>({"A", "<commands/>", "C", "<items/>"}));
    EXPECT_TRUE(TProgramDataBackup::HasMagic(Target()));
}

TEST_F(BackupTest, OlderBackupsWithFewerSectionsAreAssignedByContent)
{
    // Written while the SmartPad file was missing: settings, commands, to-do list.
    ASSERT_TRUE(RestoreBytes("ZVB" + Section(Deflate("<settings><a/></settings>")) + Section(Deflate(CommandsXml))
                             + Section(Deflate("<?xml version=\"1.0\"?><items/>"))));
    EXPECT_EQ(Current(), QList<QByteArray>({"<settings><a/></settings>", CommandsXml, SmartPadText,
                                            "<?xml version=\"1.0\"?><items/>"}));

    // Only the SmartPad text and the to-do list.
    ASSERT_TRUE(RestoreBytes("ZVB" + Section(Deflate("Text")) + Section(Deflate(ToDoXml))));
    EXPECT_EQ(Read(FFiles[2]), QByteArray("Text"));
    EXPECT_EQ(Read(FFiles[3]), ToDoXml);

    // "ZVB" alone: nothing to restore, nothing changed.
    const QList<QByteArray> before = Current();
    // A backup with no sections counts as a success and writes nothing.
    ASSERT_TRUE(RestoreBytes("ZVB"));
    EXPECT_EQ(Current(), before);
}

TEST_F(BackupTest, DamagedOrHostileBackupsChangeNothing)
{
    const QByteArray s1 = Section(Deflate("<settings/>"));
    const QByteArray s2 = Section(Deflate("<commands/>"));
    QByteArray third = Deflate("Text des SmartPads, lang genug für einen Fehler");
    // Flipping a byte in the middle of the stream corrupts the deflate data.
    third[third.size() / 2] = char(third[third.size() / 2] ^ 0x55);
    QByteArray badSum = Deflate("Text");
    // Flipping a bit in the last byte damages the Adler-32 trailer, so the data inflates but the
    // checksum fails.
    badSum[badSum.size() - 1] = char(badSum[badSum.size() - 1] ^ 1);
    const QByteArray s4 = Section(Deflate("<items/>"));
    const QByteArray good = "ZVB" + s1 + s2 + Section(Deflate("Text")) + s4;
    const QByteArray stream4 = Deflate("<items/>");
    const struct
    {
        const char *Name;
        QByteArray Bytes;
        // Every case uses the default cap unless it names its own.
        qint64 Cap = TProgramDataBackup::DefaultCap;
    } cases[] = {
        {"too short", "ZV"},
        {"wrong magic", "ZIP" + good.mid(3)},
        {"length past the end", "ZVB" + Length(1000) + Deflate("x")},
        {"length 2^62", "ZVB" + Length(qint64(1) << 62) + Deflate("x")},
        {"negative length", "ZVB" + Length(-5) + Deflate("x")},
        {"zero length", "ZVB" + Length(0) + s1},
        {"length cut short", "ZVB" + s1 + QByteArray("\x05\x00\x00", 3)},
        {"damaged data in the third section", "ZVB" + s1 + s2 + Section(third) + s4},
        {"bad checksum", "ZVB" + s1 + s2 + Section(badSum) + s4},
        {"cut in the fourth section", good.left(good.size() - 3)},
        {"stream ends before its length", "ZVB" + s1 + s2 + Section(Deflate("Text") + "xx") + s4},
        {"stream runs past its length", "ZVB" + s1 + s2 + Section(Deflate("Text")) + Length(stream4.size() - 2) + stream4},
        {"bytes after the fourth section", good + "!"},
        {"a fifth section", good + s4},
        {"a section over the cap", "ZVB" + s1 + s2 + Section(Deflate(QByteArray(5000, 'a'))) + s4, 4096},
        {"two sections for the command file", "ZVB" + s2 + s2},
        {"raw deflate without zlib header", "ZVB" + Section(QByteArray::fromHex("cb48cdc9c90700"))},
    };
    const QList<QByteArray> before = Current();
    const QStringList entries = Entries();
    // Each case must fail, leave every file's content as it was, and leave no stray entries in
    // either folder.
    for (const auto &c : cases) {
        EXPECT_FALSE(RestoreBytes(c.Bytes, c.Cap)) << c.Name;
        EXPECT_EQ(Current(), before) << c.Name;
        EXPECT_EQ(Entries(), entries) << c.Name;
    }
    // Proves the cases fail through their own flaw, not through the common base they share.
    EXPECT_TRUE(RestoreBytes(good)); // the table's base is sound
}

TEST_F(BackupTest, UnwritableTargetReplacesNothing)
{
    TProgramDataBackup backup(FFiles);
    // The backup holds the original contents, and the files are then changed to "neu".
    ASSERT_TRUE(backup.Backup(Target()));
    for (const QString &f : std::as_const(FFiles))
        Write(f, "neu");
    const QList<QByteArray> before = Current();
    // The data folder takes its three files, the to-do folder refuses the last: none changes.
    EXPECT_FALSE(ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, FDir.filePath(QStringLiteral("docs")), 0,
                                           [&] { return TProgramDataBackup(FFiles).Restore(Target()); }));
    EXPECT_EQ(Current(), before);
    EXPECT_EQ(Entries(), QStringList({QStringLiteral("ziven.cfg"), QStringLiteral("ziven.txt"),
                                      QStringLiteral("ziven.xml"), QStringLiteral("todo.xml")}));
    // The same child succeeds once the fault lies elsewhere: the folder was the only obstacle.
    QDir(FDir.path()).mkpath(QStringLiteral("other"));
    // With the fault moved to an unrelated folder, the same restore succeeds and brings back the
    // original contents.
    EXPECT_TRUE(ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, FDir.filePath(QStringLiteral("other")), 0,
                                          [&] { return TProgramDataBackup(FFiles).Restore(Target()); }));
    EXPECT_EQ(Current(), FContents);
}

TEST_F(BackupTest, FailedBackupKeepsAnEarlierOne)
{
    // Stands in as an earlier backup that no failed attempt may damage.
    Write(Target(), "frühere Sicherung");
    const QStringList targetEntries = FolderEntries(FDir.path());
    struct TFault
    {
        const char *Name;
        std::function<bool()> Run;
    };
    const TFault faults[] = {
        {"folder not writable",
         [&] { return ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, FDir.path(), 0,
                                                [&] { return TProgramDataBackup(FFiles).Backup(Target()); }); }},
        {"file size limit",
         [&] { return ziventest::SaveUnderFault(ziventest::sfFileSizeLimit, FDir.path(), 40,
                                                [&] { return TProgramDataBackup(FFiles).Backup(Target()); }); }},
        {"data file over the cap", [&] { return TProgramDataBackup(FFiles, 10).Backup(Target()); }},
        {"data file is a folder",
         [&] {
             QStringList files = FFiles;
             // A folder in place of the SmartPad file must fail the backup and leave an error
             // message.
             files[2] = FDir.filePath(QStringLiteral("docs"));
             TProgramDataBackup backup(files);
             const bool ok = backup.Backup(Target());
             EXPECT_FALSE(backup.Error().isEmpty());
             return ok;
         }},
    };
    // After each fault the earlier backup is unchanged and the target folder holds no new or
    // temporary entries.
    for (const TFault &fault : faults) {
        EXPECT_FALSE(fault.Run()) << fault.Name;
        EXPECT_EQ(Read(Target()), QByteArray("frühere Sicherung")) << fault.Name;
        EXPECT_EQ(FolderEntries(FDir.path()), targetEntries) << fault.Name;
    }
    // With the data folder read-only, a backup to a new target still succeeds, since it only needs
    // to write the target's folder.
    EXPECT_TRUE(ziventest::SaveUnderFault(ziventest::sfFolderReadOnly, FDir.filePath(QStringLiteral("data")), 0,
                                          [&] { return TProgramDataBackup(FFiles).Backup(Target() + u'2'); }));
}

TEST(BackupContentTest, SectionOfContent)
{
    // Each head of content is paired with the section it must be assigned to.
    const struct
    {
        QByteArray Head;
        TProgramDataBackup::TSection Section;
    } cases[] = {
        {"<settings/>", TProgramDataBackup::bsSettings},
        {"\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<!-- x > y -->\n<!DOCTYPE a>\n<Commands a=\"1\">", TProgramDataBackup::bsCommands},
        {"  <items>", TProgramDataBackup::bsToDo},
        {"<itemsx/>", TProgramDataBackup::bsSmartPad},
        {"Text <settings/>", TProgramDataBackup::bsSmartPad},
        {"<?xml unterminated", TProgramDataBackup::bsSmartPad},
        {"", TProgramDataBackup::bsSmartPad},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TProgramDataBackup::SectionOfContent(c.Head), c.Section) << c.Head.constData();
}

} // namespace
