/*
 * Shows a dialog that picks one image adjustment and up to three slider values for a TScriptImage,
 * with a live preview. The combo box index selects a row of Infos, which sets each slider's
 * caption, range and default and hides unused sliders. The same index is cast to TImageAdjustment,
 * so the table's order has to follow that enumeration. Slider moves restart a short single-shot
 * timer whose timeout asks the image for a preview of the current kind and Values(). Callers
 * should call SetKind before SetValue, since a kind change resets every slider to its default.
 */
#include "formimageadjust.h"

#include <app/scaling.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace ziven {

namespace {

// Per adjustment: its name and its sliders (caption, low, high, default; an empty caption
// hides the slider). Gamma counts in hundredths.
struct TSliderInfo
{
    // A null caption, as the {} entries in Infos leave it, marks the slider as unused and hidden.
    const char *Caption;
    int Low, High, Default;
};
struct TAdjustInfo
{
    const char *Name;
    TSliderInfo Sliders[3];
};

// Ranges are raw slider units; Values() rescales the gamma entries, so 150 on "Gamma (%)" becomes
// 1.5.
constexpr TAdjustInfo Infos[] = {
    {"Kontrast", {{"Kontrast", -100, 100, 0}, {"Mittelpunkt", 0, 100, 50}, {}}},
    {"Farbton, Sättigung, Hellwert (HSV)", {{"Farbton", -180, 180, 0}, {"Sättigung", -100, 100, 0}, {"Hellwert", -100, 100, 0}}},
    {"Farbton, Sättigung, Helligkeit (HSL)", {{"Farbton", -180, 180, 0}, {"Sättigung", -100, 100, 0}, {"Helligkeit", -100, 100, 0}}},
    {"Rot, Grün, Blau", {{"Rot", -255, 255, 0}, {"Grün", -255, 255, 0}, {"Blau", -255, 255, 0}}},
    {"Histogramm ausgleichen", {{}, {}, {}}},
    {"Fourier-Spektrum (FFT)", {{}, {}, {}}},
    {"Gamma", {{"Gamma (%)", 10, 1000, 100}, {}, {}}},
    {"Automatisch verbessern", {{}, {}, {}}},
    {"Farbkurve", {{"Mitteltöne", 0, 255, 128}, {}, {}}},
    {"Tonwerte", {{"Schwarzpunkt", 0, 255, 0}, {"Weißpunkt", 0, 255, 255}, {"Gamma (%)", 10, 1000, 100}}},
};

// Used, through ScaleSize, both for the label's minimum size and for the size of the requested
// preview.
constexpr int PreviewSide = 256;

} // namespace

TFormImageAdjust::TFormImageAdjust(TScriptImage *image, QWidget *parent)
    : QDialog(parent), FImage(image)
{
    setObjectName(QStringLiteral("FormImageAdjust"));
    setWindowTitle(QStringLiteral("Bild anpassen"));
    cbxKind = new QComboBox(this);
    for (const TAdjustInfo &info : Infos)
        cbxKind->addItem(QString::fromUtf8(info.Name));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("&Anpassung:"), cbxKind);
    for (size_t i = 0; i < FSliders.size(); ++i) {
        FLabels[i] = new QLabel(this);
        FSliders[i] = new QSlider(Qt::Horizontal, this);
        form->addRow(FLabels[i], FSliders[i]);
        // Each move restarts the timer, so a drag yields one preview about 100 ms after the last
        // change instead of one per step.
        connect(FSliders[i], &QSlider::valueChanged, this, [this] { FPreviewTimer->start(); });
    }
    imgPreview = new QLabel(this);
    imgPreview->setObjectName(QStringLiteral("imgPreview"));
    imgPreview->setAlignment(Qt::AlignCenter);
    imgPreview->setMinimumSize(ScaleSize(PreviewSide), ScaleSize(PreviewSide));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Abbrechen"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(imgPreview, 1);
    layout->addWidget(buttons);
    // The preview follows the sliders once they rest a moment.
    FPreviewTimer = new QTimer(this);
    FPreviewTimer->setSingleShot(true);
    FPreviewTimer->setInterval(100);
    connect(FPreviewTimer, &QTimer::timeout, this, &TFormImageAdjust::UpdatePreview);
    connect(cbxKind, &QComboBox::currentIndexChanged, this, &TFormImageAdjust::KindChanged);
    // Fills the sliders for the first kind and draws the first preview directly.
    KindChanged();
}

TImageAdjustment TFormImageAdjust::Kind() const
{
    return TImageAdjustment(cbxKind->currentIndex());
}

void TFormImageAdjust::SetKind(TImageAdjustment kind)
{
    cbxKind->setCurrentIndex(int(kind));
}

void TFormImageAdjust::SetValue(int index, int value)
{
    // Indexes outside 0..2 are ignored; a changed value emits valueChanged and so schedules a
    // preview.
    if (index >= 0 && index < int(FSliders.size()))
        FSliders[size_t(index)]->setValue(value);
}

TAdjustmentValues TFormImageAdjust::Values() const
{
    TAdjustmentValues values;
    // Sliders are read whether visible or not; a hidden one keeps whatever an earlier kind left in
    // it.
    const double v[3] = {double(FSliders[0]->value()), double(FSliders[1]->value()), double(FSliders[2]->value())};
    values.Value1 = v[0];
    values.Value2 = v[1];
    values.Value3 = v[2];
    switch (Kind()) {
    case iaGamma:
        values.Value1 = v[0] / 100.0;
        break;
    case iaLevels:
        values.Value3 = v[2] / 100.0;
        break;
    case iaColorCurve:
        // With "Mitteltöne" at 100 the curve runs through (0,0), (128,100) and (255,255).
        values.Curve = {QPointF(0, 0), QPointF(128, v[0]), QPointF(255, 255)};
        break;
    default:
        break;
    }
    return values;
}

void TFormImageAdjust::KindChanged()
{
    const TAdjustInfo &info = Infos[cbxKind->currentIndex()];
    for (size_t i = 0; i < FSliders.size(); ++i) {
        const TSliderInfo &s = info.Sliders[i];
        const bool used = s.Caption != nullptr;
        FLabels[i]->setVisible(used);
        FSliders[i]->setVisible(used);
        if (used) {
            FLabels[i]->setText(QString::fromUtf8(s.Caption));
            // The blocker keeps setRange's clamping and setValue from starting the timer; the
            // single preview comes from the direct call after the loop.
            const QSignalBlocker quiet(FSliders[i]);
            FSliders[i]->setRange(s.Low, s.High);
            FSliders[i]->setValue(s.Default);
        }
    }
    UpdatePreview();
}

void TFormImageAdjust::UpdatePreview()
{
    QImage preview;
    try {
        preview = FImage->AdjustmentPreview(Kind(), Values(), ScaleSize(PreviewSide));
    } catch (const EImageError &) {
        // no image or busy: no preview
    }
    imgPreview->setPixmap(preview.isNull() ? QPixmap() : QPixmap::fromImage(preview));
}

} // namespace ziven
