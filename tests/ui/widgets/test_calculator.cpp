/*
 * Tests the calculator dialog through real key and mouse events, the clipboard, the OK button,
 * scaling and the modal GetCalcResult entry point. ShownText reads the label whose object name is
 * "display", so the dialog must keep that name. GetCalcResult blocks in a modal loop, so its test
 * answers the dialog from a timer that polls for the active modal widget.
 */
#include <ui/widgets/calculator.h>

#include <support/qtenvironment.h>

#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using ziven::TCalculatorDialog;

namespace {

QString ShownText(const TCalculatorDialog &d)
{
    return d.findChild<QLabel *>(QStringLiteral("display"))->text();
}

} // namespace

TEST(Calculator, KeysAndButtonsCalculate)
{
    TCalculatorDialog d;
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Taschenrechner"));
    d.show();
    // Typed characters act as calculator keys; Return acts as "=" and leaves the dialog open.
    QTest::keyClicks(&d, QStringLiteral("12+30"));
    QTest::keyClick(&d, Qt::Key_Return);
    EXPECT_EQ(ShownText(d), QStringLiteral("42"));
    EXPECT_TRUE(d.isVisible()) << "Enter computes; it does not close the dialog";

    QTest::keyClick(&d, 'c');
    // Buttons are found by caption, which uses the Unicode × and − signs; read left to right,
    // 7×6−2,5 gives 42−2.5 = 39,5.
    for (const char16_t *caption : {u"7", u"×", u"6", u"−", u"2", u",", u"5", u"="}) {
        QPushButton *button = d.ButtonFor(QString::fromUtf16(caption));
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(ShownText(d), QStringLiteral("39,5"));

    // A typed point is taken as the decimal separator; Backspace then removes the 5, leaving "1,".
    QTest::keyClicks(&d, QStringLiteral("1.5"));
    QTest::keyClick(&d, Qt::Key_Backspace);
    EXPECT_EQ(ShownText(d), QStringLiteral("1,"));
    QTest::keyClick(&d, Qt::Key_Delete);
    EXPECT_EQ(ShownText(d), QStringLiteral("0"));
    // F9 changes the sign before any digit is typed, so the following 8 shows as -8.
    QTest::keyClick(&d, Qt::Key_F9);
    QTest::keyClicks(&d, QStringLiteral("8"));
    EXPECT_EQ(ShownText(d), QStringLiteral("-8"));

    QTest::keyClick(&d, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("-8"));
    QGuiApplication::clipboard()->setText(QStringLiteral("1.5"));
    // Ctrl+V pastes the clipboard text, turning its point into the displayed comma.
    QTest::keyClick(&d, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ShownText(d), QStringLiteral("1,5"));
}

TEST(Calculator, OkFinishesThePendingOperationAndRefusesErrors)
{
    TCalculatorDialog d;
    d.show();
    QSignalSpy accepted(&d, &QDialog::accepted);
    QTest::keyClicks(&d, QStringLiteral("1/0="));
    EXPECT_EQ(ShownText(d), QStringLiteral("Fehler"));
    // While an error is shown, OK is disabled and even a direct accept() emits no accepted signal.
    EXPECT_FALSE(d.ButtonFor(QStringLiteral("OK"))->isEnabled());
    d.accept();
    EXPECT_EQ(accepted.count(), 0);

    QTest::keyClicks(&d, QStringLiteral("c2+3"));
    // OK first completes the pending 2+3, so the dialog accepts with the value 5.
    QTest::mouseClick(d.ButtonFor(QStringLiteral("OK")), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_DOUBLE_EQ(d.Value(), 5);
}

TEST(Calculator, ScaleIncrementGrowsTheButtons)
{
    TCalculatorDialog plain;
    TCalculatorDialog grown;
    grown.SetScaleIncrement(50);
    const QPushButton *a = plain.ButtonFor(QStringLiteral("7"));
    const QPushButton *b = grown.ButtonFor(QStringLiteral("7"));
    // An increment of 50 scales the minimum height by 1.5, rounded with qRound.
    EXPECT_EQ(b->minimumHeight(), qRound(a->minimumHeight() * 1.5));
    EXPECT_GT(b->font().pixelSize(), a->font().pixelSize());
}

TEST(Calculator, GetCalcResultHandsOverTheConfirmedValue)
{
    struct Case {
        const char *name;
        int scalingMode;
        bool confirm;
        bool expected;
        long double sum;
    };
    const Case cases[] = {
        {"confirmed", 2, true, true, 42},
        {"cancelled", 0, false, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Expected increment is 40 + 5 * scalingMode: mode 2 gives 50 and mode 0 gives 40.
        int increment = -1;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *d = qobject_cast<TCalculatorDialog *>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            // The timer stops before acting, so each dialog is answered only once.
            poll.stop();
            increment = d->ScaleIncrement();
            QTest::keyClicks(d, QStringLiteral("6*7"));
            if (c.confirm)
                QTest::mouseClick(d->ButtonFor(QStringLiteral("OK")), Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        poll.start();
        long double sum = -1;
        EXPECT_EQ(ziven::GetCalcResult(sum, c.scalingMode), c.expected);
        // The cancel case still writes 0 over the starting -1.
        EXPECT_EQ(sum, c.sum);
        EXPECT_EQ(increment, 40 + 5 * c.scalingMode);
    }
}
