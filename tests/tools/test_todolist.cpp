/*
 * Tests TZVToDoList's round trip through its XML file, the element layout Save writes, and how
 * Load treats broken or missing data and files. They also cover the order Sort produces and the
 * open-count text. The fixture points each list at a file in a Ziven subfolder of a fresh
 * temporary folder. That subfolder does not exist beforehand, so a successful Save must create it.
 * Entry builds items directly with a chosen time stamp, so the tests control identity and ordering
 * without the clock.
 */
#include <tools/todo/todolist.h>

#include <korvel/formatsettings.h>
#include <korvel/kvstrings.h>
#include <korvel/xmldocument.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ziven;

namespace {

class ToDoListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // German format makes numbers use a decimal comma, which the layout test expects in the id
        // attribute.
        korvel::SetLanguageFormat(korvel::lfGerman);
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("Ziven/ziven.tdl"));
    }
    // TimeStamp counts days as a double, so 46006.5 is noon of a day and one second is 1/86400.
    TZVToDoItem Entry(const QString &text, TZVToDoPriority priority, double stamp, bool done = false)
    {
        TZVToDoItem item;
        item.Text = text;
        item.Priority = priority;
        item.TimeStamp = stamp;
        item.Done = done;
        return item;
    }
    QTemporaryDir FDir;
    QString FFile;
};

TEST_F(ToDoListTest, SaveAndLoadKeepEveryEntryAndField)
{
    TZVToDoList list(FFile);
    // The first text holds a # that splits title from project; the third has surrounding blanks
    // and is expected back trimmed.
    list.Items() = {Entry(QStringLiteral("Einkaufen#Haus"), HighPriority, 46006.5, true),
                    Entry(QStringLiteral("Äpfel, Öl und Grüße\nzweite Zeile"), LowPriority, 46006.25),
                    Entry(QStringLiteral("  Rand  "), NormalPriority, 0)};
    ASSERT_TRUE(list.Save());

    TZVToDoList loaded(FFile);
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.Count(), 3);
    EXPECT_EQ(loaded.Item(0).Text, QStringLiteral("Einkaufen#Haus"));
    EXPECT_EQ(loaded.Item(0).Title(), QStringLiteral("Einkaufen"));
    EXPECT_EQ(loaded.Item(0).Project(), QStringLiteral("Haus"));
    EXPECT_TRUE(loaded.Item(0).Done);
    EXPECT_EQ(loaded.Item(0).Priority, HighPriority);
    EXPECT_DOUBLE_EQ(loaded.Item(0).TimeStamp, 46006.5);
    EXPECT_EQ(loaded.Item(1).Text, QStringLiteral("Äpfel, Öl und Grüße\nzweite Zeile"));
    EXPECT_EQ(loaded.Item(1).Project(), QString());
    EXPECT_EQ(loaded.Item(2).Text, QStringLiteral("Rand"));
    EXPECT_EQ(loaded.DoneCount(), 1);
    EXPECT_EQ(loaded.OpenCount(), 2);
}

// Each item gets exactly three attributes, in the order id, Done, Priority. The id is the stamp
// with a decimal comma, Done is False or True, and NormalPriority is written as 1. The element
// content is the UTF-8 text in Base64.
TEST_F(ToDoListTest, FileLayoutIdWithGermanCommaAttributeOrderAndBase64)
{
    TZVToDoList list(FFile);
    list.Items() = {Entry(QStringLiteral("Grüße"), NormalPriority, 46006.5)};
    ASSERT_TRUE(list.Save());
    korvel::TKVXmlDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(FFile));
    korvel::TKVXmlElement *item = doc.Find(QStringLiteral("/items/item"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->Attributes().Count(), 3);
    EXPECT_EQ(item->Attributes()[0]->Name(), QStringLiteral("id"));
    EXPECT_EQ(item->Attributes()[0]->Value(), QStringLiteral("46006,5"));
    EXPECT_EQ(item->Attributes()[1]->Name(), QStringLiteral("Done"));
    EXPECT_EQ(item->Attributes()[1]->Value(), QStringLiteral("False"));
    EXPECT_EQ(item->Attributes()[2]->Name(), QStringLiteral("Priority"));
    EXPECT_EQ(item->Attributes()[2]->Value(), QStringLiteral("1"));
    EXPECT_EQ(item->Content(), QString::fromLatin1(QStringLiteral("Grüße").toUtf8().toBase64()));
}

// M9: entries stamped within one clock tick (priority buttons on a selection, several adds)
// must not merge into one element.
TEST_F(ToDoListTest, M9_EqualTimeStampsStaySeparateEntries)
{
    TZVToDoList list(FFile);
    // The first text holds quotes, a bracket and XML special characters, which must survive the
    // round trip unchanged.
    list.Items() = {Entry(QStringLiteral(R"(eins "a]b" <&>)"), LowPriority, 46006.1), Entry(QStringLiteral("zwei"), LowPriority, 46006.2),
                    Entry(QStringLiteral("drei"), LowPriority, 46006.3)};
    // All three get one current stamp, as a priority change on a selection would give them, and
    // five AddItem calls in a row may stamp further entries alike. The reload must still return
    // all eight in their original order.
    const double now = korvel::DateTimeFromQDateTime(QDateTime::currentDateTime());
    for (TZVToDoItem &item : list.Items()) { // the priority buttons on a three-row selection
        item.Priority = HighPriority;
        item.TimeStamp = now;
    }
    for (int i = 0; i < 5; ++i) // five entries added in one go
        ASSERT_TRUE(list.AddItem(QStringLiteral("neu %1").arg(i), NormalPriority));
    ASSERT_TRUE(list.Save());

    TZVToDoList loaded(FFile);
    ASSERT_TRUE(loaded.Load());
    ASSERT_EQ(loaded.Count(), 8);
    QStringList texts;
    for (const TZVToDoItem &item : loaded.Items())
        texts.append(item.Text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral(R"(eins "a]b" <&>)"), QStringLiteral("zwei"), QStringLiteral("drei"),
                                  QStringLiteral("neu 0"), QStringLiteral("neu 1"), QStringLiteral("neu 2"),
                                  QStringLiteral("neu 3"), QStringLiteral("neu 4")}));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(loaded.Item(i).Priority, HighPriority);
}

// The first element has an id but no Done or Priority, so it loads as not done and LowPriority.
// The second has no id and is skipped. The third's id kaputt does not parse, so it is kept with
// TimeStamp 0 and its Done=True.
TEST_F(ToDoListTest, LoadSkipsElementsWithoutIdAndReadsMissingAttributesAsDefaults)
{
    QFile file(FFile);
    // The folder is made by hand because no Save runs before this Load.
    QDir().mkpath(QFileInfo(FFile).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<items>\n"
               "  <item id=\"45000,25\">" + QByteArray("ohne").toBase64() + "</item>\n"
               "  <item Done=\"True\">" + QByteArray("keine id").toBase64() + "</item>\n"
               "  <item id=\"kaputt\" Done=\"True\" Priority=\"2\">" + QByteArray("x").toBase64() + "</item>\n"
               "</items>\n");
    file.close();
    TZVToDoList list(FFile);
    ASSERT_TRUE(list.Load());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_DOUBLE_EQ(list.Item(0).TimeStamp, 45000.25);
    EXPECT_FALSE(list.Item(0).Done);
    EXPECT_EQ(list.Item(0).Priority, LowPriority);
    EXPECT_EQ(list.Item(1).TimeStamp, 0);
    EXPECT_TRUE(list.Item(1).Done);
}

// No file exists at FFile yet: Load returns false and keeps the entry already in memory instead of
// clearing it.
TEST_F(ToDoListTest, MissingOrEmptyFileLeavesListAsItIs)
{
    TZVToDoList list(FFile);
    list.Items() = {Entry(QStringLiteral("bleibt"), NormalPriority, 1)};
    EXPECT_FALSE(list.Load());
    EXPECT_EQ(list.Count(), 1);
}

// Sort puts open entries before done ones, then High before Normal before Low, then the newest
// stamp first; the two open High entries differ by only two seconds and still sort apart.
TEST_F(ToDoListTest, SortOpenFirstThenPriorityThenNewestToTheSecond)
{
    TZVToDoList list(FFile);
    const double second = 1.0 / 86400;
    list.Items() = {Entry(QStringLiteral("A erledigt"), HighPriority, 46000, true),
                    Entry(QStringLiteral("C alt"), LowPriority, 46000),
                    Entry(QStringLiteral("A alt"), HighPriority, 46000),
                    Entry(QStringLiteral("B"), NormalPriority, 46001),
                    Entry(QStringLiteral("A neu"), HighPriority, 46000 + 2 * second)};
    // Sort returns, for each new position, the entry's old index: A neu was at 4, so the list
    // starts with 4.
    const QList<int> order = list.Sort();
    QStringList texts;
    for (const TZVToDoItem &item : list.Items())
        texts.append(item.Text);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("A neu"), QStringLiteral("A alt"), QStringLiteral("B"),
                                  QStringLiteral("C alt"), QStringLiteral("A erledigt")}));
    EXPECT_EQ(order, (QList<int>{4, 2, 3, 1, 0}));
}

TEST(ToDoText, OpenCountTextSingularPluralAndNone)
{
    // No open entries give an empty string, so no count is shown.
    EXPECT_EQ(ToDoOpenCountText(0), QString());
    EXPECT_EQ(ToDoOpenCountText(1), QStringLiteral("1 Aufgabe unerledigt"));
    EXPECT_EQ(ToDoOpenCountText(2), QStringLiteral("2 Aufgaben unerledigt"));
}

// K24: the file stays in documents + "/Ziven", named after the program.
TEST(ToDoFile, DefaultFileLivesInDocumentsZiven)
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The program name comes from QCoreApplication::applicationName, which main's QCoreApplication
    // gives a value.
    const QString expected = documents + QStringLiteral("/Ziven/") + QCoreApplication::applicationName() + QStringLiteral(".tdl");
    EXPECT_EQ(TZVToDoList::DefaultFileName(), expected);
}

} // namespace

int main(int argc, char **argv)
{
    // Unlike RunToolTests, this main keeps HOME and the standard paths as they are; the
    // default-file test only computes a path and writes nothing there.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
