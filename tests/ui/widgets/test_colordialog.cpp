/*
 * Tests TColorDialog's conversion between Qt's 16 custom colours and a comma-delimited
 * "ColorA=..." text, and its handling of colour values packed as 0xBBGGRR with red in the low
 * byte. Execute runs a modal QColorDialog, which each case answers from a polling timer once it
 * becomes visible.
 */
#include <ui/widgets/colordialog.h>
#include <ui/widgets/screencolor.h>

#include <support/qtenvironment.h>

#include <QColorDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using ziven::TColorDialog;

TEST(ColorDialog, CustomColorsWriteTheStoredForm)
{
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, Qt::white);
    // Written as BBGGRR hex: (255,0,0) becomes 0000FF and (0x12,0x34,0x56) becomes 563412. The
    // letters A to P stand for indices 0 to 15, and 15 commas separate the 16 entries.
    QColorDialog::setCustomColor(0, QColor(255, 0, 0));    // red: value 0x0000FF
    QColorDialog::setCustomColor(1, QColor(0x12, 0x34, 0x56));
    QColorDialog::setCustomColor(15, QColor(0, 0, 0));
    const QString text = TColorDialog::CustomColorsText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("ColorA=0000FF,ColorB=563412,ColorC=FFFFFF,"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral(",ColorO=FFFFFF,ColorP=000000"))) << text.toStdString();
    EXPECT_EQ(text.count(QLatin1Char(',')), 15);

    // Read back whole.
    for (int i = 0; i < 16; ++i)
        QColorDialog::setCustomColor(i, Qt::gray);
    // Returns the number of entries taken; reading the text back must reproduce it exactly.
    EXPECT_EQ(TColorDialog::SetCustomColorsText(text), 16);
    EXPECT_EQ(TColorDialog::CustomColorsText(), text);
}

TEST(ColorDialog, CustomColorsReadTheDelimitedText)
{
    struct Case {
        const char *name;
        QString text;
        int taken;
        QList<QPair<int, QColor>> expected; // every other colour is white
    };
    // Reading first resets all 16 colours to white, then applies the entries. Names ignore case
    // and may be quoted or padded with blanks. "FF" is red, and eight digits are accepted if the
    // value fits in 24 bits. Entries are skipped for Q, non-hex or empty values, other names, a
    // missing "=", or 1FFFFFFF.
    const Case cases[] = {
        {"empty text: all white", "", 0, {}},
        {"plain entries", "ColorA=0000FF,ColorC=00FF00", 2, {{0, QColor(255, 0, 0)}, {2, QColor(0, 255, 0)}}},
        {"quoted entries and blanks", "\"ColorB=FF0000\" , colord=abcdef", 2,
         {{1, QColor(0, 0, 255)}, {3, QColor(0xEF, 0xCD, 0xAB)}}},
        {"short hex", "ColorP=FF", 1, {{15, QColor(255, 0, 0)}}},
        {"eight digits within 24 bits", "ColorE=00000080", 1, {{4, QColor(0x80, 0, 0)}}},
        {"junk is skipped", "ColorQ=000000,ColorA=GG,ColorB=,Farbe=00,ColorC=1FFFFFFF,ColorD,ColorF=000001", 1,
         {{5, QColor(1, 0, 0)}}},
        {"unclosed quote", "\"ColorA=000000", 1, {{0, QColor(0, 0, 0)}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 16; ++i)
            QColorDialog::setCustomColor(i, Qt::gray);
        EXPECT_EQ(TColorDialog::SetCustomColorsText(c.text), c.taken);
        for (int i = 0; i < 16; ++i) {
            QColor want = Qt::white;
            for (const auto &e : c.expected)
                if (e.first == i)
                    want = e.second;
            EXPECT_EQ(QColorDialog::customColor(i), want) << "index " << i;
        }
    }
}

TEST(ColorDialog, PresetAndAnswerInColorValues)
{
    // Create takes a packed value, so 0x0000FF presets red, and it forces the non-native dialog.
    std::unique_ptr<QColorDialog> d = TColorDialog::Create(0x0000FF);
    EXPECT_EQ(d->currentColor(), QColor(255, 0, 0));
    EXPECT_TRUE(d->testOption(QColorDialog::DontUseNativeDialog));
    const QColor before = TColorDialog::Create(0x123456)->currentColor();
    EXPECT_EQ(before, QColor(0x56, 0x34, 0x12));

    struct Case {
        const char *name;
        quint32 preset;
        bool accept;
        bool expected;
        quint32 after;
    };
    const Case cases[] = {
        {"OK gives the chosen colour", 0x0000FF, true, true, 0x563412},
        {"cancel leaves the colour", 0x0000FF, false, false, 0x0000FF},
        {"no colour presets nothing", ziven::NoColor, false, false, ziven::NoColor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QColor shown;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            auto *dialog = qobject_cast<QColorDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            poll.stop();
            shown = dialog->currentColor();
            dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
            // OK writes the chosen (0x12,0x34,0x56) back as 0x563412; cancel leaves the value,
            // including NoColor, unchanged.
            c.accept ? dialog->accept() : dialog->reject();
        });
        poll.start();
        quint32 color = c.preset;
        EXPECT_EQ(TColorDialog::Execute(color), c.expected);
        EXPECT_EQ(color, c.after);
        if (c.preset != ziven::NoColor) {
            // Unpacks the preset: low byte red, middle byte green, high byte blue.
            EXPECT_EQ(shown, QColor(c.preset & 0xFF, (c.preset >> 8) & 0xFF, c.preset >> 16));
        }
    }
}
