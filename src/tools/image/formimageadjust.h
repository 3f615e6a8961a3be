#pragma once

// The image editor's adjustments dialog (Ctrl+F3): one of the frame's ten adjustments with up
// to three values and a live preview on a reduced copy.

#include <tools/image/scriptimage.h>

#include <QDialog>

#include <array>

class QComboBox;
class QLabel;
class QSlider;
class QTimer;

namespace ziven {

class TFormImageAdjust : public QDialog
{
    Q_OBJECT

public:
    TFormImageAdjust(TScriptImage *image, QWidget *parent = nullptr);

    TImageAdjustment Kind() const;
    TAdjustmentValues Values() const;
    /// Chooses the adjustment (the sliders take its defaults).
    void SetKind(TImageAdjustment kind);
    void SetValue(int index, int value);

    QComboBox *cbxKind = nullptr;
    QLabel *imgPreview = nullptr;

private:
    void KindChanged();
    void UpdatePreview();

    TScriptImage *FImage;
    std::array<QLabel *, 3> FLabels{};
    std::array<QSlider *, 3> FSliders{};
    QTimer *FPreviewTimer = nullptr;
};

} // namespace ziven
