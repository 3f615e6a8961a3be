/*
 * Shows a fixed-size modal box of "name=value" rows, one row per list entry, with bold names on
 * the left and values from x = 140, centred on the primary screen. Return, Enter and Escape all
 * close it through accept.
 */
#include "infobox.h"

#include <app/scaling.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>

namespace ziven {

namespace {

constexpr int RowHeight = 22;
constexpr int Top = 12;
constexpr int Width = 300;
constexpr int ValueLeft = 140;

} // namespace

TInfoBox::TInfoBox(const QString &caption, const QStringList &labels, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // The height grows with the row count: 3 entries give 3 × 22 + 36 = 102 px.
    setFixedSize(Width, int(labels.size()) * RowHeight + 36);
    const int nameLeft = ScaleSize(4);
    int y = Top;
    for (const QString &item : labels) {
        // An empty entry still takes a row, because y advances below either way.
        if (!item.isEmpty()) {
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            // Splits at the first '=', so the value may contain more '='; without any '=' the
            // whole entry is the name.
            const QString name = eq < 0 ? item : item.left(eq);
            const QString value = eq < 0 ? QString() : item.mid(eq + 1);
            if (!name.isEmpty()) {
                auto *label = new QLabel(name + QLatin1Char(':'), this);
                label->setTextFormat(Qt::PlainText);
                QFont bold = label->font();
                bold.setBold(true);
                label->setFont(bold);
                label->setGeometry(nameLeft, y, ValueLeft - nameLeft - 4, RowHeight);
                label->setObjectName(QStringLiteral("name"));
            }
            if (!value.isEmpty()) {
                auto *label = new QLabel(value, this);
                label->setTextFormat(Qt::PlainText);
                label->setGeometry(ValueLeft, y, Width - ValueLeft - 4, RowHeight);
                label->setObjectName(QStringLiteral("value"));
            }
        }
        y += RowHeight;
    }
    // Centres the box on the primary screen's available area, when there is a screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

bool TInfoBox::Execute(const QString &caption, const QStringList &labels, QWidget *parent)
{
    // An empty list shows nothing and returns false.
    if (labels.isEmpty())
        return false;
    TInfoBox box(caption, labels, parent);
    // The exec result is ignored; true only says the box was shown.
    box.exec();
    return true;
}

void TInfoBox::keyPressEvent(QKeyEvent *event)
{
    // Escape accepts as well, so the keyboard never gives a rejected result.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Escape) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace ziven
