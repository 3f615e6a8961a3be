// The shared services: creation steps, the start-up channel, the background worker and the
// services that need windows (through the real widget side on the offscreen platform).
#include <app/datamodshared.h>
#include <app/startup.h>
#include <commands/expression.h>
#include <script/api/zvapp.h>
#include <script/api/zvstorage.h>
#include <script/host/scripttypes.h>
#include <script/host/datamodscript.h>
#include <tools/smartpad/smartpadfile.h>
#include <tools/todo/todolist.h>
#include <tools/toolservices.h>
#include <ui/skins/skinmanager.h>
#include <ui/widgets/infobox.h>
#include <ui/widgets/widgetservices.h>

#include <korvel/dialogs/kvdialog.h>

#include <support/lineserver.h>
#include <support/qtenvironment.h>

#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <support/waitfor.h>

using namespace ziven;

using zvtest::WaitFor;

namespace {

// A receiver on the bus that writes down what it hears.
class TBusLog : public QObject, public korvel::IKVObServerClient
{
public:
    struct TEntry
    {
        int Type, Action;
        QString Text;
    };

    // Stores every notification it receives, in order, with its type and action.
    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override
    {
        QString text;
        // dataPtr is read as a QString only for execute-command notifications; all other entries
        // keep an empty text.
        if (typeId == korvel::otApplication && actionId == korvel::oaExecuteCommand && dataPtr)
            text = *reinterpret_cast<const QString *>(dataPtr);
        Entries.push_back({typeId, actionId, text});
    }
    // Counts by action alone, whatever the type.
    int Count(int action) const
    {
        return int(std::count_if(Entries.begin(), Entries.end(), [action](const TEntry &e) { return e.Action == action; }));
    }

    std::vector<TEntry> Entries;
};


// Runs act on the next modal dialog once it is shown.
void OnModal(std::function<void(QWidget *)> act)
{
    // Polls every 20 ms because the dialog opens inside a nested exec the test cannot otherwise
    // reach; it acts on the first visible modal widget, then stops and deletes itself, so one call
    // handles one dialog.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        QWidget *modal = QApplication::activeModalWidget();
        // A modal widget not yet shown is passed over, so act never meets a hidden dialog.
        if (!modal || !modal->isVisible())
            return;
        // Stopped before act runs, so a dialog that act opens is left for a newly armed OnModal,
        // not taken by this timer.
        timer->stop();
        timer->deleteLater();
        act(modal);
    });
    timer->start();
}

class DataModShared : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // Each test its own runtime folder (the single-instance socket) and documents folder.
        const QString run = FDir.filePath(QStringLiteral("run"));
        QDir().mkpath(run);
        // Owner-only permissions, as the XDG base directory rules require of a runtime folder.
        QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", run.toUtf8());
        FDocuments = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // Documents + "/Ziven" is the fallback data folder, wiped so no earlier run's files show
        // up.
        QDir(FDocuments + QStringLiteral("/Ziven")).removeRecursively();
        // The program path lies in the temporary folder and is never created; the settings file
        // name is derived from it.
        FProgram = FDir.filePath(QStringLiteral("bin/ziven"));
    }

    QStringList Args(const QStringList &more = {}) const
    {
        // Each start gets the program path and /standalone, then the test's own arguments.
        return QStringList{FProgram, QStringLiteral("/standalone")} + more;
    }

    QTemporaryDir FDir;
    QString FDocuments;
    QString FProgram;
    TWidgetServices FUI;
};

} // namespace

TEST_F(DataModShared, CreationStepsWithADataFolderOfItsOwn)
{
    const QString data = FDir.filePath(QStringLiteral("daten mit blank"));
    QDir().mkpath(data);
    {
        // Settings saved beforehand in the data folder: hue 64, scaling mode 2 and a lower-case
        // skin name, all to be picked up by the shared object.
        TSettings stored(TSettings::ConfigFileName(data, FProgram), QStringLiteral("4.0.0.1"));
        stored.SkinName = QStringLiteral("air"); // any case
        stored.SkinEnabled = true;
        stored.HueOffset = 64;
        // Mode 2 shows up below as ScaleSize(100) == 150.
        stored.ScalingMode = 2;
        ASSERT_TRUE(stored.Save());
        // The to-do list stays in the documents folder whatever the data folder is.
        TZVToDoList todo;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(todo.AddItem(QStringLiteral("Aufgabe %1").arg(i), NormalPriority));
    }
    {
        // The folder is given with a trailing slash and a blank in its name; DataFolder reports it
        // without the slash.
        TDataModShared shared(Args({QStringLiteral("/DataFolder=") + data + QLatin1Char('/')}), FProgram,
                              QStringLiteral("4.0.0.1"), &FUI);
        EXPECT_EQ(TDataModShared::Current(), &shared);
        EXPECT_EQ(TDataModShared::DataFolder(), data);
        EXPECT_EQ(shared.ConfigXml(), data + QStringLiteral("/ziven.xml"));
        EXPECT_EQ(shared.Settings().HueOffset, 64);
        // The lower-case stored name maps to the UI name "Air", and the applied palette is the
        // internal skin's with hue 64 and brightness 0.
        EXPECT_EQ(shared.SkinMapping().UIName, QStringLiteral("Air"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  TSkinManager::Palette(QStringLiteral("Air (Intern)"), 64, 0).color(QPalette::Window));
        EXPECT_EQ(ScaleSize(100), 150);
        EXPECT_EQ(shared.ToDoList().Count(), 3);
        EXPECT_EQ(shared.ToDoList().FileName(), TZVToDoList::DefaultFileName());
        EXPECT_EQ(shared.CommandList().Count(), 0);
        EXPECT_EQ(shared.InstanceList().Count(), 0);
        EXPECT_TRUE(shared.WorkingDir.isEmpty());
        // The tools borrow the same objects.
        EXPECT_EQ(ToolServices().DataFolder, data);
        EXPECT_EQ(ToolServices().Settings, &shared.Settings());
        EXPECT_EQ(ToolServices().ObServer, &shared.ObServer());
        EXPECT_EQ(ToolServices().ToDoList, &shared.ToDoList());

        // Initialize creates the data folder and starts listening for later starts.
        EXPECT_TRUE(shared.Initialize());
        EXPECT_TRUE(QFileInfo(data).isDir());
        EXPECT_TRUE(shared.Instance().IsListening());
    }
    // Destroying the object clears the static accessors, so no tool or script keeps a pointer into
    // it.
    EXPECT_EQ(TDataModShared::Current(), nullptr);
    EXPECT_EQ(ToolServices().Settings, nullptr);
    EXPECT_EQ(TDataModScript::Services().Globals, nullptr);

    // A "/datafolder=" naming no folder is ignored: documents + "/Ziven".
    TDataModShared fallback(Args({QStringLiteral("/datafolder=") + FDir.filePath(QStringLiteral("fehlt"))}), FProgram,
                            QStringLiteral("4.0.0.1"));
    EXPECT_EQ(TDataModShared::DataFolder(), QDir::cleanPath(FDocuments + QStringLiteral("/Ziven")));
    EXPECT_EQ(fallback.SkinMapping().UIName, QStringLiteral("Cardwell")); // the engine's first skin
    // Without stored settings ScaleSize(100) is 100 again; the 150 did not outlive the first
    // object.
    EXPECT_EQ(ScaleSize(100), 100);
}

TEST_F(DataModShared, SecondStartsRunTextReachesTheBus)
{
    TDataModShared shared(Args(), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    ASSERT_TRUE(shared.Initialize());
    TBusLog bus;
    shared.ObServer().RegisterNotifications(&bus, {korvel::otApplication});
    int fronts = 0;
    QObject::connect(&shared, &TDataModShared::BringToFrontRequested, [&] { ++fronts; });

    // The second start's own decision, on a thread of its own as another process would be.
    std::atomic<int> continued{-1};
    std::thread second([&] {
        TSingleInstance instance;
        const QString dataFolder = TDataModShared::DataFolder();
        // A start with /RUN= finds the running instance and hands it the arguments; its decision
        // is read back through continued.
        const TStartupDecision decision =
            Initialize({FProgram, QStringLiteral("/standalone"), QStringLiteral("/RUN=calc 1 + 1")}, FProgram, dataFolder,
                       InstallFolder(), instance);
        continued = decision.Continue ? 1 : 0;
    });
    const bool heard = WaitFor([&] { return bus.Count(korvel::oaExecuteCommand) > 0; });
    second.join();
    ASSERT_TRUE(heard);
    EXPECT_EQ(continued.load(), 0); // the second start ends
    // The text after /RUN= reaches the bus unchanged, blanks included.
    EXPECT_EQ(bus.Entries.back().Text, QStringLiteral("calc 1 + 1"));
    // A /RUN start also brings the running instance to the front.
    EXPECT_EQ(fronts, 1);

    // Without "/run=" the instance only comes to the front.
    ASSERT_TRUE(TSingleInstance::SendArguments({QStringLiteral("/standalone")}));
    // The front count rises to 2 while the command count stays at 1.
    EXPECT_TRUE(WaitFor([&] { return fronts == 2; }));
    EXPECT_EQ(bus.Count(korvel::oaExecuteCommand), 1);
}

TEST_F(DataModShared, BackgroundProcessWhileTheEventLoopRuns)
{
    TDataModShared shared(Args(), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    TBusLog bus;
    shared.ObServer().RegisterNotifications(&bus, {korvel::otApplication});

    // A 10 ms ticker on this thread shows whether events keep flowing while the caller waits.
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);

    bool finished = false, timedOut = true;
    qint64 waited = 0;
    // Shared ownership, because the slow task runs on past the wait and past this lambda's locals.
    auto late = std::make_shared<std::atomic<bool>>(false);
    QEventLoop loop;
    // The calls run inside loop.exec, as they would from a slot, so the waits happen with an event
    // loop already running.
    QTimer::singleShot(0, [&] {
        std::atomic<int> value{0};
        // A task that ends within its 1000 ms limit gives true, and its effect is visible once the
        // call returns.
        finished = shared.CreateBackgroundProcess([&value] { value = 7; }, 1000) && value == 7;
        QElapsedTimer timer;
        timer.start();
        // The 1500 ms task overruns its 300 ms limit: the call returns false after about 300 ms
        // and leaves the task running.
        timedOut = !shared.CreateBackgroundProcess(
            [late] {
                QThread::msleep(1500);
                *late = true;
            },
            300);
        waited = timer.elapsed();
        loop.quit();
    });
    loop.exec();
    EXPECT_TRUE(finished);
    EXPECT_TRUE(timedOut);
    // At least the 300 ms time-out, but far short of the task's 1500 ms.
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 1200);
    EXPECT_GT(ticks, 10); // the timer kept firing while the caller waited
    // The late task is still sleeping when these checks run.
    EXPECT_FALSE(late->load());
    // Busy begins and ends once per run, in that order.
    ASSERT_EQ(bus.Entries.size(), 4u);
    // The timed-out run ends its busy state at once, though its task goes on.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bus.Entries[i].Action, i % 2 == 0 ? korvel::oaBusyBegin : korvel::oaBusyEnd);

    // ThreadSleep goes through the same worker.
    bus.Entries.clear();
    TDataModShared::ThreadSleep(50);
    EXPECT_EQ(bus.Count(korvel::oaBusyBegin), 1);

    // More tasks hang than the machine has cores: the next one still gets a worker of its own,
    // so its time-out holds and the caller's thread never runs it.
    for (int i = 0; i <= QThread::idealThreadCount(); ++i)
        EXPECT_FALSE(shared.CreateBackgroundProcess([] { QThread::msleep(800); }, 20));
    // Shared ownership for the same reason as late: the task outlives the call.
    auto worker = std::make_shared<std::atomic<int>>(0);
    QThread *gui = QThread::currentThread();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(shared.CreateBackgroundProcess(
        [worker, gui] {
            *worker = QThread::currentThread() == gui ? 1 : 2;
            QThread::msleep(800);
        },
        50));
    // Under 600 ms: only the 50 ms time-out was waited for, not the 800 ms the task sleeps, as
    // would happen on the caller's thread.
    EXPECT_LT(timer.elapsed(), 600);

    // Waits for the runner's tasks to end before their flags are read.
    TBackgroundRunner::WaitForDone();
    // 2 means the task ran on a thread other than the GUI thread.
    EXPECT_EQ(worker->load(), 2);
    EXPECT_TRUE(late->load()); // the late task ran on into its own state
}

TEST_F(DataModShared, MacrosRunWithTheSharedObjects)
{
    const QString data = FDir.filePath(QStringLiteral("daten"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    QFile macro(data + QStringLiteral("/Macros/warte.zvm"));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    // The macro's only statement is a 30 ms Sleep.
    macro.write("begin\n  Sleep(30);\nend.\n");
    macro.close();

    TDataModShared shared(Args({QStringLiteral("/datafolder=") + data}), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    // Constructing the shared object already points the script services at its globals and data
    // folder; no Initialize is needed.
    EXPECT_EQ(TDataModScript::Services().Globals, &shared.ScriptGlobals());
    EXPECT_EQ(TDataModScript::Services().DataFolder, data);
    TBusLog bus;
    shared.ObServer().RegisterNotifications(&bus, {korvel::otApplication});
    // A bare macro name is found in the data folder; its Sleep goes through the worker.
    int action = -1;
    EXPECT_TRUE(TDataModScript::Execute(QStringLiteral("warte.zvm"), QString(), action));
    // One run sends two macro-command notifications, and its single Sleep one busy pair.
    EXPECT_EQ(bus.Count(korvel::oaMacroCommand), 2);
    EXPECT_EQ(bus.Count(korvel::oaBusyBegin), 1);
    EXPECT_EQ(bus.Count(korvel::oaBusyEnd), 1);
}

// A run from the command window leaves no connection open and no log behind.
TEST_F(DataModShared, CommandRunEndsWithTheConnectionsClosed)
{
    // The server answers every line with "200 ok" and keeps the lines it received.
    ziventest::TTestLineServer server([](const QByteArray &) { return ziventest::TLineReply{"200 ok\r\n"}; });
    ASSERT_NE(server.Port(), 0);
    const QString data = FDir.filePath(QStringLiteral("daten"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    QFile macro(data + QStringLiteral("/Macros/netz.zvm"));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    // The macro connects to the server's port and sends one command; each failure raises a script
    // exception, which the check on Execute below would catch.
    macro.write(QStringLiteral("begin\n  if not ZVNetwork.TCP.Connect('127.0.0.1', %1) then RaiseException(erCustomError, 'no');\n"
                               "  if not ZVNetwork.TCP.Command('hallo') then RaiseException(erCustomError, 'no reply');\nend.\n")
                    .arg(server.Port())
                    .toUtf8());
    macro.close();

    TDataModShared shared(Args({QStringLiteral("/datafolder=") + data}), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    int action = -1;
    EXPECT_TRUE(TDataModScript::Execute(QStringLiteral("netz.zvm"), QString(), action));
    // The server got exactly one line, "hallo", without its line ending.
    EXPECT_EQ(server.Lines(), QList<QByteArray>{"hallo"});
    TTCPClient &tcp = shared.ScriptGlobals().Connections().TCP;
    // The macro never closes the connection, yet after the run the client is disconnected and its
    // log is empty.
    EXPECT_FALSE(tcp.Connected());
    EXPECT_TRUE(tcp.Log().Lines().isEmpty());
}

// The string objects hand text to the SmartPad's content file and the shared to-do list; five
// entries added in one go all survive a reload.
TEST_F(DataModShared, MacroTextReachesTheSmartPadAndTheToDoList)
{
    const QString data = FDir.filePath(QStringLiteral("daten"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    QFile macro(data + QStringLiteral("/Macros/notiz.zvm"));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    // One text with blanks around it goes to the SmartPad; five values joined by #10, a line feed,
    // go to the to-do list with HighPriority.
    macro.write("begin\n"
                "  ZVString.FromText('  aus dem Makro  ').ToSmartPad;\n"
                "  ZVStrings.FromText('a'#10'b'#10'c'#10'd'#10'e').ToToDoList(HighPriority);\n"
                "end.\n");
    macro.close();

    TDataModShared shared(Args({QStringLiteral("/datafolder=") + data}), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    // Date insertion off, so the content file holds only the macro's text.
    shared.Settings().SmartPad().InsertDateTime = false;
    int action = -1;
    ASSERT_TRUE(TDataModScript::Execute(QStringLiteral("notiz.zvm"), QString(), action));
    QFile content(TSmartPadFile::GetContentFile());
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    // The surrounding blanks are gone: the stored text is trimmed.
    EXPECT_EQ(content.readAll(), QByteArray("aus dem Makro"));
    // The SmartPad content file lives in the data folder given on the command line.
    EXPECT_EQ(QFileInfo(content).absolutePath(), data);
    // A fresh list loaded from the same file proves the five entries were saved, not just held in
    // memory.
    TZVToDoList reloaded(shared.ToDoList().FileName());
    ASSERT_TRUE(reloaded.Load());
    ASSERT_EQ(reloaded.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        // 'a' + i gives a to e in the order they were added.
        EXPECT_EQ(reloaded.Item(i).Text, QString(QChar(u'a' + i)));
        EXPECT_EQ(reloaded.Item(i).Priority, HighPriority);
    }
}

// ZVApp.ColorPicker.Open shows the program's colour dialog: OK hands the chosen colour back
// through the var argument, cancel leaves it.
TEST_F(DataModShared, MacroPicksAColour)
{
    const QString data = FDir.filePath(QStringLiteral("daten"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    QFile macro(data + QStringLiteral("/Macros/farbe.zvm"));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    // chosen starts as $0000FF, red in blue-green-red order, kept as $00FF00.
    macro.write("var chosen, kept: TColor; a, b: Boolean;\n"
                "begin\n"
                "  chosen := $0000FF; kept := $00FF00;\n"
                "  a := ZVApp.ColorPicker.Open(chosen);\n"
                "  b := ZVApp.ColorPicker.Open(kept);\n"
                "  ZVString.FromText(IntToStr(Ord(a)) + ' ' + IntToHex(chosen) + ' ' + IntToStr(Ord(b)) + ' ' + IntToHex(kept)).ToSmartPad;\n"
                "end.\n");
    macro.close();

    TDataModShared shared(Args({QStringLiteral("/datafolder=") + data}), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    ASSERT_TRUE(shared.Initialize());
    shared.Settings().SmartPad().InsertDateTime = false;
    QColor shown;
    // The first dialog records its starting colour, arms a second OnModal to cancel the next
    // dialog, then accepts RGB 11 22 33.
    OnModal([&shown](QWidget *modal) {
        auto *dialog = qobject_cast<QColorDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        shown = dialog->currentColor();
        // Armed before accept, so it is already polling when the macro opens the second dialog.
        OnModal([](QWidget *second) { qobject_cast<QDialog *>(second)->reject(); });
        dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
        dialog->accept();
    });
    int action = -1;
    ASSERT_TRUE(TDataModScript::Execute(QStringLiteral("farbe.zvm"), QString(), action));
    EXPECT_EQ(shown, QColor(255, 0, 0));
    QFile content(TSmartPadFile::GetContentFile());
    ASSERT_TRUE(content.open(QIODevice::ReadOnly));
    // "1 332211": OK turned RGB 11 22 33 into $332211; "0 FF00": cancel left kept at $00FF00,
    // printed without leading zeros.
    EXPECT_EQ(content.readAll(), QByteArray("1 332211 0 FF00"));
}

TEST_F(DataModShared, SkinAndScalingFollowTheSettings)
{
    TDataModShared shared(Args(), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    TBusLog bus;
    shared.ObServer().RegisterNotifications(&bus, {korvel::otApplication});
    TSettings &settings = shared.Settings();

    settings.SkinEnabled = true;
    settings.SkinName = QStringLiteral("Windows10 Dark");
    settings.HueOffset = 0;
    settings.Brightness = 0;
    shared.UpdateSkin();
    // One skin-applied notification for the first change.
    EXPECT_EQ(bus.Count(korvel::oaSkinApplied), 1);
    // The UI name "Windows10 Dark" maps to the internal real name.
    EXPECT_EQ(shared.SkinMapping().RealName, QStringLiteral("Windows 10 dark (Intern)"));
    // Skins run on the Fusion style.
    EXPECT_EQ(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    const QPalette dark = TSkinManager::Palette(shared.SkinMapping().RealName);
    EXPECT_EQ(QApplication::palette().color(QPalette::Base), dark.color(QPalette::Base));

    // A name of no skin keeps the skin and sends nothing; brightness still applies.
    settings.SkinName = QStringLiteral("Default");
    settings.Brightness = 40;
    shared.UpdateSkin();
    EXPECT_EQ(bus.Count(korvel::oaSkinApplied), 1);
    EXPECT_EQ(shared.SkinMapping().UIName, QStringLiteral("Windows10 Dark"));
    EXPECT_EQ(QApplication::palette().color(QPalette::Base),
              TSkinManager::Palette(QStringLiteral("Windows 10 dark (Intern)"), 0, 40).color(QPalette::Base));
    // The active line colour is derived from the highlight colour currently in the palette.
    EXPECT_EQ(shared.GetActiveLineColor(),
              ActiveLineColor(korvel::KVColorValue(QApplication::palette().color(QPalette::Highlight))));

    // Skinning off: the desktop's own palette again.
    settings.SkinEnabled = false;
    shared.UpdateSkin();
    EXPECT_NE(QApplication::palette().color(QPalette::Base), dark.color(QPalette::Base));

    struct Row { unsigned mode; int expected; };
    // Mode 1 gives 125 and 6 gives 300; mode 7 follows 6 so its "unchanged" reads 300, and 0
    // returns to 100.
    const Row rows[] = {{1, 125}, {6, 300}, {7, 300} /* unknown: unchanged */, {0, 100}};
    for (const Row &row : rows) {
        settings.ScalingMode = row.mode;
        shared.UpdateScaling();
        EXPECT_EQ(ScaleSize(100), row.expected) << row.mode;
    }
}

TEST(SharedServices, ActiveLineColor)
{
    struct Row { TColor highlight, expected; };
    // A colour with brightness 200 or more is kept; a darker one has each channel raised by 200
    // less its brightness, rounded and capped at 255: 94.45 gives + 106, so 215 caps at FF, 120
    // becomes E2, 0 becomes 6A.
    const Row rows[] = {
        {0xFFFFFF, 0xFFFFFF}, // bright enough: kept
        {0x000000, 0xC8C8C8}, // + 200 each
        {0xD77800, 0xFFE26A}, // brightness 94.45: + 106, blue clamped
        {0xC8C8C8, 0xC8C8C8}, // exactly 200: kept
        {0xC7C7C7, 0xC8C8C8}, // 199: + 1
    };
    for (const Row &row : rows)
        EXPECT_EQ(ActiveLineColor(row.highlight), row.expected) << std::hex << row.highlight;
}

TEST(SharedServices, FileDialogFilters)
{
    struct Row { QString filter, fileName, text; QStringList qt; };
    // A given filter comes first, a leading bar dropped, then "Alle Dateien"; with none, a name
    // with an extension adds a "Unterstützte Dateien" entry for it first. Each description|pattern
    // pair becomes "description (patterns)", any parenthesised part replaced, ";" turned into a
    // blank and *.* into *.
    const Row rows[] = {
        {{}, QStringLiteral("/x/notiz.txt"), QStringLiteral("Unterstützte Dateien (*.txt)|*.txt|Alle Dateien (*.*)|*.*"),
         {QStringLiteral("Unterstützte Dateien (*.txt)"), QStringLiteral("Alle Dateien (*)")}},
        {{}, QStringLiteral("/x/notiz"), QStringLiteral("Alle Dateien (*.*)|*.*"), {QStringLiteral("Alle Dateien (*)")}},
        {QStringLiteral("Bilder|*.png;*.jpg"), QStringLiteral("/x/a.txt"), QStringLiteral("Bilder|*.png;*.jpg|Alle Dateien (*.*)|*.*"),
         {QStringLiteral("Bilder (*.png *.jpg)"), QStringLiteral("Alle Dateien (*)")}},
        {QStringLiteral("|Makros (*.zvm)|*.zvm"), {}, QStringLiteral("Makros (*.zvm)|*.zvm|Alle Dateien (*.*)|*.*"),
         {QStringLiteral("Makros (*.zvm)"), QStringLiteral("Alle Dateien (*)")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        const QString text = FileDialogFilter(row.filter, row.fileName);
        EXPECT_EQ(text, row.text);
        EXPECT_EQ(QtFileFilters(text), row.qt);
    }
}

TEST_F(DataModShared, DialogsAnswerAndCancelLeavesTheArgument)
{
    TDataModShared shared(Args(), FProgram, QStringLiteral("4.0.0.1"), &FUI);
    ASSERT_TRUE(shared.Initialize()); // makes the data folder the settings are saved in
    const QString folder = FDir.filePath(QStringLiteral("dateien"));
    QDir().mkpath(folder);
    // An empty brief.txt exists, so the open dialog has a real file to accept.
    QFile(folder + QStringLiteral("/brief.txt")).open(QIODevice::WriteOnly);

    // The file dialog opens in the folder of the name with the filters of its extension.
    QString fileName = folder + QStringLiteral("/brief.txt");
    QStringList offered;
    OnModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        offered = dialog->nameFilters();
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Öffnen"));
        // Both sides go through canonicalPath, so symbolic links in the temporary path do not
        // matter.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath(), QDir(folder).canonicalPath());
        static_cast<QDialog *>(dialog)->accept();
    });
    // With an empty filter, the filters come from the name's .txt extension.
    EXPECT_TRUE(shared.QueryFileName(QStringLiteral("Öffnen"), {}, fileName));
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Unterstützte Dateien (*.txt)"), QStringLiteral("Alle Dateien (*)")}));
    EXPECT_EQ(QFileInfo(fileName).canonicalFilePath(), QFileInfo(folder + QStringLiteral("/brief.txt")).canonicalFilePath());

    // Closing the dialog counts as cancel; the name stays as given.
    OnModal([](QWidget *modal) { modal->close(); });
    QString unchanged = QStringLiteral("/nirgends/x.txt");
    EXPECT_FALSE(shared.QueryFileName(QStringLiteral("Öffnen"), {}, unchanged));
    EXPECT_EQ(unchanged, QStringLiteral("/nirgends/x.txt"));

    // The folder dialog starts at the folder part of what it is given.
    QString start;
    OnModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        start = QDir(dialog->directory()).canonicalPath();
        static_cast<QDialog *>(dialog)->accept();
    });
    // The folder dialog is given a file path: it starts in that file's folder and returns the
    // folder.
    QString chosen = folder + QStringLiteral("/brief.txt");
    EXPECT_TRUE(shared.QueryFolder(QStringLiteral("Ordner"), chosen));
    EXPECT_EQ(start, QDir(folder).canonicalPath());
    EXPECT_EQ(QDir(chosen).canonicalPath(), QDir(folder).canonicalPath());

    // The colour dialog: on OK the colour and the settings with the custom colours are stored.
    QColorDialog::setCustomColor(0, QColor(0x12, 0x34, 0x56));
    OnModal([](QWidget *modal) {
        auto *dialog = qobject_cast<QColorDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0x11, 0x22, 0x33));
        dialog->accept();
    });
    // Red $0000FF goes in; RGB 11 22 33 comes out as $332211.
    TColor color = 0x0000FF;
    EXPECT_TRUE(shared.PickColor(color));
    EXPECT_EQ(color, 0x332211u);
    // The saved settings hold the first custom colour, RGB 12 34 56, as ColorA=563412, in the same
    // reversed byte order.
    TSettings reread(shared.Settings().ConfigXML(), QStringLiteral("4.0.0.1"));
    reread.Load();
    ASSERT_FALSE(reread.CustomColors().isEmpty());
    EXPECT_EQ(reread.CustomColors().constFirst(), QStringLiteral("ColorA=563412"));

    // Cancel leaves the colour as it was.
    OnModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); });
    color = 0x0000FF;
    EXPECT_FALSE(shared.PickColor(color));
    EXPECT_EQ(color, 0x0000FFu);

    // The name/value box: nothing for no rows; Escape closes it.
    EXPECT_FALSE(shared.InfoBox(QStringLiteral("Info"), {}));
    bool shown = false;
    OnModal([&](QWidget *modal) {
        shown = qobject_cast<TInfoBox *>(modal) != nullptr;
        // Escape is sent straight to the box, whose own key handling closes it.
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(modal, &escape);
    });
    EXPECT_TRUE(shared.InfoBox(QStringLiteral("Info"), {QStringLiteral("Name=Wert")}));
    EXPECT_TRUE(shown);
}

TEST(SharedServices, InfoBoxRows)
{
    // Three items, the second empty: 102 pixels high, the second row blank.
    TInfoBox box(QStringLiteral("Werte"), {QStringLiteral("Datei=a.txt"), QString(), QStringLiteral("ohne Wert")});
    // 3 items × 22 + 36 = 102.
    EXPECT_EQ(box.height(), 102);
    EXPECT_EQ(box.width(), 300);
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Werte"));
    // Labels are listed as text@x,y and sorted, so the order findChildren returns does not matter.
    QStringList rows;
    for (QLabel *label : box.findChildren<QLabel *>())
        rows << QStringLiteral("%1@%2,%3").arg(label->text()).arg(label->x()).arg(label->y());
    rows.sort();
    // Rows start at y 12 and step 22; the empty second item makes no labels, so the third row sits
    // at 12 + 2 × 22 = 56, and the item without "=" has only its name.
    EXPECT_EQ(rows, (QStringList{QStringLiteral("Datei:@4,12"), QStringLiteral("a.txt@140,12"),
                                 QStringLiteral("ohne Wert:@4,56")}));
}

// The program's macros reach its dialogs, its shared XML document and the formula storage the
// command window's calculator fills.
TEST_F(DataModShared, MacrosReachDialogsDocumentsAndFormulas)
{
    const QString data = FDir.filePath(QStringLiteral("daten"));
    QDir().mkpath(data + QStringLiteral("/Macros"));
    QFile macro(data + QStringLiteral("/Macros/frage.zvm"));
    ASSERT_TRUE(macro.open(QIODevice::WriteOnly));
    // Only on Ja does the macro load the XML text into the shared document.
    macro.write("begin\n  if ZVDialog.Confirm('Weiter?') then ZVXmlDoc.FromText('<r><a>ja</a></r>');\nend.\n");
    macro.close();
    TDataModShared shared(Args({QStringLiteral("/datafolder=") + data}), FProgram, QStringLiteral("4.0.0.1"), &FUI);

    QString caption;
    // Answers by clicking the button labelled "&Ja", the label MessageBox gives its yes button.
    OnModal([&](QWidget *modal) {
        caption = modal->windowTitle();
        for (QPushButton *b : modal->findChildren<QPushButton *>())
            if (b->text() == QLatin1String("&Ja"))
                b->click();
    });
    int action = -1;
    EXPECT_TRUE(TDataModScript::Execute(QStringLiteral("frage.zvm"), QString(), action));
    // Confirm's caption is "Bestätigen".
    EXPECT_EQ(caption, QStringLiteral("Bestätigen"));
    EXPECT_EQ(shared.XmlWrapper().Document().Read(QStringLiteral("r/a")), QStringLiteral("ja"));

    long double sum = 0;
    bool failed = false;
    // Evaluating 2+3 as the calculator does files the formula in the formulas storage.
    ASSERT_TRUE(EvaluateExpression(QStringLiteral("2+3"), sum, failed));
    EXPECT_FALSE(failed);
    auto *storages = dynamic_cast<TZVStorages *>(shared.ScriptGlobals().App().Tool(QStringLiteral("TZVStorages")));
    ASSERT_NE(storages, nullptr);
    const TZVStorage *formulas = storages->FindByName(QLatin1String(ZVC_STORAGE_FORMULAS));
    ASSERT_NE(formulas, nullptr);
    // The entry is FORMULA_, the expression with its blanks around the operator turned into
    // underscores, "=", then the result with two decimals and a decimal comma.
    EXPECT_EQ(formulas->Data.Lines, QStringList{QStringLiteral("FORMULA_2_+_3=5,00")});
}
