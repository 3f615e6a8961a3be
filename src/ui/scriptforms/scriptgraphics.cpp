/*
 * Registers with the host the script classes TFont, TPen, TBrush, TCanvas, TGraphic, TBitmap and
 * TPicture, plus TColor, the colour constants and the style enumerations. Each script object is a
 * THandle holding a shared_ptr to native state. Properties that hand out a sub-object, such as
 * Canvas.Font, Bitmap.Canvas or Picture.Bitmap, return a new handle on the same state, so a change
 * made through either handle is seen by both. Every drawing call goes through Draw, which gets the
 * canvas's surface, sets up a painter from the canvas's pen, brush and font, paints, and then
 * calls the canvas's Changed hook. RegisterScriptGraphics returns the font and canvas classes,
 * which ReturnFont, ReturnCanvas and FontArg need later; ScriptColor and ScriptColorOf convert
 * between TColor integers and QColor.
 */
#include "scriptgraphics.h"

#include "scriptvalues.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>

namespace ziven {

namespace {

using zvengine::TCallContext;
using zvengine::TClassDef;
using zvengine::THost;
using C = TCallContext;

// A colour whose top byte is all set is a system colour, and its low byte selects a palette role
// through SystemRole. Plain colours keep red in the low byte, then green, then blue.
constexpr int64_t KSystemColor = 0xFF000000;
// Neither side may be larger than this. The side limit alone is not enough: 16384 × 16384 is about
// 268 million pixels, which is more than the total limit below.
constexpr int KMaxBitmapSide = 16384;
// The total pixel limit is 64 × 2^20 = 67,108,864 pixels. For example, a 16384 × 4096 bitmap is
// exactly at the limit and is allowed.
constexpr int64_t KMaxBitmapPixels = int64_t(64) << 20;

// The standard colours; the system ones carry the index of their palette role below.
const struct
{
    const char *Name;
    int64_t Value;
} KColors[] = {
    {"clBlack", 0x000000},     {"clMaroon", 0x000080},    {"clGreen", 0x008000},       {"clOlive", 0x008080},
    {"clNavy", 0x800000},      {"clPurple", 0x800080},    {"clTeal", 0x808000},        {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},    {"clRed", 0x0000FF},       {"clLime", 0x00FF00},        {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},      {"clFuchsia", 0xFF00FF},   {"clAqua", 0xFFFF00},        {"clWhite", 0xFFFFFF},
    {"clLtGray", 0xC0C0C0},    {"clDkGray", 0x808080},    {"clMoneyGreen", 0xC0DCC0},  {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},     {"clMedGray", 0xA4A0A0},   {"clNone", 0x1FFFFFFF},      {"clDefault", 0x20000000},
    {"clScrollBar", KSystemColor | 0}, {"clBackground", KSystemColor | 1}, {"clActiveCaption", KSystemColor | 2},
    {"clWindow", KSystemColor | 5},    {"clWindowFrame", KSystemColor | 6}, {"clWindowText", KSystemColor | 8},
    {"clHighlight", KSystemColor | 13}, {"clHighlightText", KSystemColor | 14}, {"clBtnFace", KSystemColor | 15},
    {"clBtnShadow", KSystemColor | 16}, {"clGrayText", KSystemColor | 17}, {"clBtnText", KSystemColor | 18},
    {"clBtnHighlight", KSystemColor | 20}, {"clInfoText", KSystemColor | 23}, {"clInfoBk", KSystemColor | 24},
};

// Maps the index carried in a system colour's low byte to a Qt palette role. Any index not listed
// here, including 0, 1 and 2, falls back to Window.
QPalette::ColorRole SystemRole(int index)
{
    switch (index) {
    case 5: return QPalette::Base;
    case 6: return QPalette::Shadow;
    case 8: return QPalette::Text;
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 16: return QPalette::Dark;
    case 17: return QPalette::PlaceholderText;
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    case 15: return QPalette::Button;
    default: return QPalette::Window;
    }
}

// The array order follows TPenStyle (psSolid … psClear), so psClear (5) gives Qt::NoPen. The Style
// setter does not check its value, so any number outside 0..5 draws a solid line.
Qt::PenStyle PenStyle(int style)
{
    static const Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine, Qt::DashDotLine, Qt::DashDotDotLine, Qt::NoPen};
    return style >= 0 && style < 6 ? styles[style] : Qt::SolidLine;
}

// The array order follows TBrushStyle, so bsClear (1) gives Qt::NoBrush. Values outside 0..7 fall
// back to a solid fill.
Qt::BrushStyle BrushStyle(int style)
{
    static const Qt::BrushStyle styles[] = {Qt::SolidPattern, Qt::NoBrush, Qt::HorPattern, Qt::VerPattern,
                                            Qt::FDiagPattern, Qt::BDiagPattern, Qt::CrossPattern, Qt::DiagCrossPattern};
    return style >= 0 && style < 8 ? styles[style] : Qt::SolidPattern;
}

// The state behind TGraphic and TBitmap (one native layout for both).
struct TImageState
{
    QImage Image; // null while a side is 0
    // Keeps the requested size even while Image is null. For example, setting Width to 100 while
    // Height is 0 stores 100 × 0 here, and a later Height of 50 then creates a 100 × 50 image.
    QSize Size{0, 0};
    // Created on first use by CanvasOf and then reused, so pen, brush, font and pen position
    // persist between calls to Bitmap.Canvas.
    std::shared_ptr<TCanvasState> Canvas;
};
// Only the address is used, as a family tag that TGraphic and TBitmap share for their destructors;
// the value itself plays no part.
const char KGraphicFamily = 0;

struct TPictureState
{
    // Never null. A picture always owns one bitmap state, which its Bitmap and Graphic properties
    // return and its setters overwrite.
    std::shared_ptr<TImageState> Bitmap = std::make_shared<TImageState>();
};

// The canvas reaches its image through a weak_ptr because the image already holds the canvas
// strongly; a strong pointer back would create a cycle that keeps both alive. Once the image is
// gone, Surface returns null and Draw raises a script error.
std::shared_ptr<TCanvasState> CanvasOf(const std::shared_ptr<TImageState> &image)
{
    if (!image->Canvas) {
        image->Canvas = std::make_shared<TCanvasState>();
        std::weak_ptr<TImageState> weak = image;
        image->Canvas->Surface = [weak]() -> QImage * {
            auto state = weak.lock();
            return state ? &state->Image : nullptr;
        };
    }
    return image->Canvas;
}

// Raises a script error for a negative or oversized request. The product is computed in 64 bits,
// so sides up to the limit cannot overflow int. If either side is 0, the image becomes null.
void Resize(C &c, TImageState &state, int width, int height)
{
    if (width < 0 || height < 0 || width > KMaxBitmapSide || height > KMaxBitmapSide
        || int64_t(width) * height > KMaxBitmapPixels)
        c.Raise(QStringLiteral("A bitmap of %1 x %2 pixels is not possible").arg(width).arg(height));
    // Setting the current size again is a no-op, so repeated Width or Height assignments do not
    // repaint the image.
    if (QSize(width, height) == state.Size)
        return;
    state.Size = QSize(width, height);
    QImage image;
    if (width > 0 && height > 0) {
        image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
        // New pixels start white. The old image is drawn at the top-left corner, so growing keeps
        // the old content and shrinking crops the right and bottom edges.
        image.fill(Qt::white);
        QPainter p(&image);
        p.drawImage(0, 0, state.Image);
    }
    state.Image = image;
}

void LoadImage(C &c, TImageState &state, const QString &fileName)
{
    QImage image;
    if (!image.load(fileName))
        c.Raise(QStringLiteral("Cannot load the image file '%1'").arg(fileName));
    // Converting to the premultiplied format keeps loaded images in the same format that Resize
    // creates, so both paint the same way.
    state.Image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    state.Size = state.Image.size();
}

void SaveImage(C &c, const TImageState &state, const QString &fileName)
{
    const QByteArray suffix = QFileInfo(fileName).suffix().toLower().toLatin1();
    // A null format lets Qt pick the writer from the suffix for png, jpg, jpeg and gif. Any other
    // suffix, or none, is written as BMP.
    const char *format = suffix == "png" || suffix == "jpg" || suffix == "jpeg" || suffix == "gif" ? nullptr : "BMP";
    // Saving an empty (null) image raises a script error, just as a failed write does.
    if (state.Image.isNull() || !state.Image.save(fileName, format))
        c.Raise(QStringLiteral("Cannot save the image file '%1'").arg(fileName));
}

TCanvasState &Canvas(C &c)
{
    return HandleState<TCanvasState>(c);
}

template <typename F>
void Draw(C &c, F &&paint)
{
    TCanvasState &canvas = Canvas(c);
    // A canvas created directly by a macro has no Surface, so drawing on it raises a script error;
    // only canvases taken from a bitmap or a form can paint.
    QImage *image = canvas.Surface ? canvas.Surface() : nullptr;
    if (!image || image->isNull())
        c.Raise(QStringLiteral("The canvas has nothing to draw on"));
    {
        // The painter is rebuilt from the canvas state on every call, so a change to Pen, Brush or
        // Font applies to the next drawing without any other bookkeeping.
        QPainter p(image);
        const QPalette palette = QGuiApplication::palette();
        const TPenState &pen = *canvas.Pen;
        p.setPen(QPen(ScriptColor(pen.Color, palette), pen.Width, PenStyle(pen.Style)));
        const TBrushState &brush = *canvas.Brush;
        p.setBrush(QBrush(ScriptColor(brush.Color, palette), BrushStyle(brush.Style)));
        p.setFont(canvas.Font->Font);
        paint(p, canvas);
    }
    // This runs after the painter's scope has closed, so painting on the image is finished before
    // the owner is notified of the change.
    if (canvas.Changed)
        canvas.Changed();
}

QRect RectArg(C &c)
{
    // The script's X2 and Y2 are exclusive, but QRect's bottom-right corner is inclusive, hence
    // the minus 1. For example, (10, 20, 30, 25) gives a rectangle 20 wide and 5 high.
    // normalized() swaps the corners when they are reversed.
    return QRect(QPoint(int(c.Int(0)), int(c.Int(1))), QPoint(int(c.Int(2)) - 1, int(c.Int(3)) - 1)).normalized();
}

// Gives a class a destructor for its handle and a Create constructor that wraps a fresh default
// state. The family argument lets related classes share a destructor tag.
template <typename T>
void AddHandleClass(THost &host, TClassDef *cls, const void *family = nullptr)
{
    host.SetDestructor(cls, DestroyHandle<T>, family);
    host.AddConstructor(cls, QStringLiteral("constructor Create;"),
                        [cls](C &c) { c.ReturnObject(new THandle<T>{std::make_shared<T>()}, cls, true); });
}

// Returns null when argument i is not an object of cls or one of its subclasses. Callers treat
// null as "no source" and leave their target unchanged.
template <typename T>
std::shared_ptr<T> HandleArg(C &c, int i, TClassDef *cls)
{
    TClassDef *given = c.ObjectClass(i);
    if (!given || !given->InheritsFrom(cls))
        return nullptr;
    return static_cast<THandle<T> *>(c.Object(i))->P;
}

// Each call allocates a new script handle but shares the state, so two handles returned for the
// same font or canvas refer to one object.
template <typename T>
void ReturnHandle(C &c, TClassDef *cls, const std::shared_ptr<T> &state)
{
    c.ReturnObject(new THandle<T>{state}, cls, true);
}

void RegisterFont(THost &host, TClassDef *font)
{
    AddHandleClass<TFontState>(host, font);
    // Fonts owned by a form control presumably set Changed so the widget can update; a standalone
    // TFont has no hook, so this guard skips the call.
    auto changed = [](TFontState &f) {
        if (f.Changed)
            f.Changed();
    };
    host.AddProperty(
        font, QStringLiteral("Name"), QStringLiteral("string"), [](C &c) { c.Return(HandleState<TFontState>(c).Font.family()); },
        [changed](C &c) {
            TFontState &f = HandleState<TFontState>(c);
            f.Font.setFamily(c.Str(0));
            changed(f);
        });
    host.AddProperty(
        font, QStringLiteral("Size"), QStringLiteral("Integer"),
        [](C &c) { c.Return(int64_t(HandleState<TFontState>(c).Font.pointSize())); },
        [changed](C &c) {
            TFontState &f = HandleState<TFontState>(c);
            const int64_t size = c.Int(0);
            // Sizes outside 1..1000 points raise a script error instead of reaching QFont.
            if (size < 1 || size > 1000)
                c.Raise(QStringLiteral("A font size of %1 is not possible").arg(size));
            f.Font.setPointSize(int(size));
            changed(f);
        });
    host.AddProperty(
        font, QStringLiteral("Color"), QStringLiteral("TColor"), [](C &c) { c.Return(HandleState<TFontState>(c).Color); },
        [changed](C &c) {
            TFontState &f = HandleState<TFontState>(c);
            f.Color = c.Int(0);
            changed(f);
        });
    host.AddProperty(
        font, QStringLiteral("Style"), QStringLiteral("TFontStyles"),
        [](C &c) {
            const QFont &f = HandleState<TFontState>(c).Font;
            // The bits follow the order of the TFontStyle enumeration: bold 1, italic 2, underline
            // 4, strikeout 8. For example, [fsBold, fsUnderline] reads back as 5.
            ReturnSet(c, uint64_t(f.bold()) | uint64_t(f.italic()) << 1 | uint64_t(f.underline()) << 2
                             | uint64_t(f.strikeOut()) << 3);
        },
        [changed](C &c) {
            TFontState &f = HandleState<TFontState>(c);
            const uint64_t bits = SetArg(c, 0);
            f.Font.setBold(bits & 1);
            f.Font.setItalic(bits & 2);
            f.Font.setUnderline(bits & 4);
            f.Font.setStrikeOut(bits & 8);
            changed(f);
        });
    host.AddMethod(font, QStringLiteral("procedure Assign(Source: TFont);"), [font, changed](C &c) {
        TFontState &f = HandleState<TFontState>(c);
        // A nil argument or one of the wrong class leaves the font unchanged. Only the QFont and
        // the colour are copied; the Changed hook stays with this font.
        if (auto source = HandleArg<TFontState>(c, 0, font)) {
            f.Font = source->Font;
            f.Color = source->Color;
            changed(f);
        }
    });
}

void RegisterPenAndBrush(THost &host, TClassDef *pen, TClassDef *brush)
{
    AddHandleClass<TPenState>(host, pen);
    host.AddProperty(
        pen, QStringLiteral("Color"), QStringLiteral("TColor"), [](C &c) { c.Return(HandleState<TPenState>(c).Color); },
        [](C &c) { HandleState<TPenState>(c).Color = c.Int(0); });
    host.AddProperty(
        pen, QStringLiteral("Width"), QStringLiteral("Integer"), [](C &c) { c.Return(int64_t(HandleState<TPenState>(c).Width)); },
        [](C &c) { HandleState<TPenState>(c).Width = int(std::clamp<int64_t>(c.Int(0), 0, 1000)); });
    host.AddProperty(
        pen, QStringLiteral("Style"), QStringLiteral("TPenStyle"), [](C &c) { c.Return(int64_t(HandleState<TPenState>(c).Style)); },
        [](C &c) { HandleState<TPenState>(c).Style = int(c.Int(0)); });
    host.AddMethod(pen, QStringLiteral("procedure Assign(Source: TPen);"), [pen](C &c) {
        if (auto source = HandleArg<TPenState>(c, 0, pen))
            HandleState<TPenState>(c) = *source;
    });

    AddHandleClass<TBrushState>(host, brush);
    host.AddProperty(
        brush, QStringLiteral("Color"), QStringLiteral("TColor"), [](C &c) { c.Return(HandleState<TBrushState>(c).Color); },
        [](C &c) { HandleState<TBrushState>(c).Color = c.Int(0); });
    host.AddProperty(
        brush, QStringLiteral("Style"), QStringLiteral("TBrushStyle"),
        [](C &c) { c.Return(int64_t(HandleState<TBrushState>(c).Style)); }, [](C &c) { HandleState<TBrushState>(c).Style = int(c.Int(0)); });
    host.AddMethod(brush, QStringLiteral("procedure Assign(Source: TBrush);"), [brush](C &c) {
        if (auto source = HandleArg<TBrushState>(c, 0, brush))
            HandleState<TBrushState>(c) = *source;
    });
}

void RegisterCanvas(THost &host, TClassDef *canvas, TClassDef *font, TClassDef *pen, TClassDef *brush)
{
    // A canvas of its own draws on nothing; macros take one from a bitmap or a form.
    host.SetDestructor(canvas, DestroyHandle<TCanvasState>);
    host.AddProperty(
        canvas, QStringLiteral("Font"), QStringLiteral("TFont"), [font](C &c) { ReturnHandle(c, font, Canvas(c).Font); },
        [font](C &c) {
            // The source values are copied into the canvas's existing font rather than replacing
            // the pointer, so handles obtained earlier from Canvas.Font still see the canvas font.
            if (auto source = HandleArg<TFontState>(c, 0, font))
                Canvas(c).Font->Font = source->Font, Canvas(c).Font->Color = source->Color;
        });
    host.AddProperty(
        canvas, QStringLiteral("Pen"), QStringLiteral("TPen"), [pen](C &c) { ReturnHandle(c, pen, Canvas(c).Pen); },
        [pen](C &c) {
            // Copies the whole pen state into the canvas's own pen, for the same reason as the
            // font setter: earlier handles must keep pointing at the live state.
            if (auto source = HandleArg<TPenState>(c, 0, pen))
                *Canvas(c).Pen = *source;
        });
    host.AddProperty(
        canvas, QStringLiteral("Brush"), QStringLiteral("TBrush"), [brush](C &c) { ReturnHandle(c, brush, Canvas(c).Brush); },
        [brush](C &c) {
            if (auto source = HandleArg<TBrushState>(c, 0, brush))
                *Canvas(c).Brush = *source;
        });
    host.AddMethod(canvas, QStringLiteral("procedure MoveTo(X, Y: Integer);"),
                   [](C &c) { Canvas(c).PenPos = QPoint(int(c.Int(0)), int(c.Int(1))); });
    host.AddMethod(canvas, QStringLiteral("procedure LineTo(X, Y: Integer);"), [](C &c) {
        const QPoint to(int(c.Int(0)), int(c.Int(1)));
        Draw(c, [&](QPainter &p, TCanvasState &s) { p.drawLine(s.PenPos, to); });
        // The pen position is updated only after Draw succeeds, so a LineTo on a canvas with no
        // surface leaves PenPos unchanged.
        Canvas(c).PenPos = to;
    });
    host.AddMethod(canvas, QStringLiteral("procedure Rectangle(X1, Y1, X2, Y2: Integer);"), [](C &c) {
        const QRect r = RectArg(c);
        // Without a pen, QPainter only fills the rectangle, and a fill comes out one pixel
        // narrower and shorter than a stroked outline. Widening r by one keeps the painted area
        // the same size either way.
        Draw(c, [&](QPainter &p, TCanvasState &) { p.drawRect(r.adjusted(0, 0, p.pen().style() == Qt::NoPen ? 1 : 0, p.pen().style() == Qt::NoPen ? 1 : 0)); });
    });
    host.AddMethod(canvas, QStringLiteral("procedure FillRect(X1, Y1, X2, Y2: Integer);"), [](C &c) {
        const QRect r = RectArg(c);
        Draw(c, [&](QPainter &p, TCanvasState &) { p.fillRect(r, p.brush()); });
    });
    host.AddMethod(canvas, QStringLiteral("procedure Ellipse(X1, Y1, X2, Y2: Integer);"), [](C &c) {
        const QRect r = RectArg(c);
        Draw(c, [&](QPainter &p, TCanvasState &) { p.drawEllipse(r); });
    });
    host.AddMethod(canvas, QStringLiteral("procedure TextOut(X, Y: Integer; const Text: string);"), [](C &c) {
        const QPoint at(int(c.Int(0)), int(c.Int(1)));
        const QString text = c.Str(2);
        Draw(c, [&](QPainter &p, TCanvasState &s) {
            const QFontMetrics metrics(s.Font->Font);
            const QRect box(at, QSize(metrics.horizontalAdvance(text), metrics.height()));
            // Style 1 is bsClear. With any other brush style, the text box is first filled with
            // the brush; with bsClear the text is drawn over what is already there.
            if (s.Brush->Style != 1)
                p.fillRect(box, p.brush());
            // The text colour comes from the font, not from the pen, so the canvas pen set up in
            // Draw is overridden for this call.
            p.setPen(ScriptColor(s.Font->Color, QGuiApplication::palette()));
            // drawText takes the baseline, so the ascent is added to place the top of the text at
            // Y, as the box above assumes.
            p.drawText(at.x(), at.y() + metrics.ascent(), text);
        });
    });
    host.AddMethod(canvas, QStringLiteral("function TextWidth(const Text: string): Integer;"),
                   [](C &c) { c.Return(int64_t(QFontMetrics(Canvas(c).Font->Font).horizontalAdvance(c.Str(0)))); });
    host.AddMethod(canvas, QStringLiteral("function TextHeight(const Text: string): Integer;"),
                   [](C &c) { c.Return(int64_t(QFontMetrics(Canvas(c).Font->Font).height())); });
}

void RegisterImages(THost &host, TClassDef *graphic, TClassDef *bitmap, TClassDef *picture, TClassDef *canvas)
{
    auto image = [](C &c) -> TImageState & { return HandleState<TImageState>(c); };
    // TGraphic has a destructor but no constructor, so macros get image objects through
    // TBitmap.Create or TPicture.
    host.SetDestructor(graphic, DestroyHandle<TImageState>, &KGraphicFamily);
    AddHandleClass<TImageState>(host, bitmap, &KGraphicFamily);
    host.AddProperty(
        graphic, QStringLiteral("Width"), QStringLiteral("Integer"), [image](C &c) { c.Return(int64_t(image(c).Size.width())); },
        [image](C &c) { Resize(c, image(c), int(c.Int(0)), image(c).Size.height()); });
    host.AddProperty(
        graphic, QStringLiteral("Height"), QStringLiteral("Integer"), [image](C &c) { c.Return(int64_t(image(c).Size.height())); },
        [image](C &c) { Resize(c, image(c), image(c).Size.width(), int(c.Int(0))); });
    host.AddProperty(graphic, QStringLiteral("Empty"), QStringLiteral("Boolean"), [image](C &c) { c.Return(image(c).Image.isNull()); },
                     nullptr);
    host.AddMethod(graphic, QStringLiteral("procedure LoadFromFile(const FileName: string);"),
                   [image](C &c) { LoadImage(c, image(c), c.Str(0)); });
    host.AddMethod(graphic, QStringLiteral("procedure SaveToFile(const FileName: string);"),
                   [image](C &c) { SaveImage(c, image(c), c.Str(0)); });
    host.AddMethod(bitmap, QStringLiteral("procedure SetSize(AWidth, AHeight: Integer);"),
                   [image](C &c) { Resize(c, image(c), int(c.Int(0)), int(c.Int(1))); });
    // Copies pixels and size from any TGraphic. It leaves this image's canvas in place, and
    // because the canvas refers to this state, it then draws on the copied pixels.
    host.AddMethod(graphic, QStringLiteral("procedure Assign(Source: TGraphic);"), [graphic, image](C &c) {
        if (auto source = HandleArg<TImageState>(c, 0, graphic)) {
            image(c).Image = source->Image;
            image(c).Size = source->Size;
        }
    });
    host.AddProperty(
        bitmap, QStringLiteral("Canvas"), QStringLiteral("TCanvas"),
        [canvas](C &c) {
            HandleState<TImageState>(c);
            // The handle is read directly because CanvasOf needs the owning shared_ptr, while
            // HandleState only yields a reference.
            ReturnHandle(c, canvas, CanvasOf(static_cast<THandle<TImageState> *>(c.Self())->P));
        },
        nullptr);

    AddHandleClass<TPictureState>(host, picture);
    auto pictureImage = [](C &c) -> TImageState & { return *HandleState<TPictureState>(c).Bitmap; };
    // Bitmap and Graphic are the same property under two names. Both return the picture's bitmap
    // as a TBitmap, and the declared type comes from cls->Name.
    for (const auto &[name, cls] : {std::pair{QStringLiteral("Bitmap"), bitmap}, std::pair{QStringLiteral("Graphic"), graphic}})
        host.AddProperty(
            picture, name, cls->Name, [bitmap](C &c) { ReturnHandle(c, bitmap, HandleState<TPictureState>(c).Bitmap); },
            [graphic](C &c) {
                // Copies only pixels and size into the picture's own bitmap, so the source object
                // and the picture do not share state afterwards. A nil or non-graphic source
                // clears the image.
                auto source = HandleArg<TImageState>(c, 0, graphic);
                TImageState &target = *HandleState<TPictureState>(c).Bitmap;
                target.Image = source ? source->Image : QImage();
                target.Size = source ? source->Size : QSize();
            });
    host.AddProperty(picture, QStringLiteral("Width"), QStringLiteral("Integer"),
                     [pictureImage](C &c) { c.Return(int64_t(pictureImage(c).Size.width())); }, nullptr);
    host.AddProperty(picture, QStringLiteral("Height"), QStringLiteral("Integer"),
                     [pictureImage](C &c) { c.Return(int64_t(pictureImage(c).Size.height())); }, nullptr);
    host.AddMethod(picture, QStringLiteral("procedure LoadFromFile(const FileName: string);"),
                   [pictureImage](C &c) { LoadImage(c, pictureImage(c), c.Str(0)); });
    host.AddMethod(picture, QStringLiteral("procedure SaveToFile(const FileName: string);"),
                   [pictureImage](C &c) { SaveImage(c, pictureImage(c), c.Str(0)); });
}

} // namespace

// Turns a TColor into a QColor. clNone becomes transparent, system colours are looked up in the
// given palette, and anything else is split into bytes. For example, clNavy (0x800000) gives red
// 0, green 0, blue 128.
QColor ScriptColor(int64_t color, const QPalette &palette)
{
    if (color == 0x1FFFFFFF)
        return Qt::transparent;
    if ((color & KSystemColor) == KSystemColor)
        return palette.color(SystemRole(int(color & 0xFF)));
    // Any bits above the low three bytes are dropped here, so only values whose top byte is fully
    // set count as system colours.
    return QColor(int(color & 0xFF), int(color >> 8 & 0xFF), int(color >> 16 & 0xFF));
}

// Inverse of the plain case of ScriptColor; alpha is dropped. For example, QColor(255, 0, 0) gives
// 0x0000FF, the value of clRed.
int64_t ScriptColorOf(const QColor &color)
{
    return int64_t(color.red()) | int64_t(color.green()) << 8 | int64_t(color.blue()) << 16;
}

TGraphicsClasses RegisterScriptGraphics(THost &host)
{
    // The program's globals declare TColor already; a host without them gets it here.
    const auto &entries = host.Entries();
    // The name is compared case-insensitively, so a TColor already declared under any
    // capitalisation prevents a second declaration.
    if (std::none_of(entries.cbegin(), entries.cend(), [](const auto &e) {
            return e->Kind == THost::TEntry::ekType && e->Name.compare(QLatin1String("TColor"), Qt::CaseInsensitive) == 0;
        }))
        host.AddType(QStringLiteral("TColor"), QStringLiteral("Integer"));
    for (const auto &color : KColors)
        host.AddConstant(QString::fromLatin1(color.Name), QVariant(qlonglong(color.Value)));
    host.AddType(QStringLiteral("TFontStyle"), QStringLiteral("(fsBold, fsItalic, fsUnderline, fsStrikeOut)"));
    host.AddType(QStringLiteral("TFontStyles"), QStringLiteral("set of TFontStyle"));
    host.AddType(QStringLiteral("TPenStyle"), QStringLiteral("(psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear)"));
    host.AddType(QStringLiteral("TBrushStyle"),
                 QStringLiteral("(bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)"));

    // Every class is added before any members are registered, because RegisterCanvas and
    // RegisterImages capture the other classes. TGraphic must precede TBitmap, which names it as
    // its parent.
    TGraphicsClasses classes;
    classes.Font = host.AddClass(QStringLiteral("TFont"));
    TClassDef *pen = host.AddClass(QStringLiteral("TPen"));
    TClassDef *brush = host.AddClass(QStringLiteral("TBrush"));
    classes.Canvas = host.AddClass(QStringLiteral("TCanvas"));
    TClassDef *graphic = host.AddClass(QStringLiteral("TGraphic"));
    TClassDef *bitmap = host.AddClass(QStringLiteral("TBitmap"), QStringLiteral("TGraphic"));
    TClassDef *picture = host.AddClass(QStringLiteral("TPicture"));
    RegisterFont(host, classes.Font);
    RegisterPenAndBrush(host, pen, brush);
    RegisterCanvas(host, classes.Canvas, classes.Font, pen, brush);
    RegisterImages(host, graphic, bitmap, picture, classes.Canvas);
    // Only Font and Canvas are returned; the pen, brush and image classes stay local to this file.
    return classes;
}

void ReturnFont(C &c, const TGraphicsClasses &classes, const std::shared_ptr<TFontState> &font)
{
    ReturnHandle(c, classes.Font, font);
}

void ReturnCanvas(C &c, const TGraphicsClasses &classes, const std::shared_ptr<TCanvasState> &canvas)
{
    ReturnHandle(c, classes.Canvas, canvas);
}

// Returns null when argument i is not a TFont, in the same way HandleArg does.
std::shared_ptr<TFontState> FontArg(C &c, int i, const TGraphicsClasses &classes)
{
    return HandleArg<TFontState>(c, i, classes.Font);
}

} // namespace ziven
