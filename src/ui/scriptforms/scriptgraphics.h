#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>

#include <cstdint>
#include <functional>
#include <memory>

namespace zvengine {
class THost;
class TCallContext;
struct TClassDef;
}

namespace ziven {

/// A macro's colour (TColor): $00BBGGRR, or a system colour ($FF0000nn) taken from palette.
QColor ScriptColor(int64_t color, const QPalette &palette);
int64_t ScriptColorOf(const QColor &color);

/// The state behind a TFont; the script's TFont objects are handles on it, so a control's font
/// outlives neither its control nor a handle the macro keeps.
struct TFontState
{
    QFont Font;
    int64_t Color = 0xFF000008; // clWindowText
    std::function<void()> Changed;
};

struct TPenState
{
    int64_t Color = 0; // clBlack
    int Width = 1;
    int Style = 0; // psSolid
};

struct TBrushState
{
    int64_t Color = 0xFFFFFF; // clWhite
    int Style = 0;            // bsSolid
};

/// What a TCanvas draws on: an image given by Surface (null when it is gone), shown by Changed.
struct TCanvasState
{
    std::shared_ptr<TFontState> Font = std::make_shared<TFontState>();
    std::shared_ptr<TPenState> Pen = std::make_shared<TPenState>();
    std::shared_ptr<TBrushState> Brush = std::make_shared<TBrushState>();
    std::function<QImage *()> Surface;
    std::function<void()> Changed;
    QPoint PenPos;
};

struct TGraphicsClasses
{
    zvengine::TClassDef *Font = nullptr;
    zvengine::TClassDef *Canvas = nullptr;
};

/// Declares TFont, TPen, TBrush, TCanvas, TGraphic, TBitmap, TPicture and the cl... colours.
TGraphicsClasses RegisterScriptGraphics(zvengine::THost &host);

/// Hands a handle on a font or canvas to the macro (the result of the native call).
void ReturnFont(zvengine::TCallContext &c, const TGraphicsClasses &classes, const std::shared_ptr<TFontState> &font);
void ReturnCanvas(zvengine::TCallContext &c, const TGraphicsClasses &classes, const std::shared_ptr<TCanvasState> &canvas);
/// The font passed as argument i (nil: null).
std::shared_ptr<TFontState> FontArg(zvengine::TCallContext &c, int i, const TGraphicsClasses &classes);

} // namespace ziven
