/*
 * Exercises the modal message dialog TKVDialog: how keys and mouse clicks answer it for each
 * dialog type, the static Info, Warning, Error, Confirm and Custom calls, text formatting, size,
 * colours, window dragging, and the file copy questions sent through a registered service. Dialogs
 * come from one of two paths. Some are built with Prepare and shown without a modal loop, so
 * events can be sent to them and result() read directly. Others are opened by a blocking static
 * call, and WithModal's timer drives them from inside the modal loop.
 */
#include <korvel/dialogs/kvdialog.h>

#include <support/qtenvironment.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace korvel;

namespace {

using TDialogPtr = std::unique_ptr<TKVDialog>;

// Builds the dialog with an empty second argument and a null argument list, which is the fourth
// parameter of Prepare (see the formatting test). The caller owns the returned dialog.
TDialogPtr Make(TKVDialogType type, const QString &b1, const QString &b2, const QString &b3,
                const QString &text = QStringLiteral("Nachricht"))
{
    return TKVDialog::Prepare(type, QString(), text, nullptr, b1, b2, b3);
}

// A key as the user types it: a character (its text) or a special key.
struct TKey {
    // A nonzero character selects the text path in Press; key is only used when character is 0.
    char character = 0;
    Qt::Key key = Qt::Key_unknown;
};

void Press(QWidget *w, const TKey &k)
{
    if (k.character)
        QTest::keyClick(w, k.character);
    else
        QTest::keyClick(w, k.key);
}

constexpr TKey Enter{0, Qt::Key_Return};
constexpr TKey Esc{0, Qt::Key_Escape};
// Declared constexpr so that keys can be built inside the const case tables below.
constexpr TKey Char(char c) { return TKey{c, Qt::Key_unknown}; }

// Runs call, which shows a modal dialog, and acts on the dialog once it is up.
int WithModal(const std::function<int()> &call, const std::function<void(TKVDialog *)> &act)
{
    // call() blocks in the dialog's own event loop, so the action cannot simply follow it. The 5
    // ms timer fires inside that loop instead. acted stays false if no dialog ever came up, and
    // the EXPECT_TRUE below then fails.
    bool acted = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        // qobject_cast gives null for any other modal widget, so only a visible TKVDialog is acted
        // on; until then each tick returns and polls again.
        auto *dialog = qobject_cast<TKVDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        // Stopping before act keeps act from running twice if the dialog stays open across another
        // tick.
        poll.stop();
        acted = true;
        act(dialog);
    });
    poll.start();
    const int result = call();
    EXPECT_TRUE(acted);
    return result;
}

QStringList Captions(TKVDialog *d)
{
    QStringList out;
    // Hidden buttons contribute an empty string, so the list always holds three entries in button
    // order, for example {"", "", "&Ok"} for an info dialog.
    for (TKVDialog::TDialogButton *b : {d->Button1(), d->Button2(), d->Button3()})
        out << (d->BoxOf(b)->isVisibleTo(d) ? b->Caption() : QString());
    return out;
}

} // namespace

TEST(KVDialog, KeysAnswerPerType)
{
    struct Case {
        const char *name;
        TKVDialogType type;
        QString b1, b2, b3;
        TKey key;
        // mrNone also means the dialog must still be visible afterwards, as checked below.
        int expected; // mrNone: the dialog stays open
    };
    const QString ok = QStringLiteral("&Ok");
    // Keys are matched case-sensitively: for an info dialog a lower-case j answers OK but J does
    // nothing. A custom dialog still answers mrNo to n when its second button is hidden.
    const Case cases[] = {
        {"info Enter", dtInfo, {}, {}, ok, Enter, TKVDialog::mrOk},
        {"info Esc answers OK", dtInfo, {}, {}, ok, Esc, TKVDialog::mrOk},
        {"warning Esc answers OK", dtWarning, {}, {}, ok, Esc, TKVDialog::mrOk},
        {"error Esc answers OK", dtError, {}, {}, ok, Esc, TKVDialog::mrOk},
        {"info j", dtInfo, {}, {}, ok, Char('j'), TKVDialog::mrOk},
        {"info o", dtInfo, {}, {}, ok, Char('o'), TKVDialog::mrOk},
        {"info n does nothing", dtInfo, {}, {}, ok, Char('n'), TKVDialog::mrNone},
        {"info upper-case J does nothing", dtInfo, {}, {}, ok, Char('J'), TKVDialog::mrNone},
        {"question Enter", dtQuestion, {}, QStringLiteral("&Ja"), QStringLiteral("&Nein"), Enter, TKVDialog::mrOk},
        {"question Esc", dtQuestion, {}, QStringLiteral("&Ja"), QStringLiteral("&Nein"), Esc, TKVDialog::mrCancel},
        {"question n", dtQuestion, {}, QStringLiteral("&Ja"), QStringLiteral("&Nein"), Char('n'), TKVDialog::mrCancel},
        {"question s", dtQuestion, {}, QStringLiteral("&Ja"), QStringLiteral("&Nein"), Char('s'), TKVDialog::mrCancel},
        {"question o", dtQuestion, {}, QStringLiteral("&Ja"), QStringLiteral("&Nein"), Char('o'), TKVDialog::mrOk},
        {"custom Enter", dtCustom, QStringLiteral("A"), {}, QStringLiteral("C"), Enter, TKVDialog::mrYes},
        {"custom Esc", dtCustom, QStringLiteral("A"), {}, QStringLiteral("C"), Esc, TKVDialog::mrCancel},
        {"custom n gives 7 with button 2 hidden", dtCustom, QStringLiteral("A"), {}, QStringLiteral("C"), Char('n'), TKVDialog::mrNo},
        {"custom j", dtCustom, QStringLiteral("A"), {}, QStringLiteral("C"), Char('j'), TKVDialog::mrYes},
        {"custom x does nothing", dtCustom, QStringLiteral("A"), {}, QStringLiteral("C"), Char('x'), TKVDialog::mrNone},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDialogPtr d = Make(c.type, c.b1, c.b2, c.b3);
        d->show();
        Press(d.get(), c.key);
        EXPECT_EQ(d->result(), c.expected);
        // Any real answer closes the dialog; only mrNone leaves it shown.
        EXPECT_EQ(d->isVisible(), c.expected == TKVDialog::mrNone);
    }
}

TEST(KVDialog, MouseAnswersAndOtherClosingCancels)
{
    struct Case {
        const char *name;
        TKVDialogType type;
        // The index follows the order of the buttons array built in the loop: close symbol, then
        // buttons 1 to 3.
        int box; // 0 close symbol, 1 to 3 the buttons
        int expected;
    };
    const Case cases[] = {
        {"info close symbol", dtInfo, 0, TKVDialog::mrClose},
        {"info button 3", dtInfo, 3, TKVDialog::mrOk},
        {"question button 2", dtQuestion, 2, TKVDialog::mrOk},
        {"question button 3", dtQuestion, 3, TKVDialog::mrCancel},
        {"custom button 1", dtCustom, 1, TKVDialog::mrYes},
        {"custom button 2", dtCustom, 2, TKVDialog::mrNo},
        {"custom close symbol", dtCustom, 0, TKVDialog::mrClose},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDialogPtr d = Make(c.type, QStringLiteral("Eins"), QStringLiteral("Zwei"), QStringLiteral("Drei"));
        d->show();
        TKVDialog::TDialogButton *buttons[] = {d->CloseButton(), d->Button1(), d->Button2(), d->Button3()};
        QWidget *box = d->BoxOf(buttons[c.box]);
        // Pressed, then released outside: no answer.
        QTest::mousePress(box, Qt::LeftButton);
        EXPECT_TRUE(buttons[c.box]->Pressed());
        // Releasing at (-5, -5) falls outside the box, so the press is dropped without an answer.
        QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(-5, -5));
        EXPECT_TRUE(d->isVisible());
        QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(d->result(), c.expected);
    }
    TDialogPtr d = Make(dtInfo, {}, {}, QStringLiteral("&Ok"));
    d->show();
    // Closing the window any other way answers mrCancel, unlike the close symbol, which gives
    // mrClose.
    d->close();
    EXPECT_EQ(d->result(), TKVDialog::mrCancel);
}

TEST(KVDialog, ClassFunctionsShowTheirButtonsAndAnswer)
{
    struct Case {
        const char *name;
        std::function<int()> call;
        QStringList captions; // empty: hidden
        QString caption;      // window caption
        std::function<void(TKVDialog *)> act;
        int expected;
    };
    // key and click return act callbacks for WithModal; click uses the same 0-to-3 order as the
    // mouse test above.
    auto key = [](TKey k) { return [k](TKVDialog *d) { Press(d, k); }; };
    auto click = [](int index) {
        return [index](TKVDialog *d) {
            TKVDialog::TDialogButton *b[] = {d->CloseButton(), d->Button1(), d->Button2(), d->Button3()};
            QTest::mouseClick(d->BoxOf(b[index]), Qt::LeftButton);
        };
    };
    const QString t = QStringLiteral("Text");
    // Info, Warning, Error and Confirm results are cast to int: a button answer gives 1, while the
    // close symbol or a cancelling key gives 0. Custom returns the mr value itself.
    const Case cases[] = {
        {"info", [&] { return int(TKVDialog::Info({}, t)); }, {"", "", "&Ok"}, "Info", key(Esc), 1},
        {"info close symbol is false", [&] { return int(TKVDialog::Info({}, t)); }, {"", "", "&Ok"}, "Info", click(0), 0},
        {"info alternative", [&] { return int(TKVDialog::Info({}, t, true)); }, {"", "", "&Schließen"}, "Info", click(3), 1},
        {"warning", [&] { return int(TKVDialog::Warning({}, t)); }, {"", "", "&Ok"}, "Warnung", key(Char('o')), 1},
        {"error", [&] { return int(TKVDialog::Error({}, t)); }, {"", "", "&Ok"}, "Fehler", key(Enter), 1},
        {"confirm", [&] { return int(TKVDialog::Confirm({}, t)); }, {"", "&Ja", "&Nein"}, "Frage", key(Char('j')), 1},
        {"confirm alternative Esc", [&] { return int(TKVDialog::Confirm({}, t, true)); }, {"", "&Ok", "&Schließen"}, "Frage", key(Esc), 0},
        {"confirm alternative s", [&] { return int(TKVDialog::Confirm({}, t, true)); }, {"", "&Ok", "&Schließen"}, "Frage", key(Char('s')), 0},
        {"custom trims and hides", [&] { return TKVDialog::Custom({}, t, QStringLiteral(" Ja "), QStringLiteral("  "), QStringLiteral("Abbrechen ")); },
         {"Ja", "", "Abbrechen"}, "Frage", key(Char('n')), TKVDialog::mrNo},
        {"custom with args", [&] { return TKVDialog::Custom({}, QStringLiteral("%d"), {3}, QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")); },
         {"A", "B", "C"}, "Frage", click(1), TKVDialog::mrYes},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList captions;
        QString caption;
        // Captions and window title are recorded inside the callback, while the dialog is still
        // up, and before act answers it.
        const int result = WithModal(c.call, [&](TKVDialog *d) {
            captions = Captions(d);
            caption = d->windowTitle();
            c.act(d);
        });
        EXPECT_EQ(captions, c.captions);
        EXPECT_EQ(caption, c.caption);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(KVDialog, TextIsFormattedOnlyWithFittingArgs)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<QVariantList> args;
        QString expected;
    };
    // Percent signs stay literal when no argument list is given. Arguments whose types do not fit
    // the placeholders leave the text untouched. A lone CR becomes a line break, and CR LF becomes
    // a single line break.
    const Case cases[] = {
        {"percent without args stays", "100 % sicher, 5%s", std::nullopt, "100 % sicher, 5%s"},
        {"args fill in", "Datei \"%s\" (%d Bytes)", QVariantList{QStringLiteral("a.txt"), 12}, "Datei \"a.txt\" (12 Bytes)"},
        {"args that do not fit leave the text", "Datei %d", QVariantList{QStringLiteral("x")}, "Datei %d"},
        {"CR breaks lines", "eins\r\rzwei\r\ndrei", std::nullopt, "eins\n\nzwei\ndrei"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Passes the address of the list inside the optional, or nullptr when there is none.
        TDialogPtr d = TKVDialog::Prepare(dtInfo, {}, c.text, c.args ? &*c.args : nullptr, {}, {}, QStringLiteral("&Ok"));
        EXPECT_EQ(d->Text(), c.expected);
    }
}

TEST(KVDialog, HeightFollowsTheMessage)
{
    TDialogPtr one = Make(dtInfo, {}, {}, QStringLiteral("&Ok"), QStringLiteral("Eine Zeile."));
    // A one-line message gives a fixed size of 469 by 160.
    EXPECT_EQ(one->height(), 160);
    EXPECT_EQ(one->width(), 469);

    const QString tenLines = QStringLiteral("Zeile\n").repeated(9) + QStringLiteral("Zeile");
    TDialogPtr ten = Make(dtInfo, {}, {}, QStringLiteral("&Ok"), tenLines);
    // Height grows with the line count: ten font line heights plus the constant amounts 35, 45 and
    // 18.
    EXPECT_EQ(ten->height(), 10 * QFontMetrics(ten->font()).height() + 35 + 45 + 18);

    const QString longText = QStringLiteral("Ein sehr langer Satz ohne Ende. ").repeated(200);
    TDialogPtr big = Make(dtInfo, {}, {}, QStringLiteral("&Ok"), longText);
    // A very long text is capped at a height of 400.
    EXPECT_EQ(big->height(), 400);
    // This is the text area for a 400-high dialog, passed straight to MessageLines to check how
    // the text is wrapped into it.
    const QSize area(469 - 16, 400 - 35 - 45 - 16);
    const QStringList lines = TKVDialog::MessageLines(longText, big->font(), area);
    ASSERT_FALSE(lines.isEmpty());
    // Text that does not fit is cut, and its last line ends with an ellipsis character.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
    EXPECT_LE(lines.size() * QFontMetrics(big->font()).height(), area.height());
    // A word wider than the area is broken, not cut off.
    const QStringList word = TKVDialog::MessageLines(QString(300, QLatin1Char('W')), big->font(), area);
    EXPECT_GT(word.size(), 1);
}

TEST(KVDialog, PaintsTheColoursOfItsType)
{
    struct Case {
        const char *name;
        TKVDialogType type;
        quint32 header;
        quint32 symbol;
    };
    const Case cases[] = {
        {"info", dtInfo, 0xDDDDDB, 0x94968A},
        {"warning", dtWarning, 0x39A0FF, 0xFFFFFF},
        {"error", dtError, 0x1932F0, 0xFFFFFF},
        {"question", dtQuestion, 0xDDDDDB, 0x94968A},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TDialogPtr d = Make(c.type, {}, {}, QStringLiteral("&Ok"));
        EXPECT_EQ(d->HeaderColor(), c.header);
        EXPECT_EQ(d->CloseButton()->Color(), c.symbol);
        EXPECT_EQ(d->TypeButton()->Color(), c.symbol);
        ASSERT_FALSE(d->TypeButton()->Bitmap().isNull());
        ASSERT_FALSE(d->CloseButton()->Bitmap().isNull());
        const QImage shot = d->grab().toImage();
        // Sample rows: y 18 lies in the header, 10 pixels above the bottom edge is the same footer
        // value for every type, and y 60 is the message area.
        EXPECT_EQ(shot.pixelColor(200, 18), KVColor(c.header));
        EXPECT_EQ(shot.pixelColor(200, d->height() - 10), KVColor(0xDDDDDB));
        EXPECT_EQ(shot.pixelColor(200, 60), QColor(Qt::white));
        // The type symbol is tinted in the symbol colour.
        int tinted = 0;
        // Counts pixels in the corner where the type symbol sits; more than 20 in the symbol
        // colour show the bitmap was tinted.
        for (int y = 6; y < 30; ++y)
            for (int x = 12; x < 36; ++x)
                tinted += shot.pixelColor(x, y) == KVColor(c.symbol);
        EXPECT_GT(tinted, 20);
    }
}

TEST(KVDialog, TitleStripAndTypeSymbolMoveTheWindow)
{
    TDialogPtr d = Make(dtInfo, {}, {}, QStringLiteral("&Ok"));
    d->show();
    d->move(100, 100);
    // Both the widget named Header and the type symbol's box act as drag grips.
    for (QWidget *grip : {d->findChild<QWidget *>(QStringLiteral("Header")), d->BoxOf(d->TypeButton())}) {
        const QPoint start = d->pos();
        const QPoint at(5, 5);
        QTest::mousePress(grip, Qt::LeftButton, {}, at);
        // Without a window manager the dialog follows the mouse itself.
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 20)), QPointF(grip->mapToGlobal(at) + QPoint(30, 20)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(grip, &move);
        QTest::mouseRelease(grip, Qt::LeftButton, {}, at + QPoint(30, 20));
        // The window moves by exactly the mouse offset, and pressing the type symbol does not
        // close it.
        EXPECT_EQ(d->pos(), start + QPoint(30, 20));
        EXPECT_TRUE(d->isVisible());
    }
}

TEST(KVDialog, MissingGlyphLeavesTheBitmapEmpty)
{
    TDialogPtr d = Make(dtInfo, {}, {}, QStringLiteral("&Ok"));
    // Loading a name with no matching resource leaves the bitmap null, and painting must still
    // produce an image.
    d->TypeButton()->LoadBitmap(QStringLiteral("KVDIALOG_NOTHERE"));
    EXPECT_TRUE(d->TypeButton()->Bitmap().isNull());
    d->show();
    EXPECT_FALSE(d->grab().isNull());
}

TEST(KVDialog, AnswersTheStreamCopyQuestions)
{
    EXPECT_FALSE(AskInsertMedium(QStringLiteral("/media/usb"))); // no service: give up, no window

    // Registering the service lets the question functions open dialogs. It is undone at the end,
    // after which DialogService returns null.
    TKVDialog::RegisterService();
    struct Case {
        const char *name;
        std::function<bool()> ask;
        TKVDialogType type;
        QString textPart;
        QStringList captions;
        std::function<void(TKVDialog *)> act;
        bool expected;
    };
    // In the medium error dialog, Esc answers OK and means retry (true), while the close symbol
    // gives up. In the questions, Cancel (n) gives false and button 2 (OK) gives true. The %s
    // inside a path must appear unformatted.
    const Case cases[] = {
        {"medium: Esc in the error dialog retries", [] { return AskInsertMedium(QStringLiteral("/media/usb")); },
         dtError, "Bitte legen Sie einen Datenträger in Laufwerk \"/media/usb\" ein!", {"", "", "&Ok"},
         [](TKVDialog *d) { Press(d, Esc); }, true},
        {"medium: close symbol gives up", [] { return AskInsertMedium(QStringLiteral("/m")); },
         dtError, "\"/m\"", {"", "", "&Ok"},
         [](TKVDialog *d) { QTest::mouseClick(d->BoxOf(d->CloseButton()), Qt::LeftButton); }, false},
        {"write protection: n gives up", [] { return AskWriteProtected(QStringLiteral("/mnt/100%s")); },
         dtQuestion, "\"/mnt/100%s\" kann nicht gelöscht werden!\n\nHandelt es sich", {"", "&Ok", "&Schließen"},
         [](TKVDialog *d) { Press(d, Char('n')); }, false},
        {"space: OK retries", [] { return AskLackOfSpace(QStringLiteral("/media/stick")); },
         dtQuestion, "Auf dem Datenträger \"/media/stick\" befindet sich", {"", "&Ok", "&Schließen"},
         [](TKVDialog *d) { QTest::mouseClick(d->BoxOf(d->Button2()), Qt::LeftButton); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TKVDialogType type = dtCustom;
        QString title, text;
        QStringList captions;
        // The bool answer is wrapped as an int because WithModal returns int.
        const int answer = WithModal([&] { return int(c.ask()); }, [&](TKVDialog *d) {
            type = d->DialogType();
            title = d->Title();
            text = d->Text();
            captions = Captions(d);
            c.act(d);
        });
        EXPECT_EQ(answer, int(c.expected));
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(title, QStringLiteral("Datei kopieren"));
        EXPECT_TRUE(text.contains(c.textPart)) << text.toStdString();
        // Line breaks in the question texts must reach the dialog already converted, with no CR
        // left.
        EXPECT_FALSE(text.contains(QLatin1Char('\r')));
        EXPECT_EQ(captions, c.captions);
    }
    TKVDialog::UnregisterService();
    EXPECT_EQ(DialogService(), nullptr);
}
