#pragma once

// The image editor's view over an image frame: zoom with a per-zoom cache, rulers, a
// checkerboard under transparent pixels, the pixel grid from 800 %, and the mouse tools
// (scrolling, the four selection shapes, the magic wand and the colour remover).

#include <QAbstractScrollArea>
#include <QImage>
#include <QPainterPath>
#include <QPolygon>
#include <QRect>
#include <QTimer>

namespace ziven {

class TScriptImage;

class TImageView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    enum TMouseTool { mtScroll, mtSelect, mtSelectPolygon, mtSelectCircle, mtSelectMagicWand, mtAlphaFill };

    static constexpr double MinZoom = 5;
    static constexpr double MaxZoom = 1000;

    explicit TImageView(TScriptImage *image, QWidget *parent = nullptr);

    void SetTool(TMouseTool tool);
    TMouseTool Tool() const { return FTool; }
    /// The zoom in percent.
    double Zoom() const { return FZoom; }
    /// Zooms to percent (5…1000) keeping the image point under `anchor` (viewport position;
    /// the centre when null) in place.
    void SetZoom(double percent, const QPoint *anchor = nullptr);
    /// Fits the image into the viewport (not above 100 %).
    void FitToView();
    void SetAutoFit(bool on);
    bool AutoFit() const { return FAutoFit; }
    void SetShowAlpha(bool on);
    bool ShowAlpha() const { return FShowAlpha; }
    void SetSmooth(bool on);
    /// The picker cursor in place of the tool's own.
    void SetPickerCursor(bool on);

    /// Viewport position → image pixel (may lie outside the image).
    QPoint ToImage(const QPointF &viewportPos) const;
    QPointF ToViewport(const QPointF &imagePos) const;
    /// The pixel of the displayed picture (8 bits per channel) as 0xAARRGGBB; 0 outside.
    QRgb PixelAt(const QPoint &imagePos) const;
    /// The picture the view shows (8 bits per channel with alpha).
    const QImage &Picture() const { return FPicture; }
    /// Drops an unfinished polygon; true when there was one.
    bool CancelPolygon();
    /// Moves a drawn selection by a step (arrow keys); false when the selection cannot move.
    bool MoveSelection(const QPoint &step);

signals:
    /// Zoom or scroll position changed.
    void ViewChanged();
    void MouseMoved(const QPoint &imagePos);
    /// A click of the left button that no tool took (picking happens here).
    void Clicked(const QPoint &imagePos);
    /// The colour remover changed the image.
    void AlphaFilled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    enum TShape { shNone, shRect, shEllipse, shPolygon, shMask };
    enum TDrag { dgNone, dgScroll, dgNew, dgMove, dgHandle };

    void ImageChanged();
    void UpdateScrollBars();
    void UpdateCursor();
    void Moved();
    QRectF ImageArea() const;
    QRect ShapeBox() const;
    void ApplyShape();
    int HandleAt(const QPointF &pos) const;
    /// Whether a press at the image pixel grabs the selection to move it.
    bool InsideShape(const QPoint &at) const;
    void StartMove();
    void WandAt(const QPoint &at);
    void PaintRulers();
    const QImage &ScaledPicture(bool smooth);

    TScriptImage *FImage;
    QImage FPicture;
    quint64 FRevision = ~quint64(0);
    QSize FPictureSize;
    QPainterPath FOutline; // of the selection mask, in image pixels
    qint64 FMaskKey = 0;
    bool FApplying = false;
    QImage FScaled;
    double FScaledZoom = 0;
    bool FScaledSmooth = false;
    double FZoom = 100;
    bool FAutoFit = false;
    bool FShowAlpha = true;
    bool FSmooth = false;
    bool FResting = true;
    bool FPickerCursor = false;
    TMouseTool FTool = mtScroll;
    TShape FShape = shNone;
    QRect FShapeRect;
    QPolygon FPolygon;
    QImage FMaskShape;          // a selection not drawn here: its mask cut to its bounds,
    QPoint FMaskAt;             // placed here,
    QPainterPath FMaskOutline;  // with this outline at the origin
    bool FPolygonOpen = false;
    TDrag FDrag = dgNone;
    int FHandle = -1;
    QPoint FDragStart;       // image pixel
    QPoint FDragScroll;      // viewport position
    QRect FDragOrigin;          // also FMaskAt's start while a mask moves
    QPolygon FDragPolygon;
    QPoint FPolygonHover;
    int FAntsOffset = 0;
    QTimer FAntsTimer;
    QTimer FRestTimer;
    QWidget *FRulerTop = nullptr;
    QWidget *FRulerLeft = nullptr;
};

} // namespace ziven
