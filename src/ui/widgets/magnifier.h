#pragma once

#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>

namespace ziven {

/// The screen magnifier: a round lens that follows the mouse and shows the screen around the
/// cursor magnified four times, the pixel under the cursor framed. While it runs it holds the
/// mouse and the keyboard: a double click picks the colour under the cursor (ColorPicked) and
/// hides the lens; Esc or the right button hides it without a pick (Closed).
///
/// The lens keeps beside the cursor, never over the area it magnifies, so that it never shows
/// or picks itself.
class TMagnifier : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Factor = 4;
    static constexpr int LensSize = 200; ///< diameter in pixels

    explicit TMagnifier(QWidget *parent = nullptr);

    /// Shows the lens at the cursor and starts following it.
    void Start();
    /// Hides the lens and lets go of mouse and keyboard; no signal. Hiding it otherwise does the same.
    void Stop();
    bool IsRunning() const { return FTimer.isActive(); }

    /// The cursor position and the colour under it (blue-green-red byte order) at the last
    /// refresh; NoColor before the first.
    QPoint CursorPos() const { return FCursor; }
    quint32 CenterColor() const { return FCenterColor; }

signals:
    /// Double click: the colour of the pixel under the cursor, blue-green-red byte order;
    /// NoColor where the screen cannot be read.
    void ColorPicked(quint32 color);
    /// Hidden without a pick.
    void Closed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void Refresh();
    void Follow();

    QTimer FTimer;
    QImage FShot;
    QPoint FCursor;
    quint32 FCenterColor;
};

} // namespace ziven
