#pragma once

// The image editor's dialog for a custom size, resolution and resize mode.

#include <QDialog>

class QComboBox;
class QGroupBox;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace ziven {

enum TResizeMode : int { rmResampling, rmResizing, rmRemolding };
enum TResizeAnchor : int { raCenter, raTop, raBottom, raLeft, raRight };

/// a × b / c with a 64-bit intermediate, rounded to the nearest integer with halves away from
/// zero; −1 when c is 0 or the result does not fit.
int MulDiv(int a, int b, int c);
/// The nearest integer, halves to even.
int RoundHalfEven(double value);

class TFormImageSize : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxSide = 65535;
    static constexpr int MinDpi = 70;
    static constexpr int MaxDpi = 500;

    explicit TFormImageSize(QWidget *parent = nullptr);

    /// Shows the dialog with the values; on OK writes the chosen ones back and answers true.
    static bool Execute(int &width, int &height, int &dpi, TResizeMode &mode, TResizeAnchor &anchor,
                        QWidget *parent = nullptr);

    /// Sets the fields for an image of that size (as Execute does before showing).
    void Prepare(int width, int height, int dpi, TResizeMode mode, TResizeAnchor anchor);
    /// The values the dialog stands for now (as OK writes them).
    void Result(int &width, int &height, int &dpi, TResizeMode &mode, TResizeAnchor &anchor) const;

    QGroupBox *gbxSize = nullptr;
    QToolButton *btnLock = nullptr;
    QSpinBox *edtWidth = nullptr;
    QSpinBox *edtHeight = nullptr;
    QSpinBox *edtDpi = nullptr;
    QComboBox *cbxWidth = nullptr;
    QComboBox *cbxHeight = nullptr;
    QComboBox *cbxModus = nullptr;
    QComboBox *cbxAnchor = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateActions();
    void SizeChanged(bool widthChanged);
    void UnitChanged(QComboBox *box);
    void ModeChanged();
    bool HandleKey(int key);

    bool FLocked = false;
    bool FChanged = false;
    bool FUpdating = false;
    int FOrigDpi = 0;
    int FOrigWidth = 0;
    int FOrigHeight = 0;
};

} // namespace ziven
