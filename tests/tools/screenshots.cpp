// Writes the README's screenshots of the SmartPad, the text editor, the to-do list, the image
// editor and the macro editor with sample content:
//   QT_QPA_PLATFORM=offscreen tools_screenshots OUTPUT_FOLDER
// Not a test; run by hand when the windows change.

#include <tools/image/formimageeditor.h>
#include <tools/image/imageview.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/texteditor/formtexteditor.h>
#include <tools/todo/formtodolist.h>

#include <app/datamodshared.h>
#include <app/settings.h>
#include <korvel/observer.h>
#include <script/host/scriptglobals.h>
#include <korvel/formatsettings.h>
#include <tools/toolservices.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using namespace ziven;

// Writes the screenshots one window after another in scoped blocks, so each form is destroyed
// before the next is built, while the settings, to-do list and tool services set up first outlive
// them all.
int main(int argc, char **argv)
{
    // Everything the windows write (settings, SmartPad content, to-do list, sample files) goes
    // into this temporary home and disappears with it.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    // Test mode keeps Qt's standard locations away from the user's own folders as well.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    // The usage check comes after QApplication is built, and a missing folder ends with exit code
    // 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    // The German format goes with the German sample content shown in every window.
    korvel::SetLanguageFormat(korvel::lfGerman);
    // What a desktop session sets (the offscreen platform knows no icon folders).
    QIcon::setThemeSearchPaths({QStringLiteral("/usr/local/share/icons"), QStringLiteral("/usr/share/icons")});
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);

    // These settings and the to-do list below are handed to the forms through ToolServices, so
    // they must exist before the first form and live until main returns.
    TSettings settings(home.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    settings.Load();
    TZVToDoList list(home.filePath(QStringLiteral("Ziven/ziven.tdl")));
    ToolServices().DataFolder = home.path();
    ToolServices().Settings = &settings;
    // Every form built below reads the data folder, settings and to-do list from these services,
    // so they are set before any window is constructed.
    ToolServices().ToDoList = &list;
    // The active line as the program colours it: the palette's highlight made light.
    ToolServices().ActiveLineColor = [] {
        const QColor h = QApplication::palette().color(QPalette::Highlight);
        // TColor packs red into the low byte, green into the next and blue into bits 16–23; a
        // highlight of (48, 140, 198) becomes 0xC68C30.
        return ActiveLineColor(TColor(h.red() | (h.green() << 8) | (h.blue() << 16)));
    };

    // The content file is written before the pad is created, so that LoadContent at the pad's
    // first step shows this sample text.
    QFile content(TSmartPadFile::GetContentFile());
    content.open(QIODevice::WriteOnly);
    content.write("<----------15.12.2026 09:12:40---------->\n"
                  "Rückruf Frau Keller wegen Angebot 2027 (Tel. 0711 4471-23)\n"
                  "Release-Notizen: https://example.org/ziven/changes\n"
                  "\n"
                  "<----------14.12.2026 17:03:05---------->\n"
                  "Ideen für das Wochenende:\n"
                  "  - Fahrradtour am Neckar, Start 10 Uhr\n"
                  "  - Geschenk für Jonas besorgen\n"
                  "Kennwort-Hinweis fürs NAS: siehe Tresor, Eintrag \"Keller\"\n"
                  "\n"
                  "SQL für den Monatsbericht:\n"
                  "  SELECT kunde, SUM(betrag) FROM rechnungen GROUP BY kunde;\n");
    content.close();
    // Two bookmarks are stored in the settings before the pad opens; the same mark is appended
    // twice with its number and position changed in between.
    TSmartPadBookmark mark;
    mark.Number = 1;
    mark.Position = QPoint(1, 2);
    settings.SmartPad().Bookmarks.append(mark);
    mark.Number = 2;
    mark.Position = QPoint(1, 11);
    settings.SmartPad().Bookmarks.append(mark);
    settings.SmartPad().Width = 1180;
    settings.SmartPad().Height = 420;

    {
        TFormSmartPad pad;
        pad.LoadContent();
        pad.show();
        pad.resize(1000, 420); // wider than the offscreen screen the size setting is held to
        if (!QTest::qWaitForWindowExposed(&pad))
            return 1;
        const long lineEnd = pad.Editor()->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, 7UL);
        pad.Editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, lineEnd);
        pad.Editor()->insert(QStringLiteral(" (Buch)"));
        // " (Buch)" is 7 characters long, so lineEnd + 7 leaves the caret right after the inserted
        // text.
        pad.Editor()->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, lineEnd + 7);
        QTest::qWait(100);
        pad.grab().save(out + QStringLiteral("/smartpad.png"));
        // Both modified flags are cleared before the pad goes out of scope, so the inserted words
        // count as no pending change.
        pad.Editor()->setModified(false);
        pad.SetExtraModified(false);
    }

    {
        const QString sample = home.filePath(QStringLiteral("einstellungen.json"));
        QFile file(sample);
        file.open(QIODevice::WriteOnly);
        file.write("{\n"
                   "    \"name\": \"Ziven!\",\n"
                   "    \"version\": \"4.0.0\",\n"
                   "    \"hotkey\": \"Strg+Alt+Leertaste\",\n"
                   "    \"werkzeuge\": [\n"
                   "        \"SmartPad\",\n"
                   "        \"Text-Editor\",\n"
                   "        \"ToDo-Liste\"\n"
                   "    ],\n"
                   "    \"skalierung\": 1.25,\n"
                   "    \"autostart\": true\n"
                   "}\n");
        file.close();
        TFormTextEditor editor;
        editor.show();
        editor.resize(760, 420);
        // Exposure is awaited before loading; a failure at either step ends the program with exit
        // code 1 and writes no further screenshots.
        if (!QTest::qWaitForWindowExposed(&editor) || !editor.LoadFile(sample))
            return 1;
        // Zero-based: the fourth line (the hotkey entry) at column 14.
        editor.Editor()->setCursorPosition(3, 14);
        QTest::qWait(100);
        editor.grab().save(out + QStringLiteral("/texteditor.png"));
    }

    // A fixed moment rather than the clock, so the entries' ages, and with them the screenshot,
    // come out the same on every run.
    const double now = korvel::DateTimeFromQDateTime(QDateTime(QDate(2026, 12, 15), QTime(9, 30)));
    const struct { const char *Text; TZVToDoPriority Priority; double Age; bool Done; } entries[] = {
        {"Angebot an Keller GmbH schicken#Vertrieb", HighPriority, 0.1, false},
        {"Steuerunterlagen sortieren#Privat", HighPriority, 1.2, false},
        {"Release 4.0 testen#Ziven", NormalPriority, 0.3, false},
        {"Zahnarzttermin vereinbaren", NormalPriority, 2.5, false},
        {"Winterreifen aufziehen#Auto", LowPriority, 4.0, false},
        {"Backup der Fotos prüfen#Privat", NormalPriority, 6.0, true},
        {"Rechnung 2026-118 bezahlen#Büro", HighPriority, 8.0, true},
    };
    // Each entry's time stamp is now minus its Age; an Age of 1.2 gives now − 1.2 in the units
    // DateTimeFromQDateTime returns.
    for (const auto &e : entries) {
        TZVToDoItem item;
        item.Text = QString::fromUtf8(e.Text);
        item.Priority = e.Priority;
        item.TimeStamp = now - e.Age;
        item.Done = e.Done;
        // The items go into the list the services point at before the to-do form is created.
        list.Items().append(item);
    }
    {
        TFormToDoList todo;
        todo.show();
        todo.resize(660, 420);
        if (!QTest::qWaitForWindowExposed(&todo))
            return 1;
        todo.edtItem->setText(QStringLiteral("Präsentation vorbereiten#Vertrieb"));
        // Row index 2, the third top-level row as the form lists the items.
        todo.lvToDo->topLevelItem(2)->setSelected(true);
        QTest::qWait(100);
        todo.grab().save(out + QStringLiteral("/todolist.png"));
    }

    {
        // A drawn landscape with a rectangle selection being placed around the house.
        QImage picture(560, 360, QImage::Format_ARGB32);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, 260);
        sky.setColorAt(0, QColor(70, 130, 200));
        sky.setColorAt(1, QColor(200, 225, 245));
        p.fillRect(picture.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 200, 60));
        p.drawEllipse(QPointF(450, 80), 38, 38);
        p.setBrush(QColor(90, 150, 70));
        p.drawEllipse(QRectF(-120, 220, 520, 260));
        p.setBrush(QColor(60, 120, 55));
        p.drawEllipse(QRectF(220, 240, 520, 240));
        p.setBrush(QColor(235, 225, 205));
        p.drawRect(QRectF(120, 200, 90, 70));
        p.setBrush(QColor(170, 60, 50));
        p.drawPolygon(QPolygonF({QPointF(110, 202), QPointF(165, 160), QPointF(220, 202)}));
        p.setBrush(QColor(110, 80, 60));
        p.drawRect(QRectF(155, 235, 22, 35));
        // Painting must end before the image is saved, or the file could miss what was drawn.
        p.end();
        const QString file = home.filePath(QStringLiteral("landschaft.png"));
        picture.save(file);
        TFormImageEditor editor;
        editor.show();
        editor.resize(816, 566);
        if (!QTest::qWaitForWindowExposed(&editor) || !editor.OpenImageFile(file))
            return 1;
        // The rectangle tool must be active before the mouse events below, or the drag would not
        // make a selection.
        editor.xctSelectRectangle->trigger();
        QWidget *view = editor.View()->viewport();
        // Maps picture coordinates to viewport pixels, so the drag lands on the house whatever
        // zoom and offset the view chose.
        const auto at = [&editor](int x, int y) { return editor.View()->ToViewport(QPointF(x, y)).toPoint(); };
        // From (100, 150) to (230, 285) in picture coordinates encloses the house body (120–210 ×
        // 200–270) and its roof from y = 160; the later move leaves the pointer hovering inside
        // the selection.
        QTest::mousePress(view, Qt::LeftButton, {}, at(100, 150));
        QTest::mouseMove(view, at(160, 220));
        QTest::mouseMove(view, at(230, 285));
        QTest::mouseRelease(view, Qt::LeftButton, {}, at(230, 285));
        QTest::mouseMove(view, at(180, 240));
        QTest::qWait(100);
        editor.grab().save(out + QStringLiteral("/imageeditor.png"));
    }

    {
        // The editor paused at a breakpoint inside a loop, the debugger log open.
        korvel::TKVObServer bus;
        TScriptGlobals globals;
        // The same bus goes to the tools and the script host; both references are cleared again
        // after the editor is destroyed.
        ToolServices().ObServer = &bus;
        TScriptHostServices host;
        host.Globals = &globals;
        host.ObServer = &bus;
        host.DataFolder = home.path();
        TDataModScript::SetServices(host);
        const QString macro = home.filePath(QStringLiteral("summe.zvm"));
        QFile file(macro);
        file.open(QIODevice::WriteOnly);
        file.write("var\n"
                   "  Total, I: Integer;\n"
                   "  Name: string;\n"
                   "\n"
                   "procedure Add(N: Integer);\n"
                   "begin\n"
                   "  Total := Total + N; { the running sum }\n"
                   "end;\n"
                   "\n"
                   "begin\n"
                   "  Name := 'Summe';\n"
                   "  Total := 0;\n"
                   "  for I := 1 to 10 do\n"
                   "  begin\n"
                   "    Add(I * 2);\n"
                   "    DebugMessage(Format('%s nach %d: %d', [Name, I, Total]));\n"
                   "  end;\n"
                   "  ShowMessage(Name + ' = ' + IntToStr(Total));\n"
                   "end.");
        file.close();
        settings.MacroEditor().Logs = 170;
        {
            TFormMacroEditor editor;
            if (!editor.LoadFile(macro))
                return 1;
            editor.show();
            editor.resize(820, 600);
            if (!QTest::qWaitForWindowExposed(&editor))
                return 1;
            editor.Editor()->setCursorPosition(14, 4);
            editor.ToggleBreakpoint();
            int passes = 0;
            QTimer shoot;
            shoot.setInterval(20);
            // Fires while the run is on the stack and paused; ActiveLine counts from one, so 15 is
            // the breakpoint line.
            QObject::connect(&shoot, &QTimer::timeout, [&] {
                if (editor.ScriptEngine().ActiveLine() != 15)
                    return;
                if (++passes < 3) {
                    editor.RunRequest(true); // on to the next pass
                    return;
                }
                shoot.stop();
                QTest::qWait(100);
                editor.grab().save(out + QStringLiteral("/macroeditor.png"));
                // Stopping the run lets the RunRequest call below come back, so the block can end.
                editor.Stop();
            });
            // The timer must run before RunRequest, since its slot is the only thing that ends the
            // run.
            shoot.start();
            editor.RunRequest(true);
            // Clears the modified flag before the editor is destroyed, as was done for the pad.
            editor.Editor()->setModified(false);
        }
        // Cleared while the bus and globals still exist, so no service points at them after the
        // block ends.
        TDataModScript::SetServices({});
        ToolServices().ObServer = nullptr;
    }
    return 0;
}
