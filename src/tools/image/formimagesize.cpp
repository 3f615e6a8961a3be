/*
 * The image size dialog: it takes an image's width, height, DPI, resize mode and anchor, lets the
 * user edit them and hands them back. Execute builds the dialog, Prepare fills it with the
 * original values, exec runs it, and Result reads the edits back, turning percentages into pixels
 * against the original size. FUpdating is raised while the code itself sets controls, so their
 * change signals neither resync the other edit nor count as user edits. An event filter on the
 * dialog and its children catches Ctrl shortcuts before the focused control sees them.
 */
#include "formimagesize.h"

#include <app/scaling.h>
#include <korvel/kvenvironment.h>

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace ziven {

// Returns a*b/c rounded to the nearest integer, computed in 64 bits so the product cannot
// overflow; a zero divisor or a result outside int both give -1. Example: MulDiv(7, 50, 100) gives
// product 350, quotient 3 and rest 50; twice the rest reaches 100, so the result is 4. MulDiv(-7,
// 50, 100) truncates to -3 with rest -50 and then steps to -4.
int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const qint64 product = qint64(a) * qint64(b);
    qint64 quotient = product / c;
    const qint64 rest = product % c;
    // Halves away from zero: compare twice the rest with the divisor.
    if (2 * std::llabs(rest) >= std::llabs(qint64(c)))
        quotient += ((product < 0) != (c < 0)) ? -1 : 1;
    if (quotient > std::numeric_limits<int>::max() || quotient < std::numeric_limits<int>::min())
        return -1;
    return int(quotient);
}

// Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int RoundHalfEven(double value)
{
    return int(std::nearbyint(value)); // the default rounding mode: to nearest, ties to even
}

namespace {

// A padlock, closed; tinted red while the lock is up.
QIcon LockGlyph(bool tinted)
{
    // The pixmap is 32 by 32 at device pixel ratio 2, so the drawing below uses 16 logical units:
    // a shackle arc over a filled, rounded body.
    const int s = 16;
    QPixmap pixmap(s * 2, s * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = tinted ? QColor(255, 0, 0) : QColor(64, 64, 64);
    p.setPen(QPen(colour, 1.6));
    p.setBrush(Qt::NoBrush);
    QPainterPath shackle;
    shackle.moveTo(5, 8);
    shackle.lineTo(5, 5);
    shackle.arcTo(QRectF(5, 2, 6, 6), 180, -180);
    shackle.lineTo(11, 8);
    p.drawPath(shackle);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(3, 7.5, 10, 7), 1.5, 1.5);
    p.end();
    return QIcon(pixmap);
}

// Closes the bold tag that each caller's tooltip opens before its shortcut, so only the shortcut
// is shown in bold.
QString RichHint(const QString &hint)
{
    return hint + QStringLiteral("</b>");
}

} // namespace

TFormImageSize::TFormImageSize(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("FormImageSize"));
    setWindowTitle(QStringLiteral("Bildgröße"));

    gbxSize = new QGroupBox(this);
    auto *grid = new QGridLayout(gbxSize);
    const auto spin = [this](int low, int high, const char *name) {
        auto *edit = new QSpinBox(gbxSize);
        edit->setObjectName(QLatin1String(name));
        edit->setRange(low, high);
        edit->setSingleStep(1);
        edit->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        edit->setAccelerated(true);
        return edit;
    };
    // Index 0 is pixels and index 1 is percent; Result and SizeChanged rely on this order.
    const auto units = [this](const char *name) {
        auto *box = new QComboBox(gbxSize);
        box->setObjectName(QLatin1String(name));
        box->addItems({QStringLiteral("Pixel"), QStringLiteral("Prozent")});
        box->setToolTip(RichHint(QStringLiteral("Zwischen Pixel und Prozenz umschalten<br><b>(STRG+P)")));
        return box;
    };
    edtWidth = spin(1, MaxSide, "edtWidth");
    edtHeight = spin(1, MaxSide, "edtHeight");
    edtDpi = spin(MinDpi, MaxDpi, "edtDpi");
    cbxWidth = units("cbxWidth");
    cbxHeight = units("cbxHeight");
    btnLock = new QToolButton(gbxSize);
    btnLock->setObjectName(QStringLiteral("btnLock"));
    btnLock->setCheckable(true);
    // The dialog starts with the aspect ratio locked; ModeChanged may change this until the user
    // sets the lock by hand.
    btnLock->setChecked(true);
    btnLock->setAutoRaise(true);
    btnLock->setToolTip(RichHint(QStringLiteral("Breite und Größe synchronisieren<br><b>(STRG+L)")));
    auto *bracket = new QLabel(QStringLiteral("⌉\n⌋"), gbxSize);
    const auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, gbxSize);
        l->setBuddy(buddy);
        return l;
    };
    grid->addWidget(label(QStringLiteral("&Breite:"), edtWidth), 0, 0);
    grid->addWidget(edtWidth, 0, 1);
    grid->addWidget(cbxWidth, 0, 2);
    grid->addWidget(label(QStringLiteral("&Höhe:"), edtHeight), 1, 0);
    grid->addWidget(edtHeight, 1, 1);
    grid->addWidget(cbxHeight, 1, 2);
    grid->addWidget(bracket, 0, 3, 2, 1);
    grid->addWidget(btnLock, 0, 4, 2, 1);
    grid->addWidget(label(QStringLiteral("&Auflösung:"), edtDpi), 2, 0);
    grid->addWidget(edtDpi, 2, 1);

    // The item order must match TResizeMode, because the index is cast to and from that enum.
    cbxModus = new QComboBox(this);
    cbxModus->setObjectName(QStringLiteral("cbxModus"));
    cbxModus->addItems({QStringLiteral("Bild verkleinern / vergößern"), QStringLiteral("Arbeitsfläche anpassen"),
                        QStringLiteral("Bildgröße > Arbeitsfläche")});
    cbxModus->setToolTip(RichHint(QStringLiteral("Berechnungsmodus für Bild wählen<br><b>(STRG+M)")));
    cbxAnchor = new QComboBox(this);
    cbxAnchor->setObjectName(QStringLiteral("cbxAnchor"));
    cbxAnchor->addItems({QStringLiteral("Zentrum / Mitte"), QStringLiteral("Oberen Bereich"), QStringLiteral("Unteren Bereich"),
                         QStringLiteral("Linken Bereich"), QStringLiteral("Rechten Bereich")});
    cbxAnchor->setToolTip(RichHint(QStringLiteral("Zu erhaltenen Bildbereich wählen<br><b>(STRG+E)")));
    auto *below = new QGridLayout;
    auto *modusLabel = new QLabel(QStringLiteral("&Modus:"), this);
    modusLabel->setBuddy(cbxModus);
    auto *anchorLabel = new QLabel(QStringLiteral("&Erhalten:"), this);
    anchorLabel->setBuddy(cbxAnchor);
    below->addWidget(modusLabel, 0, 0);
    below->addWidget(cbxModus, 0, 1);
    below->addWidget(anchorLabel, 1, 0);
    below->addWidget(cbxAnchor, 1, 1);
    below->setColumnStretch(1, 1);

    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(gbxSize);
    layout->addLayout(below);
    layout->addStretch(1);
    layout->addLayout(buttons);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(edtWidth, &QSpinBox::valueChanged, this, [this] { SizeChanged(true); });
    connect(edtHeight, &QSpinBox::valueChanged, this, [this] { SizeChanged(false); });
    connect(edtDpi, &QSpinBox::valueChanged, this, [this] {
        if (!FUpdating) {
            FChanged = true;
            UpdateActions();
        }
    });
    connect(cbxWidth, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(cbxWidth); });
    connect(cbxHeight, &QComboBox::currentIndexChanged, this, [this] { UnitChanged(cbxHeight); });
    connect(cbxModus, &QComboBox::currentIndexChanged, this, [this] { ModeChanged(); });
    // Once the user has clicked the lock, FLocked stops ModeChanged from setting it automatically.
    connect(btnLock, &QToolButton::clicked, this, [this] {
        FLocked = true;
        UpdateActions();
    });

    // Key preview: the dialog's keys reach it before its controls.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    installEventFilter(this);
    // Starts at the scaled default size but never smaller than the layout needs.
    const QSize client(ScaleSize(282), ScaleSize(258));
    resize(client.expandedTo(sizeHint()));
    UpdateActions();
}

// The out parameters change only when the dialog is accepted; on cancel they keep the caller's
// values.
bool TFormImageSize::Execute(int &width, int &height, int &dpi, TResizeMode &mode, TResizeAnchor &anchor, QWidget *parent)
{
    TFormImageSize dialog(parent);
    dialog.Prepare(width, height, dpi, mode, anchor);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    dialog.Result(width, height, dpi, mode, anchor);
    return true;
}

void TFormImageSize::Prepare(int width, int height, int dpi, TResizeMode mode, TResizeAnchor anchor)
{
    FOrigWidth = width;
    FOrigHeight = height;
    FOrigDpi = dpi;
    // Setting the edits here must not mark the dialog changed, so OK stays disabled until the user
    // edits something.
    FUpdating = true;
    edtWidth->setValue(width);
    edtHeight->setValue(height);
    edtDpi->setValue(dpi);
    cbxModus->setCurrentIndex(int(mode));
    cbxAnchor->setCurrentIndex(int(anchor));
    FUpdating = false;
    gbxSize->setTitle(QStringLiteral("Pixelmaße [Original: %1 x %2 / %3 DPI]").arg(width).arg(height).arg(dpi));
    UpdateActions();
}

void TFormImageSize::Result(int &width, int &height, int &dpi, TResizeMode &mode, TResizeAnchor &anchor) const
{
    // In percent mode the edit holds a percentage of the original: 50 % of an original width of
    // 640 gives MulDiv(640, 50, 100) = 320.
    width = cbxWidth->currentIndex() == 0 ? edtWidth->value() : MulDiv(FOrigWidth, edtWidth->value(), 100);
    height = cbxHeight->currentIndex() == 0 ? edtHeight->value() : MulDiv(FOrigHeight, edtHeight->value(), 100);
    dpi = edtDpi->value();
    mode = TResizeMode(cbxModus->currentIndex());
    anchor = TResizeAnchor(cbxAnchor->currentIndex());
}

void TFormImageSize::UpdateActions()
{
    // The anchor only matters for modes other than resampling, so it is disabled there.
    cbxAnchor->setEnabled(cbxModus->currentIndex() != rmResampling);
    btnLock->setIcon(LockGlyph(!btnLock->isChecked()));
    btnOK->setEnabled(FChanged);
}

void TFormImageSize::SizeChanged(bool widthChanged)
{
    if (FUpdating)
        return;
    FUpdating = true;
    // Only cbxWidth is checked for the unit, because UnitChanged always keeps both unit boxes the
    // same. Example in pixels with an original of 640 x 480: a width of 320 gives 320 * 0.15625 *
    // 4.8 = 240. In percent the other edit simply takes the same percentage.
    if (btnLock->isChecked() && FOrigWidth > 0 && FOrigHeight > 0) {
        const bool pixels = cbxWidth->currentIndex() == 0;
        if (widthChanged) {
            const int w = edtWidth->value();
            edtHeight->setValue(pixels ? RoundHalfEven(w * (100.0 / FOrigWidth) * (FOrigHeight / 100.0)) : w);
        } else {
            const int h = edtHeight->value();
            edtWidth->setValue(pixels ? RoundHalfEven(h * (100.0 / FOrigHeight) * (FOrigWidth / 100.0)) : h);
        }
    }
    FChanged = true;
    FUpdating = false;
    UpdateActions();
}

void TFormImageSize::UnitChanged(QComboBox *box)
{
    if (FUpdating)
        return;
    // The guard stops the second box's signal from running UnitChanged again.
    FUpdating = true;
    QComboBox *other = box == cbxWidth ? cbxHeight : cbxWidth;
    other->setCurrentIndex(box->currentIndex());
    // While nothing is edited, each edit holds either the original size or 100, so one formula
    // converts both ways: 640 pixels of 640 gives MulDiv(100, 640, 640) = 100, and 100 % gives
    // MulDiv(100, 640, 100) = 640. After an edit the numbers stay as they are and are read in the
    // new unit.
    if (!FChanged) {
        // Nothing edited yet: the image's pixel size becomes 100 % and back.
        edtWidth->setValue(MulDiv(100, FOrigWidth, edtWidth->value()));
        edtHeight->setValue(MulDiv(100, FOrigHeight, edtHeight->value()));
    }
    FUpdating = false;
    UpdateActions();
}

void TFormImageSize::ModeChanged()
{
    // Until the lock is set by hand it follows the mode: unlocked for rmRemolding, locked for any
    // other mode.
    if (!FUpdating && !FLocked)
        btnLock->setChecked(cbxModus->currentIndex() != rmRemolding);
    UpdateActions();
}

bool TFormImageSize::HandleKey(int key)
{
    switch (key) {
    // Ctrl+1 to Ctrl+3 pick the mode by index, relying on Qt's digit keys having consecutive
    // codes.
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
        cbxModus->setCurrentIndex(key - Qt::Key_1);
        break;
    case Qt::Key_E:
        cbxAnchor->setCurrentIndex((cbxAnchor->currentIndex() + 1) % cbxAnchor->count());
        break;
    case Qt::Key_L:
        btnLock->setChecked(!btnLock->isChecked());
        FLocked = true;
        UpdateActions();
        break;
    case Qt::Key_M:
        cbxModus->setCurrentIndex((cbxModus->currentIndex() + 1) % cbxModus->count());
        break;
    case Qt::Key_P:
        // Only the width box is switched; its index signal runs UnitChanged, which moves the
        // height box to the same unit.
        cbxWidth->setCurrentIndex(cbxWidth->currentIndex() == 0 ? 1 : 0);
        break;
    default:
        return false;
    }
    korvel::TKVEnvironment::FlushInput(1);
    // After a handled shortcut, the text of a focused spin edit is selected so typing replaces it.
    if (auto *edit = qobject_cast<QSpinBox *>(focusWidget()))
        edit->selectAll();
    return true;
}

bool TFormImageSize::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The keypad modifier is masked off so the digits on the number pad work too; any other
        // modifier added to Ctrl, such as Shift, leaves the key to the controls.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier && HandleKey(key->key()))
            return true;
    } else if (event->type() == QEvent::ShortcutOverride) {
        // Keep a spin edit's own Ctrl keys (Ctrl+E: end of line) from hiding ours.
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            switch (key->key()) {
            case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_E: case Qt::Key_L: case Qt::Key_M: case Qt::Key_P:
                // Accepting the override makes Qt deliver the key as a normal key press, which the
                // first branch then handles.
                event->accept();
                return true;
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace ziven
