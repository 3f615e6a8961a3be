// The desktop's applications as commands: desktop entries in temporary data folders, read as the
// menus would show them, and the commands proposed for them.

#include <commands/applicationcommands.h>
#include <commands/commandlist.h>
#include <korvel/desktopentry.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace ziven;
using korvel::desktopentry::ReadApplications;
using korvel::desktopentry::TApplication;

namespace {

// Fixture with two temporary application folders. Targets always lists FFirst before FSecond, so a
// file in FFirst hides the file with the same id in FSecond.
class ApplicationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFirst = FDir.filePath(QStringLiteral("home/applications"));
        FSecond = FDir.filePath(QStringLiteral("system/applications"));
        QDir().mkpath(FFirst);
        QDir().mkpath(FSecond);
        // TERMINAL is cleared before each test so that terminal entries expect the
        // x-terminal-emulator fallback, and the kitty value set by EntriesAsTheMenusShowThem does
        // not carry over.
        qunsetenv("TERMINAL");
    }
    static void Write(const QString &fileName, const QByteArray &text)
    {
        // Parent folders are created first so that names such as "sub/dir.desktop" can be written.
        QDir().mkpath(QFileInfo(fileName).absolutePath());
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    static QByteArray Entry(const QByteArray &name, const QByteArray &exec, const QByteArray &more = {})
    {
        // Builds a minimal entry. The extra keys in more are appended after the Exec line, so they
        // land in the same [Desktop Entry] group; for example Entry("A", "a") gives "[Desktop
        // Entry]\nType=Application\nName=A\nExec=a\n".
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
    }
    /// Name -> target of every application read.
    QMap<QString, QString> Targets() const
    {
        // Reads with GNOME as the current desktop, so OnlyShowIn=GNOME entries appear and
        // NotShowIn=GNOME entries do not. Keyed by Name, so two applications with one name would
        // collapse into one map entry.
        QMap<QString, QString> targets;
        for (const TApplication &app : ReadApplications({FFirst, FSecond}, {QStringLiteral("GNOME")}))
            targets.insert(app.Name, ApplicationTarget(app));
        return targets;
    }

    QTemporaryDir FDir;
    QString FFirst;
    QString FSecond;
};

TEST_F(ApplicationsTest, EntriesAsTheMenusShowThem)
{
    const QString first = FFirst + u'/';
    const QString second = FSecond + u'/';
    // The expectations take the Name[de] and Comment[de] values and ignore the Name and Exec of
    // the [Desktop Action new] group.
    Write(first + "calc.desktop", "# Kommentar\n[Desktop Entry]\nType=Application\nName=Calculator\n"
                                  "Name[de]=Taschenrechner\nComment=Calculate\nComment[de]=Rechnen\n"
                                  "Exec=gnome-calculator\nIcon=calc\n[Desktop Action new]\nName=Neu\nExec=other\n");
    // Same id as the first folder's calc.desktop, so "Verdeckt" is not in the expected map.
    Write(second + "calc.desktop", Entry("Verdeckt", "shadowed"));
    // Hidden=true in the first folder removes the id altogether, so the second folder's
    // gone.desktop does not show either.
    Write(first + "gone.desktop", Entry("Gelöscht", "gone", "Hidden=true\n"));
    Write(second + "gone.desktop", Entry("Auch verdeckt", "gone"));
    Write(first + "nodisplay.desktop", Entry("Unsichtbar", "nodisplay", "NoDisplay=true\n"));
    Write(first + "kde.desktop", Entry("Nur KDE", "kde", "OnlyShowIn=KDE;\n"));
    Write(first + "notgnome.desktop", Entry("Nicht GNOME", "notgnome", "NotShowIn=GNOME;XFCE;\n"));
    Write(first + "gnome.desktop", Entry("Nur GNOME", "gnomeonly", "OnlyShowIn=GNOME;\n"));
    // A TryExec that cannot be found drops the entry, while TryExec=sh on the next line keeps
    // "Shell".
    Write(first + "tryexec.desktop", Entry("Fehlt", "missing", "TryExec=/nonexistent/missing\n"));
    Write(first + "tryexec-sh.desktop", Entry("Shell", "sh -c true", "TryExec=sh\n"));
    Write(first + "viewer.desktop", Entry("Bilder", "eog %U"));
    // Expected result: %% becomes %, %f becomes {1}, %i, %c and %k vanish, and %u inside --file=%u
    // leaves just "--file=".
    Write(first + "quoted.desktop",
          Entry("Zitiert", "\"/opt/my app/run\" --name \"two words\" --size=100%% %f %i %c %k --file=%u"));
    // Terminal=true is wrapped as "x-terminal-emulator" -e htop while TERMINAL is unset.
    Write(first + "term.desktop", Entry("Prozesse", "htop", "Terminal=true\n"));
    Write(first + "sub/dir.desktop", Entry("Unterordner", "sub-dir"));
    // An unterminated quote in Exec leaves the entry out of the expected map, as do the missing
    // Exec, the Link type, the junk bytes and the 5 MB entry below.
    Write(first + "unterminated.desktop", Entry("Offen", "\"abc --x"));
    Write(first + "noexec.desktop", "[Desktop Entry]\nType=Application\nName=Ohne Exec\n");
    Write(first + "link.desktop", "[Desktop Entry]\nType=Link\nName=Verweis\nURL=https://x.de\n");
    // The length 24 is given explicitly because the literal starts with a NUL byte.
    Write(first + "junk.desktop", QByteArray("\0\xff\xfe[Desktop Entry\nName=\x01", 24));
    Write(first + "huge.desktop", Entry("Riesig", "huge", QByteArray(5 * 1024 * 1024, '#')));
    Write(first + "quote-in-arg.desktop", Entry("Anführung", "echo \"a\\\\\"b\""));
    // Without the .desktop ending the file is not read as an application.
    Write(first + "notes.txt", Entry("Keine Endung", "txt"));
    // A loop of folder links is not followed.
    QFile::link(FFirst, first + "loop");

    // Reaching this comparison also shows that the folder link loop created just above did not
    // make the reading run forever. Program names come back quoted and file codes as {1}. The
    // quoted argument in "Anführung" yields an application with an empty target.
    const QMap<QString, QString> expected = {
        {QStringLiteral("Taschenrechner"), QStringLiteral("\"gnome-calculator\"")},
        {QStringLiteral("Nur GNOME"), QStringLiteral("\"gnomeonly\"")},
        {QStringLiteral("Shell"), QStringLiteral("\"sh\" -c true")},
        {QStringLiteral("Bilder"), QStringLiteral("\"eog\" {1}")},
        {QStringLiteral("Zitiert"), QStringLiteral("\"/opt/my app/run\" --name \"two words\" --size=100% {1} --file=")},
        {QStringLiteral("Prozesse"), QStringLiteral("\"x-terminal-emulator\" -e htop")},
        {QStringLiteral("Unterordner"), QStringLiteral("\"sub-dir\"")},
        {QStringLiteral("Anführung"), QString()},
    };
    EXPECT_EQ(Targets(), expected);

    const QList<TApplication> apps = ReadApplications({FFirst, FSecond}, {QStringLiteral("GNOME")});
    const auto calc = std::find_if(apps.begin(), apps.end(), [](const TApplication &a) { return a.Icon == u"calc"; });
    ASSERT_NE(calc, apps.end());
    EXPECT_EQ(calc->Comment, QStringLiteral("Rechnen"));
    EXPECT_EQ(calc->Id, QStringLiteral("calc.desktop"));
    const auto sub = std::find_if(apps.begin(), apps.end(), [](const TApplication &a) { return a.Name == u"Unterordner"; });
    ASSERT_NE(sub, apps.end());
    EXPECT_EQ(sub->Id, QStringLiteral("sub-dir.desktop"));

    // Set after reading: ApplicationTarget consults TERMINAL when it is called, so kitty replaces
    // the fallback.
    qputenv("TERMINAL", "kitty");
    const auto term = std::find_if(apps.begin(), apps.end(), [](const TApplication &a) { return a.Terminal; });
    ASSERT_NE(term, apps.end());
    EXPECT_EQ(ApplicationTarget(*term), QStringLiteral("\"kitty\" -e htop"));
}

TEST_F(ApplicationsTest, ASecondReadComesFromTheCacheUntilAFolderChanges)
{
    Write(FFirst + "/a.desktop", Entry("A", "a"));
    EXPECT_EQ(Targets().size(), 1);
    // Changed in place, the folder keeps its time: the cached list stays.
    Write(FFirst + "/a.desktop", Entry("A2", "a"));
    EXPECT_EQ(Targets().keys(), QStringList{QStringLiteral("A")});
    // The pause lets the folder time set by adding b.desktop differ from the cached one.
    QThread::msleep(20);
    Write(FSecond + "/b.desktop", Entry("B", "b"));
    // Once any folder changes, the whole list is reread, which picks up the earlier A2 as well.
    EXPECT_EQ(Targets().keys(), (QStringList{QStringLiteral("A2"), QStringLiteral("B")}));
}

TEST(ApplicationCommandsTest, ShortCutsAreUniqueAndShort)
{
    TCommandList commands;
    TCommandItem existing;
    // "taschenr" is the eight-character proposal for "Taschenrechner", so taking it forces
    // "taschen2": the name is cut to leave room for the digit and stays within 8.
    existing.ShortCut = QStringLiteral("taschenr");
    existing.Execute = QStringLiteral("\"galculator\"");
    commands.Add(existing);
    const struct
    {
        const char *name;
        const char *proposal;
    } cases[] = {
        {"Taschenrechner", "taschen2"},
        {"GIMP 2.10", "gimp210"},
        {"Über-Programm", "überprog"},
        {"+++", "app"},
    };
    // Expected behaviour: lower case, spaces and punctuation dropped ("GIMP 2.10" becomes
    // "gimp210"), umlauts kept, a cut at 8 characters, and "app" when no letter or digit remains.
    for (const auto &c : cases)
        EXPECT_EQ(ProposeShortCut(QString::fromUtf8(c.name), commands, 8), QString::fromUtf8(c.proposal)) << c.name;

    TApplication editor;
    editor.Name = QStringLiteral("Editor");
    editor.Comment = QStringLiteral("Texte bearbeiten");
    editor.Argv = {QStringLiteral("gedit"), QStringLiteral("{1}")};
    TApplication other = editor;
    other.Comment.clear();
    other.Argv = {QStringLiteral("mousepad")};
    TApplication known;
    known.Name = QStringLiteral("Galculator");
    known.Argv = {QStringLiteral("galculator")};
    // known shares nothing with the existing command except its target, galculator matching
    // "\"galculator\"", and it is the one left out.
    const QList<TApplication> fresh = NewApplications({editor, other, known}, commands);
    ASSERT_EQ(fresh.size(), 2);
    // Both fresh applications are named Editor, so the second gets editor2. The shortcuts come
    // back in the order they were added.
    EXPECT_EQ(AddApplicationCommands(fresh, commands, 8), (QStringList{QStringLiteral("editor"), QStringLiteral("editor2")}));
    ASSERT_EQ(commands.Count(), 3);
    EXPECT_EQ(commands[commands.FindByShortCut(QStringLiteral("editor"))].Description,
              QStringLiteral("Editor – Texte bearbeiten"));
    EXPECT_EQ(commands[commands.FindByShortCut(QStringLiteral("editor"))].Execute, QStringLiteral("\"gedit\" {1}"));
    EXPECT_EQ(commands[commands.FindByShortCut(QStringLiteral("editor2"))].Description, QStringLiteral("Editor"));
}

} // namespace
