/*
 * Backs the script image class: TZVImage holds resample and crop settings plus a list of ICO
 * formats, and points at a TScriptImage frame that does the image work. Script methods mostly
 * reach the frame through Frame(), which fails when no frame is set, and return the image itself
 * so calls can be chained. Integer and enum arguments are range-checked before they reach the
 * frame. Registration adds the frame and ICO classes before the image members, because the ICO
 * list's AddFormat and the Instance property need those class definitions.
 */
#include "zvimage.h"

#include <tools/image/scriptimage.h>

#include <script/engine/hostapi.h>

namespace ziven {

using zvengine::TCallContext;
using zvengine::TClassDef;

void TZVICOFormat::Assign(const TZVObject &source)
{
    const TZVICOFormat &s = AssignSource(source, *this);
    Width = s.Width;
    Height = s.Height;
    Bits = s.Bits;
}

void TZVImage::SetInstance(TScriptImage *frame)
{
    // Both pointers are set together, so the FrameRef the Instance getter returns names the same
    // frame Frame() uses.
    FInstance = frame;
    FFrameRef.Frame = frame;
}

TScriptImage &TZVImage::Frame() const
{
    // Every image member routed through Frame() stops the macro with this error until Instance is
    // set.
    if (!FInstance)
        throw EZVError(QStringLiteral("Image object has no image frame"));
    return *FInstance;
}

void TZVImage::SetDefaults()
{
    FResampleFilter = rfDefault;
    FCropAnchor = caCenter;
}

QList<TIconFormat> TZVImage::IconFormats() const
{
    // Copies each ICO format, in list order, into the plain TIconFormat list.
    QList<TIconFormat> out;
    for (int i = 0; i < FICO.Count(); ++i) {
        const TZVICOFormat &f = FICO.Item(i);
        out.append({f.Width, f.Height, f.Bits});
    }
    return out;
}

void TZVImage::Assign(const TZVObject &source)
{
    // Copies the settings and the ICO list but not the frame pointer, so the target keeps its own
    // Instance.
    const TZVImage &s = AssignSource(source, *this);
    FResampleFilter = s.FResampleFilter;
    FCropAnchor = s.FCropAnchor;
    FICO.Assign(s.FICO);
}

namespace {

template <class E>
E EnumArg(TCallContext &c, int index, E last, const char *what)
{
    // Accepts 0 through the ordinal of last. For example, -1 for a resample filter throws "Invalid
    // resample filter (-1)".
    const std::int64_t v = c.Int(index);
    if (v < 0 || v > std::int64_t(last))
        throw EZVError(QStringLiteral("Invalid %1 (%2)").arg(QLatin1String(what)).arg(v));
    return E(v);
}

int IntArg(TCallContext &c, int index)
{
    const std::int64_t v = c.Int(index);
    // Guards the narrowing to int; for example, 3000000000 throws. The message reads "image size"
    // for every caller, including Bits, Reflect and Sharpen.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw EZVError(QStringLiteral("Invalid image size"));
    return int(v);
}

void RegisterIcoClasses(zvengine::THost &host, TClassDef *imageClass)
{
    TClassDef *item = AddScriptClass<TZVICOFormat>(host);
    // Builds one getter/setter pair per int member, reached through the member pointer; the setter
    // goes through IntArg.
    const auto field = [&](const char *name, int TZVICOFormat::*member) {
        AddScriptProperty<TZVICOFormat>(
            host, item, QLatin1String(name), QStringLiteral("Integer"),
            [member](TZVICOFormat &f, TCallContext &c) { c.Return(std::int64_t(f.*member)); },
            [member](TZVICOFormat &f, TCallContext &c) { f.*member = IntArg(c, 0); });
    };
    field("Width", &TZVICOFormat::Width);
    field("Height", &TZVICOFormat::Height);
    field("Bits", &TZVICOFormat::Bits);

    TClassDef *list = AddScriptClass<TZVICOFormats>(host);
    AddCollectionMembers<TZVICOFormats, TZVICOFormat>(host, list);
    AddScriptMethod<TZVICOFormats>(host, list, QStringLiteral("function AddFormat(Width, Height, Bits: Integer): TZVImage"),
                                   [imageClass](TZVICOFormats &self, TCallContext &c) {
                                       TZVICOFormat &f = self.Add();
                                       f.Width = IntArg(c, 0);
                                       f.Height = IntArg(c, 1);
                                       f.Bits = IntArg(c, 2);
                                       // Returns the image that owns the list, typed by
                                       // imageClass, so the result is the TZVImage and not the
                                       // format list.
                                       ReturnOwned(c, &self.Owner(), imageClass);
                                   });
}

void RegisterImage(zvengine::THost &host, TClassDef *cls, TClassDef *frameClass)
{
    AddScriptConstructor<TZVImage>(host, cls);
    // fn passes the body through unchanged, so members that change settings call ReturnSelf
    // themselves.
    const auto fn = [&](const char *decl, std::function<void(TZVImage &, TCallContext &)> body) {
        AddScriptMethod<TZVImage>(host, cls, QString::fromLatin1(decl), std::move(body));
    };
    // Operations that return the object for chaining; their own results are dropped.
    const auto chain = [&](const char *decl, std::function<void(TScriptImage &, TCallContext &)> op) {
        // Frame() is called on each invocation, so a chained call on an image without a frame
        // stops the macro before the operation runs.
        AddScriptMethod<TZVImage>(host, cls, QString::fromLatin1(decl), [op](TZVImage &self, TCallContext &c) {
            op(self.Frame(), c);
            c.ReturnSelf();
        });
    };
    fn("function IsValid(FileName: string): Boolean",
       [](TZVImage &self, TCallContext &c) { c.Return(self.Frame().IsValid(c.Str(0))); });
    fn("function FileName: string", [](TZVImage &self, TCallContext &c) { c.Return(self.Frame().FileName()); });
    fn("function Width: Integer", [](TZVImage &self, TCallContext &c) { c.Return(std::int64_t(self.Frame().Width())); });
    fn("function Height: Integer", [](TZVImage &self, TCallContext &c) { c.Return(std::int64_t(self.Frame().Height())); });
    chain("function Load(AFileName: string): TZVImage", [](TScriptImage &f, TCallContext &c) { f.Load(c.Str(0)); });
    // Save passes an empty name where SaveTo passes the script's file name.
    chain("function Save(): TZVImage", [](TScriptImage &f, TCallContext &) { f.Save(QString(), false, ifDefault); });
    chain("function SaveTo(AFileName: string): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Save(c.Str(0), false, ifDefault); });
    chain("function SaveToFormat(AFileName: string; Format: TZVImageFormat): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Save(c.Str(0), false, EnumArg(c, 1, ifPCX, "image format")); });
    fn("function SetDefaults(): TZVImage", [](TZVImage &self, TCallContext &c) {
        self.SetDefaults();
        c.ReturnSelf();
    });
    fn("function SetResampleFilter(Filter: TZVResampleFilter): TZVImage", [](TZVImage &self, TCallContext &c) {
        self.SetResampleFilter(EnumArg(c, 0, rfBicubic, "resample filter"));
        c.ReturnSelf();
    });
    fn("function SetCropAnchor(Anchor: TZVCropAnchor): TZVImage", [](TZVImage &self, TCallContext &c) {
        self.SetCropAnchor(EnumArg(c, 0, caRight, "crop anchor"));
        c.ReturnSelf();
    });
    chain("function Copy: TZVImage", [](TScriptImage &f, TCallContext &) { f.Copy(); });
    chain("function Undo: TZVImage", [](TScriptImage &f, TCallContext &) { f.Undo(); });
    chain("function UndoAll: TZVImage", [](TScriptImage &f, TCallContext &) {
        // Undo repeats for as long as the frame reports changes.
        while (f.Modified())
            f.Undo();
    });
    chain("function Redo: TZVImage", [](TScriptImage &f, TCallContext &) { f.Redo(); });
    chain("function Adjust(MaxWidth, MaxHeight: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Adjust(IntArg(c, 0), IntArg(c, 1)); });
    chain("function Resample(NewWidth, NewHeight: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Resample(IntArg(c, 0), IntArg(c, 1)); });
    chain("function Resize(NewWidth, NewHeight: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Resize(IntArg(c, 0), IntArg(c, 1), 0); });
    chain("function Remold(NewWidth, NewHeight: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Remold(IntArg(c, 0), IntArg(c, 1)); });
    chain("function ChangeResolution(NewDpi: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.ChangeResolution(IntArg(c, 0)); });
    // One script method is registered per entry; ConvertToGray and ConvertToGrey both map to
    // sfGrayScale.
    const struct {
        const char *Decl;
        TSimpleFilter Filter;
    } filters[] = {
        {"function Negative: TZVImage", sfNegative},          {"function ConvertToGray: TZVImage", sfGrayScale},
        {"function ConvertToGrey: TZVImage", sfGrayScale},    {"function ConvertToSepia: TZVImage", sfSepiaScale},
        {"function RemoveRedEyes: TZVImage", sfRedEyes},      {"function FlipHorizontal: TZVImage", sfFlipHorz},
        {"function FlipVertical: TZVImage", sfFlipVert},
    };
    for (const auto &f : filters) {
        // The filter is copied out of the table into the closure, because the table is local to
        // this function.
        const TSimpleFilter filter = f.Filter;
        chain(f.Decl, [filter](TScriptImage &frame, TCallContext &) { frame.ProcessSimpleFilter(filter); });
    }
    chain("function Contrast(NewValue: Double): TZVImage", [](TScriptImage &f, TCallContext &c) { f.Contrast(c.Float(0)); });
    chain("function Rotate(Angle: Double; Crop: Boolean): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Rotate(c.Float(0), c.Bool(1)); });
    chain("function Blur(Radius: Double): TZVImage", [](TScriptImage &f, TCallContext &c) { f.Blur(c.Float(0)); });
    chain("function Reflect(Percentage: Integer): TZVImage", [](TScriptImage &f, TCallContext &c) { f.Reflect(IntArg(c, 0)); });
    chain("function Crop(Left, Top, Right, Bottom: Integer): TZVImage", [](TScriptImage &f, TCallContext &c) {
        f.Crop(IntArg(c, 0), IntArg(c, 1), IntArg(c, 2), IntArg(c, 3));
    });
    chain("function CropTop(Pixels: Integer): TZVImage", [](TScriptImage &f, TCallContext &c) { f.CropTop(IntArg(c, 0)); });
    chain("function CropBottom(Pixels: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.CropBottom(IntArg(c, 0)); });
    chain("function Round(Width, Height: Integer): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.Round(IntArg(c, 0), IntArg(c, 1)); });
    chain("function Sharpen(Intensity: Integer): TZVImage", [](TScriptImage &f, TCallContext &c) { f.Sharpen(IntArg(c, 0)); });
    chain("function UnsharpMask(Radius, Amount: Double): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.UnsharpMask(c.Float(0), c.Float(1)); });
    chain("function Sketch: TZVImage", [](TScriptImage &f, TCallContext &) { f.Sketch(); });
    chain("function AutoSharp: TZVImage", [](TScriptImage &f, TCallContext &) { f.AutoSharp(); });
    chain("function CreateShadow(Intensity: Double): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.CreateShadow(c.Float(0)); });
    chain("function CreateBorder(Size: Integer): TZVimage",
          [](TScriptImage &f, TCallContext &c) { f.CreateBorder(IntArg(c, 0)); });
    // Only the low 24 bits reach the frame; for example, 0x01FF0000 becomes 0xFF0000.
    chain("function RemoveColor(AColor: TColor): TZVImage",
          [](TScriptImage &f, TCallContext &c) { f.RemoveColor(quint32(c.Int(0)) & 0xFFFFFFu); });

    host.AddProperty(
        cls, QStringLiteral("Instance"), QStringLiteral("TObject"),
        Guarded([frameClass](TCallContext &c) {
            TZVImage &self = ScriptSelf<TZVImage>(c);
            // With no frame, the getter returns nil, still typed with the frame class.
            if (!self.Instance()) {
                c.ReturnObject(nullptr, frameClass, false);
                return;
            }
            ReturnPart(c, self, self.FrameRef(), frameClass);
        }),
        Guarded([frameClass](TCallContext &c) {
            TZVImage &self = ScriptSelf<TZVImage>(c);
            TClassDef *given = c.ObjectClass(0);
            // Assigning nil clears the frame, after which members that go through Frame() fail.
            if (!given) {
                self.SetInstance(nullptr);
                return;
            }
            // The class pointer must equal frameClass exactly; any other object class is refused
            // with this error.
            if (given != frameClass)
                throw EZVError(QStringLiteral("Instance takes an image frame or nil"));
            // The image stores the frame the wrapper points at, not the wrapper itself.
            self.SetInstance(static_cast<TZVImageFrame *>(static_cast<TZVObject *>(c.Object(0)))->Frame);
        }));
    // ICO returns the image's own list, so changes made through it modify this image.
    AddObjectProperty<TZVImage, TZVICOFormats>(host, cls, QStringLiteral("ICO"), [](TZVImage &i) -> TZVICOFormats & { return i.ICO(); });
    // The property setter runs the same range check as SetResampleFilter, and CropAnchor below
    // does the same as SetCropAnchor.
    AddScriptProperty<TZVImage>(
        host, cls, QStringLiteral("ResampleFilter"), QStringLiteral("TZVResampleFilter"),
        [](TZVImage &self, TCallContext &c) { c.Return(std::int64_t(self.ResampleFilter())); },
        [](TZVImage &self, TCallContext &c) { self.SetResampleFilter(EnumArg(c, 0, rfBicubic, "resample filter")); });
    AddScriptProperty<TZVImage>(
        host, cls, QStringLiteral("CropAnchor"), QStringLiteral("TZVCropAnchor"),
        [](TZVImage &self, TCallContext &c) { c.Return(std::int64_t(self.CropAnchor())); },
        [](TZVImage &self, TCallContext &c) { self.SetCropAnchor(EnumArg(c, 0, caRight, "crop anchor")); });
}

} // namespace

void RegisterImageClasses(zvengine::THost &host)
{
    // The frame class must exist before RegisterImage, which hands it to the Instance property.
    // The image class is fetched before the ICO list so that AddFormat can return it.
    TClassDef *frame = AddScriptClass<TZVImageFrame>(host);
    TClassDef *image = ScriptClassOf<TZVImage>(host);
    RegisterIcoClasses(host, image);
    RegisterImage(host, image, frame);
}

} // namespace ziven
