/*
 * Turns a fixed table of named five-colour skins into full Qt palettes and puts the chosen one on
 * the running application. Palette looks a skin up by name, runs each of its colours through Shift
 * (hue turn and lightness change), and derives the remaining roles by mixing, lightening or
 * darkening them. The setters store state and go through Changed, which applies at once or, inside
 * a BeginUpdate/EndUpdate pair, defers a single Apply to the outermost EndUpdate. Apply switches
 * to Fusion with the skin palette when active, and otherwise restores the style and palette it
 * recorded from the application on its first run.
 */
#include "skinmanager.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ziven {

namespace {

// A skin is five colours; the rest of the palette is derived from them.
struct TSkinColors
{
    // Matched against lookups without regard to case; SetSkinName stores this spelling, so
    // SkinName returns it whatever case the caller used.
    const char *Name;
    QRgb Window;
    QRgb Base;
    QRgb Text;
    QRgb Button;
    QRgb Highlight;
};

// Table order is the order SkinNames reports, and the first entry is the fallback Palette uses for
// an unknown name.
constexpr TSkinColors Skins[] = {
    {"Air (Intern)", 0xF3F6FA, 0xFFFFFF, 0x1E2A38, 0xE8EEF5, 0x4A90D9},
    {"Android (Intern)", 0x263238, 0x1E272C, 0xE0E0E0, 0x37474F, 0x8BB82E},
    {"Aquaios (Intern)", 0xE9EEF4, 0xFFFFFF, 0x1C1C1E, 0xDDE4EC, 0x2F8FEF},
    {"Asphalt (Intern)", 0x3A3D41, 0x2E3033, 0xE4E4E4, 0x46494E, 0xE09020},
    {"BlackMetal (Intern)", 0x1C1C1C, 0x111111, 0xD8D8D8, 0x2B2B2B, 0x8A8A8A},
    {"BlackOffice (Intern)", 0x2D2D30, 0x1E1E1E, 0xF1F1F1, 0x3F3F46, 0x007ACC},
    {"BlueShadows (Intern)", 0x1F2A3C, 0x16202E, 0xD6E2F0, 0x2A3850, 0x3D7BD9},
    {"Chubby (Intern)", 0xF7E9D7, 0xFFFDF8, 0x3B2F2F, 0xF0D9BA, 0xD0674C},
    {"Cloudy (Intern)", 0xE4E8EC, 0xF7F9FA, 0x2F3640, 0xD5DBE1, 0x6F7F96},
    {"Fabrique (Intern)", 0xD9D2C5, 0xF4F0E8, 0x2E2A24, 0xC9BFAE, 0x8C6D46},
    {"Fluent (Dark) (Intern)", 0x202020, 0x2B2B2B, 0xFFFFFF, 0x333333, 0x4CA8E0},
    {"Fluent (Light) (Intern)", 0xF3F3F3, 0xFFFFFF, 0x1A1A1A, 0xFBFBFB, 0x0067C0},
    {"Clean card (Intern)", 0xF5F5F5, 0xFFFFFF, 0x202020, 0xEAEAEA, 0x3D8EE0},
    {"Garnet (Intern)", 0x3B1E24, 0x2C151A, 0xF2DCE0, 0x55262F, 0xB03A2E},
    {"Geriatric (Intern)", 0xFFFFFF, 0xFFFFFF, 0x000000, 0xE0E0E0, 0x0000C0},
    {"Graphite (Intern)", 0x4A4D50, 0x3C3F41, 0xDADADA, 0x5A5D60, 0x5A8BC8},
    {"GrayFM (Intern)", 0xC8C8C8, 0xE6E6E6, 0x1A1A1A, 0xB4B4B4, 0x5A5A5A},
    {"Happy (Intern)", 0xFFF6D6, 0xFFFFFF, 0x3A2E00, 0xFFE9A0, 0xE67A0A},
    {"iOS (Intern)", 0xF2F2F7, 0xFFFFFF, 0x000000, 0xE5E5EA, 0x007AFF},
    {"Leather (Intern)", 0x5C3D2E, 0x4A3125, 0xF3E3D3, 0x6E4A37, 0xB8862E},
    {"Light Board (Intern)", 0xFAFAFA, 0xFFFFFF, 0x333333, 0xF0F0F0, 0x5B9BD5},
    {"MacOS (Intern)", 0xECECEC, 0xFFFFFF, 0x262626, 0xE3E3E3, 0x0A64D6},
    {"Material (Dark) (Intern)", 0x303030, 0x212121, 0xECECEC, 0x424242, 0x26A69A},
    {"Material (Light) (Intern)", 0xFAFAFA, 0xFFFFFF, 0x212121, 0xEEEEEE, 0x3F51B5},
    {"Metro (Intern)", 0xFFFFFF, 0xFFFFFF, 0x222222, 0xE6E6E6, 0x1B91D0},
    {"Metro8 (Intern)", 0x1D1D1D, 0x262626, 0xFFFFFF, 0x333333, 0x00A300},
    {"MetroNyt (Intern)", 0xF0F0F0, 0xFFFFFF, 0x111111, 0xDCDCDC, 0xD80073},
    {"Moonlight (Intern)", 0x1B2233, 0x141A28, 0xC8D0E0, 0x263047, 0x6F88C0},
    {"OfficeBox (Intern)", 0xF0F0F0, 0xFFFFFF, 0x262626, 0xE1E1E1, 0xD24726},
    {"Office2010 (Intern)", 0xDCE6F4, 0xFFFFFF, 0x1E395B, 0xCFDDEE, 0x3E6DB5},
    {"Office2013 (Intern)", 0xFFFFFF, 0xFFFFFF, 0x444444, 0xF3F3F3, 0x2B579A},
    {"Windows10 (Intern)", 0xF0F0F0, 0xFFFFFF, 0x000000, 0xE1E1E1, 0x0078D7},
    {"Windows 10 dark (Intern)", 0x202020, 0x2B2B2B, 0xFFFFFF, 0x333333, 0x0078D7},
    {"Rubbish (Intern)", 0x6B6B47, 0x5A5A3C, 0xE8E8D0, 0x7A7A52, 0x98985A},
    {"Shine (Intern)", 0xF8F8FF, 0xFFFFFF, 0x202040, 0xE8E8F8, 0x8360CB},
    {"Steam (Intern)", 0x1B2838, 0x16202D, 0xC7D5E0, 0x2A475E, 0x4C9ED4},
    {"SoapOpera (Intern)", 0xF8E1EC, 0xFFF7FB, 0x4A1F33, 0xF0C8DA, 0xC62B78},
    {"Skyfall (Intern)", 0xD6EAF8, 0xF4FAFE, 0x12324A, 0xBBD9EF, 0x2E86C1},
    {"Toxic (Intern)", 0x1A2410, 0x121A0A, 0xD8F5B0, 0x2A3A18, 0x5FA800},
    {"TV (Intern)", 0x101820, 0x0A1018, 0xE8E8E8, 0x1C2833, 0xD03C2C},
    {"Ubunto (Intern)", 0x3C3B37, 0x2C2B28, 0xF2F1F0, 0x4C4B46, 0xD84A18},
    {"WMP 2008 (Intern)", 0x1A1A1A, 0x0F0F0F, 0xD0E4F0, 0x2A2A2A, 0x3A8FD0},
    {"Wood (Intern)", 0xC19A6B, 0xF5E6CC, 0x3B2614, 0xA67C52, 0x7A4A1E},
};

const TSkinColors *FindSkin(const QString &name)
{
    // Linear scan; the first case-insensitive match wins.
    for (const TSkinColors &skin : Skins) {
        if (name.compare(QLatin1String(skin.Name), Qt::CaseInsensitive) == 0)
            return &skin;
    }
    return nullptr;
}

QColor Mix(const QColor &a, const QColor &b, double t)
{
    // Linear interpolation per channel: t = 0 gives a, t = 1 gives b, t = 0.5 the midpoint. Alpha
    // is not mixed, so the result is opaque.
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// Black or white, whichever reads on background.
QColor Contrast(const QColor &background)
{
    // Weighted luminance on 0..255 channels. A mid grey (128,128,128) scores exactly 128, which is
    // not above 128, so it gets white text.
    const double brightness = 0.3 * background.red() + 0.59 * background.green() + 0.11 * background.blue();
    return brightness > 128 ? QColor(Qt::black) : QColor(Qt::white);
}

} // namespace

// Only sets the starting name; nothing is put on the application until a setter or Apply runs.
TSkinManager::TSkinManager() : FSkinName(QStringLiteral("Clean card (Intern)")) {}

QStringList TSkinManager::SkinNames()
{
    QStringList names;
    for (const TSkinColors &skin : Skins)
        names << QLatin1String(skin.Name);
    return names;
}

bool TSkinManager::HasSkin(const QString &name)
{
    return FindSkin(name) != nullptr;
}

QColor TSkinManager::Shift(const QColor &color, int hueOffset, int brightness)
{
    float h = 0, s = 0, l = 0, a = 0;
    color.getHslF(&h, &s, &l, &a);
    // Qt reports hue -1 for achromatic colours, so greys (and zero saturation) keep their hue
    // instead of being rotated. The offset is wrapped into 0..255 first, also for negative values:
    // -64 becomes 192, i.e. 0.75 of a turn, so a hue of 0.5 ends at fmod(1.25, 1) = 0.25.
    if (h >= 0 && s > 0) {
        h = float(std::fmod(h + (hueOffset % 256 + 256) % 256 / 256.0, 1.0));
    }
    // Positive values move lightness toward 1, negative toward 0. With l = 0.4: brightness 50
    // gives 0.4 + 0.6 * 0.5 = 0.7, and brightness -50 gives 0.4 * 0.5 = 0.2.
    const double b = std::clamp(brightness, -100, 100) / 100.0;
    l = float(b >= 0 ? l + (1.0 - l) * b : l * (1.0 + b));
    // An achromatic hue of -1 is passed on as 0, which has no visible effect at zero saturation.
    QColor shifted = QColor::fromHslF(h < 0 ? 0 : h, s, std::clamp(l, 0.0f, 1.0f), a);
    return shifted.toRgb();
}

QPalette TSkinManager::Palette(const QString &name, int hueOffset, int brightness)
{
    const TSkinColors *skin = FindSkin(name);
    // An unknown name never fails; it silently yields the first skin.
    if (!skin)
        skin = &Skins[0];
    auto shift = [&](QRgb rgb) { return Shift(QColor(rgb), hueOffset, brightness); };
    const QColor window = shift(skin->Window);
    const QColor base = shift(skin->Base);
    const QColor text = shift(skin->Text);
    const QColor button = shift(skin->Button);
    const QColor highlight = shift(skin->Highlight);
    // Judged on the shifted window colour, so a strong brightness change can flip a skin between
    // its light and dark variants below.
    const bool dark = window.lightnessF() < 0.5f;

    // The constructor fills every role and group from button and window; the calls below then
    // override roles in all groups at once.
    QPalette palette(button, window);
    auto all = [&palette](QPalette::ColorRole role, const QColor &color) { palette.setColor(role, color); };
    all(QPalette::Window, window);
    all(QPalette::WindowText, text);
    all(QPalette::Base, base);
    all(QPalette::AlternateBase, Mix(base, window, 0.5));
    all(QPalette::Text, text);
    all(QPalette::Button, button);
    all(QPalette::ButtonText, text);
    all(QPalette::BrightText, dark ? QColor(Qt::white) : QColor(Qt::red));
    all(QPalette::ToolTipBase, Mix(base, highlight, 0.08));
    all(QPalette::ToolTipText, text);
    all(QPalette::PlaceholderText, Mix(text, base, 0.5));
    all(QPalette::Highlight, highlight);
    all(QPalette::HighlightedText, Contrast(highlight));
    all(QPalette::Link, dark ? highlight.lighter(140) : highlight);
    all(QPalette::LinkVisited, Mix(highlight, text, 0.4));
    all(QPalette::Light, button.lighter(dark ? 150 : 115));
    all(QPalette::Midlight, button.lighter(dark ? 125 : 107));
    all(QPalette::Mid, button.darker(dark ? 115 : 130));
    all(QPalette::Dark, button.darker(dark ? 140 : 170));
    all(QPalette::Shadow, dark ? QColor(Qt::black) : button.darker(300));
    // Disabled: text fades into its background.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        const QColor background = role == QPalette::Text ? base : (role == QPalette::ButtonText ? button : window);
        palette.setColor(QPalette::Disabled, role, Mix(text, background, 0.55));
    }
    palette.setColor(QPalette::Disabled, QPalette::Highlight, Mix(highlight, window, 0.5));
    palette.setColor(QPalette::Disabled, QPalette::Base, window);
    return palette;
}

void TSkinManager::BeginUpdate()
{
    ++FUpdating;
}

void TSkinManager::EndUpdate()
{
    // An unmatched EndUpdate is ignored because the count is never driven below zero. Apply runs
    // only when the outermost pair closes, and only if a change arrived in between.
    if (FUpdating > 0 && --FUpdating == 0 && FPending) {
        FPending = false;
        Apply();
    }
}

void TSkinManager::Changed()
{
    // Every setter comes through here, even when the new value equals the old one, so each of them
    // causes an Apply outside an update.
    if (FUpdating > 0)
        FPending = true;
    else
        Apply();
}

bool TSkinManager::SetSkinName(const QString &name)
{
    const TSkinColors *skin = FindSkin(name);
    if (!skin)
        return false;
    FSkinName = QLatin1String(skin->Name);
    Changed();
    return true;
}

void TSkinManager::SetHueOffset(int hueOffset)
{
    // Not normalised here; Shift wraps any value into one turn.
    FHueOffset = hueOffset;
    Changed();
}

void TSkinManager::SetBrightness(int brightness)
{
    FBrightness = std::clamp(brightness, -100, 100);
    Changed();
}

void TSkinManager::SetActive(bool active)
{
    FActive = active;
    Changed();
}

void TSkinManager::Apply()
{
    // A plain QCoreApplication has no styles or palettes, so the new state is only stored.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Records the application's own look once, before the first skin replaces it, so that
    // deactivating later can restore it.
    if (!FHaveNative) {
        FHaveNative = true;
        FNativeStyle = QApplication::style()->name();
        FNativePalette = QApplication::palette();
    }
    if (FActive) {
        // Compares by name so that an existing Fusion style is not recreated on every change.
        if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(Palette(FSkinName, FHueOffset, FBrightness));
    } else {
        if (QApplication::style()->name().compare(FNativeStyle, Qt::CaseInsensitive) != 0)
            QApplication::setStyle(QStyleFactory::create(FNativeStyle));
        QApplication::setPalette(FNativePalette);
    }
    // Asks each top-level window to repaint with the new palette.
    for (QWidget *widget : QApplication::topLevelWidgets())
        widget->update();
}

} // namespace ziven
