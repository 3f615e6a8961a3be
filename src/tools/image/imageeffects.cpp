// Effects that have no one-to-one call in the kit, and the pixel loops the frame shares.
#include "imagekit_p.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ziven::imagedetail {

namespace {

constexpr double Q = QuantumRange;

// Blends a toward b by coverage out of 255, and the +127 rounds to the nearest value. Coverage 0
// returns a exactly and 255 returns b. Example: a=0, b=65535, coverage 128 gives (8388480+127)/255
// = 32896.
Magick::Quantum Mix(Magick::Quantum a, Magick::Quantum b, int coverage)
{
    return Magick::Quantum((int(a) * (255 - coverage) + int(b) * coverage + 127) / 255);
}

} // namespace

void BlendByMask(Magick::Image &original, const Magick::Image &changed, const QImage &mask, const QRect &bounds)
{
    Magick::Image source = changed;
    // If the changed image carries alpha and the original does not, alpha is switched on so that
    // opacity can be blended too.
    if (source.matte() && !original.matte())
        original.matte(true);
    // A pixel view writes into the shared image: make this copy its own first.
    original.modifyImage();
    Magick::Pixels view(original);
    // QRect bottom() is inclusive, so every row of bounds is visited. The mask is read at absolute
    // x (bounds.left()+i), so it must span the image width, not just the bounds.
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const uchar *m = mask.constScanLine(y);
        Magick::PixelPacket *p = view.get(bounds.left(), y, size_t(bounds.width()), 1);
        const Magick::PixelPacket *c = source.getConstPixels(bounds.left(), y, size_t(bounds.width()), 1);
        for (int i = 0; i < bounds.width(); ++i) {
            const int k = m[bounds.left() + i];
            // Uncovered pixels keep their exact original values instead of passing through Mix.
            if (k == 0)
                continue;
            p[i].red = Mix(p[i].red, c[i].red, k);
            p[i].green = Mix(p[i].green, c[i].green, k);
            p[i].blue = Mix(p[i].blue, c[i].blue, k);
            // Opacity is inverted alpha in this kit (0 is opaque), and a linear blend of it
            // matches a linear blend of alpha.
            p[i].opacity = Mix(p[i].opacity, c[i].opacity, k);
        }
        // Each row is written back before the next get() replaces the view's buffer.
        view.sync();
    }
}

void MultiplyAlpha(Magick::Image &image, const QImage &mask)
{
    // Alpha is switched on first so that opacity holds meaningful values to scale.
    image.matte(true);
    image.modifyImage();
    Magick::Pixels view(image);
    for (int y = 0; y < int(image.rows()); ++y) {
        const uchar *m = mask.constScanLine(y);
        Magick::PixelPacket *p = view.get(0, y, image.columns(), 1);
        for (int x = 0; x < int(image.columns()); ++x) {
            const int alpha = int(QuantumRange - p[x].opacity);
            // Example: an opaque pixel (alpha 65535) under mask value 128 gets alpha 32896, which
            // is opacity 32639. Mask 0 makes the pixel fully transparent.
            p[x].opacity = Magick::Quantum(QuantumRange - (alpha * m[x] + 127) / 255);
        }
        view.sync();
    }
}

void ColorToAlpha(Magick::Image &image, quint32 bgr, int tolerance)
{
    // The red byte is the lowest one. Each 8-bit value and the tolerance are scaled by 257 to
    // 16-bit, since 255*257 = 65535.
    const int r = int(bgr & 0xFF), g = int((bgr >> 8) & 0xFF), b = int((bgr >> 16) & 0xFF);
    // Example: red 200 with tolerance 10 accepts samples 51400±2570. Tolerance 0 needs an exact
    // 16-bit match.
    const auto near = [tolerance](Magick::Quantum q, int c) { return std::abs(int(q) - c * 257) <= tolerance * 257; };
    image.matte(true);
    image.modifyImage();
    Magick::Pixels view(image);
    for (size_t y = 0; y < image.rows(); ++y) {
        Magick::PixelPacket *p = view.get(0, ssize_t(y), image.columns(), 1);
        for (size_t x = 0; x < image.columns(); ++x)
            if (near(p[x].red, r) && near(p[x].green, g) && near(p[x].blue, b))
                p[x].opacity = QuantumRange;
        view.sync();
    }
}

void RemoveRedEyes(Magick::Image &image)
{
    image.modifyImage();
    Magick::Pixels view(image);
    for (size_t y = 0; y < image.rows(); ++y) {
        Magick::PixelPacket *p = view.get(0, ssize_t(y), image.columns(), 1);
        for (size_t x = 0; x < image.columns(); ++x) {
            const double other = std::max(p[x].green, p[x].blue);
            // Example: G=20000 and B=10000 set the threshold at 30000, so a red of 40000 becomes
            // 15000.
            if (p[x].red > 1.5 * other)
                p[x].red = Magick::Quantum((int(p[x].green) + int(p[x].blue)) / 2);
        }
        view.sync();
    }
}

void Reflection(Magick::Image &image, int reflectionHeight)
{
    const size_t w = image.columns(), h = image.rows();
    // Zero or negative heights leave the image untouched, with alpha not switched on.
    if (reflectionHeight <= 0)
        return;
    image.matte(true);
    Magick::Image mirror = image;
    mirror.flip();
    // After the flip, the top rows are the original's bottom rows mirrored, so row 0 is the one
    // that meets the image edge.
    mirror.crop(Magick::Geometry(w, size_t(reflectionHeight), 0, 0));
    // The crop leaves a page offset, which is cleared so that later composites place the strip
    // only by the given offsets.
    mirror.page(Magick::Geometry(0, 0, 0, 0));
    mirror.modifyImage();
    // Alpha from 200 (of 255) at the image's edge down to 0.
    {
        Magick::Pixels view(mirror);
        for (int y = 0; y < reflectionHeight; ++y) {
            // The ramp falls linearly from 200/255 at row 0 to just above 0 at the last row.
            // Existing alpha is multiplied, so transparent pixels stay transparent.
            const double ramp = (200.0 / 255.0) * (1.0 - double(y) / double(reflectionHeight));
            Magick::PixelPacket *p = view.get(0, y, w, 1);
            for (size_t x = 0; x < w; ++x) {
                const double alpha = (Q - p[x].opacity) * ramp;
                p[x].opacity = Magick::Quantum(std::lround(Q - alpha));
            }
            view.sync();
        }
    }
    // The canvas starts fully transparent (opacity QuantumRange). Copy composites replace pixels
    // with their alpha, and the strip starts at row h.
    Magick::Image out = NewImage(int(w), int(h) + reflectionHeight, Magick::Color(0, 0, 0, QuantumRange));
    out.composite(image, 0, 0, Magick::CopyCompositeOp);
    out.composite(mirror, 0, ssize_t(h), Magick::CopyCompositeOp);
    // The new canvas has no resolution of its own, so the source's density and units are carried
    // over.
    out.density(image.density());
    out.resolutionUnits(image.resolutionUnits());
    image = out;
}

void RoundCorners(Magick::Image &image, int width, int height)
{
    QImage mask(int(image.columns()), int(image.rows()), QImage::Format_Grayscale8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // width and height are corner diameters, since their halves are the radii. Antialiased
        // edges give partial mask values, which soften the alpha there.
        p.drawRoundedRect(QRectF(0, 0, mask.width(), mask.height()), width / 2.0, height / 2.0);
    }
    MultiplyAlpha(image, mask);
}

void SoftShadow(Magick::Image &image, double radius)
{
    Magick::Image shadow = image;
    shadow.backgroundColor(Magick::Color("black"));
    // The shadow is 50% opaque, blurred by radius (negatives clamp to 0) and offset 4,4. Its page
    // offset may be negative where the blur spreads left or up.
    shadow.shadow(50, std::max(0.0, radius), 4, 4);
    const Magick::Geometry page = shadow.page();
    const ssize_t sx = page.xNegative() ? -ssize_t(page.xOff()) : ssize_t(page.xOff());
    const ssize_t sy = page.yNegative() ? -ssize_t(page.yOff()) : ssize_t(page.yOff());
    // The canvas is the union of the image at 0,0 and the shadow at sx,sy. Example: sx=-2 with a
    // shadow w+8 wide gives x0=-2 and width w+8, with the image drawn at x 2.
    const ssize_t x0 = std::min<ssize_t>(0, sx), y0 = std::min<ssize_t>(0, sy);
    const ssize_t x1 = std::max<ssize_t>(ssize_t(image.columns()), sx + ssize_t(shadow.columns()));
    const ssize_t y1 = std::max<ssize_t>(ssize_t(image.rows()), sy + ssize_t(shadow.rows()));
    Magick::Image out = NewImage(int(x1 - x0), int(y1 - y0), Magick::Color(0, 0, 0, QuantumRange));
    // The page offset is already folded into sx and sy, so it is cleared before compositing.
    shadow.page(Magick::Geometry(0, 0, 0, 0));
    out.composite(shadow, sx - x0, sy - y0, Magick::OverCompositeOp);
    out.composite(image, -x0, -y0, Magick::OverCompositeOp);
    out.density(image.density());
    out.resolutionUnits(image.resolutionUnits());
    image = out;
}

void RotateImage(Magick::Image &image, double angle, bool crop)
{
    // The size is taken before rotate(), which enlarges the canvas to the turned picture's
    // bounding box.
    const double w = double(image.columns()), h = double(image.rows());
    image.matte(true);
    // The corners that the turn uncovers are filled with fully transparent pixels.
    image.backgroundColor(Magick::Color(0, 0, 0, QuantumRange));
    // The kit turns clockwise; our angles count counter-clockwise.
    image.rotate(-angle);
    image.page(Magick::Geometry(0, 0, 0, 0));
    if (!crop)
        return;
    // The largest axis-parallel rectangle inside the turned picture.
    const double a = std::fmod(std::abs(angle), 180.0) * M_PI / 180.0;
    const double sinA = std::abs(std::sin(a)), cosA = std::abs(std::cos(a));
    const bool wide = w >= h;
    const double longSide = wide ? w : h, shortSide = wide ? h : w;
    double cw, ch;
    // In this branch the short side limits the crop, and 45° always takes it. Example: 100x100 at
    // 45° gives cw = ch = 50/0.7071 = 70.7, then 70 after flooring, and 68 after the inset.
    if (shortSide <= 2.0 * sinA * cosA * longSide || std::abs(sinA - cosA) < 1e-10) {
        const double x = 0.5 * shortSide;
        if (wide) {
            cw = x / std::max(sinA, 1e-12);
            ch = x / std::max(cosA, 1e-12);
        } else {
            cw = x / std::max(cosA, 1e-12);
            ch = x / std::max(sinA, 1e-12);
        }
    } else {
        // cos2 is cos(2a). Example: 200x100 at 10° gives cw = (196.96-17.36)/0.9397 = 191.1 and ch
        // = 67.8, cropped to 189x65.
        const double cos2 = cosA * cosA - sinA * sinA;
        cw = (w * cosA - h * sinA) / cos2;
        ch = (h * cosA - w * sinA) / cos2;
    }
    // One pixel less on each side: the edge pixels of the turned picture are blended.
    const bool turned = sinA > 1e-9 && cosA > 1e-9;
    const double inset = turned ? 2.0 : 0.0;
    const size_t cropW = size_t(std::max(1.0, std::floor(std::min(cw, w * cosA + h * sinA)) - inset));
    const size_t cropH = size_t(std::max(1.0, std::floor(std::min(ch, w * sinA + h * cosA)) - inset));
    // The crop is centred and clamped to the enlarged canvas, and the result is at least 1x1.
    const ssize_t x = ssize_t((image.columns() - std::min(cropW, image.columns())) / 2);
    const ssize_t y = ssize_t((image.rows() - std::min(cropH, image.rows())) / 2);
    image.crop(Magick::Geometry(std::min(cropW, image.columns()), std::min(cropH, image.rows()), x, y));
    image.page(Magick::Geometry(0, 0, 0, 0));
}

void ApplyAdjustment(Magick::Image &image, TImageAdjustment kind, const TAdjustmentValues &v)
{
    switch (kind) {
    case iaContrast: {
        const double amount = std::clamp(v.Value1, -100.0, 100.0);
        if (amount != 0)
            image.sigmoidalContrast(amount > 0, std::abs(amount) / 10.0, Q * std::clamp(v.Value2 == 0 ? 50.0 : v.Value2, 0.0, 100.0) / 100.0);
        break;
    }
    case iaHSV:
    case iaHSL: {
        // The kit's modulate works in HSL; for HSV the value scales brightness the same way.
        const double hue = 100.0 + std::clamp(v.Value1, -180.0, 180.0) * 100.0 / 180.0;
        image.modulate(100.0 + std::clamp(v.Value3, -100.0, 100.0), 100.0 + std::clamp(v.Value2, -100.0, 100.0), hue);
        break;
    }
    case iaRGB: {
        const double shifts[3] = {v.Value1, v.Value2, v.Value3};
        const Magick::ChannelType channels[3] = {Magick::RedChannel, Magick::GreenChannel, Magick::BlueChannel};
        for (int i = 0; i < 3; ++i)
            if (shifts[i] != 0)
                image.quantumOperator(channels[i], Magick::AddEvaluateOperator, std::clamp(shifts[i], -255.0, 255.0) * 257.0);
        break;
    }
    case iaEqualize:
        image.equalize();
        break;
    case iaFFT: {
        // The magnitude of the transform, on a log scale so that more than the centre shows.
        MagickCore::ExceptionInfo *exception = MagickCore::AcquireExceptionInfo();
        // The transform returns a magnitude image followed by a phase image. The exception info is
        // dropped at once, so failure is known only through a null result.
        MagickCore::Image *parts = MagickCore::ForwardFourierTransformImage(image.constImage(), MagickCore::MagickTrue, exception);
        MagickCore::DestroyExceptionInfo(exception);
        if (!parts)
            throw EImageError(QStringLiteral("Fourier transform failed"));
        // The list is split after its first image, and the detached phase image is destroyed,
        // leaving the magnitude alone.
        if (MagickCore::Image *phase = MagickCore::SplitImageList(parts))
            MagickCore::DestroyImageList(phase);
        Magick::Image spectrum(parts);
        spectrum.quiet(true);
        spectrum.quantumOperator(Magick::DefaultChannels, Magick::LogEvaluateOperator, 10000);
        spectrum.autoLevel();
        Magick::Geometry size{image.columns(), image.rows()};
        size.aspect(true);
        // aspect(true) forces the spectrum to exactly the source's columns and rows, whatever size
        // the transform produced.
        spectrum.resize(size);
        Prepare(spectrum);
        spectrum.density(image.density());
        spectrum.resolutionUnits(image.resolutionUnits());
        image = spectrum;
        break;
    }
    case iaGamma:
        // A gamma of 0 is read as 1, which is neutral, and the rest are clamped to 0.1..10.
        image.gamma(std::clamp(v.Value1 == 0 ? 1.0 : v.Value1, 0.1, 10.0));
        break;
    case iaAutoEnhance:
        image.normalize();
        break;
    case iaColorCurve: {
        // With fewer than two points there is no curve, and the image is left unchanged.
        if (v.Curve.size() < 2)
            break;
        // A 256-entry lookup table from the curve's points, linear between them.
        Magick::Image table(Magick::Geometry(256, 1), Magick::Color("black"));
        table.quiet(true);
        Magick::Pixels view(table);
        Magick::PixelPacket *p = view.get(0, 0, 256, 1);
        for (int x = 0; x < 256; ++x) {
            // Inputs before the first point take its y. Inputs past a segment carry its end y
            // forward. Example: points (0,0), (128,200), (255,255) map 64 to 100.
            double out = v.Curve.front().y();
            for (int i = 1; i < v.Curve.size(); ++i) {
                const QPointF a = v.Curve[i - 1], b = v.Curve[i];
                if (x >= a.x() && x <= b.x()) {
                    // A segment with equal x at both ends gives its end y instead of dividing by
                    // zero.
                    out = b.x() > a.x() ? a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()) : b.y();
                    break;
                }
                if (x > b.x())
                    out = b.y();
            }
            const auto q = Magick::Quantum(std::lround(std::clamp(out, 0.0, 255.0) * 257.0));
            p[x].red = p[x].green = p[x].blue = q;
            p[x].opacity = 0;
        }
        view.sync();
        // clut maps each sample through the 256-entry grey table.
        image.clut(table);
        break;
    }
    case iaLevels:
        // Black defaults to 0, white to 255 when given 0, and gamma to 1 when given 0. The black
        // and white points are scaled to 16-bit.
        image.level(std::clamp(v.Value1, 0.0, 255.0) * 257.0, std::clamp(v.Value2 == 0 ? 255.0 : v.Value2, 0.0, 255.0) * 257.0,
                    std::clamp(v.Value3 == 0 ? 1.0 : v.Value3, 0.1, 10.0));
        break;
    }
}

Magick::FilterTypes KitFilter(TZVResampleFilter filter)
{
    switch (filter) {
    case rfNearest:
        return Magick::PointFilter;
    case rfLinear:
    case rfBilinear:
        return Magick::TriangleFilter;
    case rfFastLinear:
        return Magick::BoxFilter;
    case rfLanczos3:
        return Magick::LanczosFilter;
    case rfNone:
    case rfDefault:
    case rfBicubic:
        break;
    }
    // rfNone, rfDefault, rfBicubic and any value not handled above all use the Catrom filter.
    return Magick::CatromFilter;
}

} // namespace ziven::imagedetail
