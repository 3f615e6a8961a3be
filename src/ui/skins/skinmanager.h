#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <QStringList>

namespace ziven {

/// The skin engine: each named skin is a palette on Qt's Fusion style, shifted around the
/// colour wheel by the hue offset (0 to 255 = one turn) and lightened or darkened by the
/// brightness (-100 to 100 percent of the way to white or black). Inactive, the application
/// shows the desktop's own style and palette. GUI thread only.
class TSkinManager
{
public:
    TSkinManager();

    /// The skins the engine knows (the RealName column of the skin table), in table order.
    static QStringList SkinNames();
    static bool HasSkin(const QString &name);
    /// The palette of skin name (case ignored) shifted by hueOffset and brightness; the first
    /// skin's for an unknown name.
    static QPalette Palette(const QString &name, int hueOffset = 0, int brightness = 0);
    /// One colour shifted as the palettes are: greys keep their hue, alpha stays.
    static QColor Shift(const QColor &color, int hueOffset, int brightness);

    /// Changes between BeginUpdate and EndUpdate are applied once, at the end.
    void BeginUpdate();
    void EndUpdate();

    /// Selects a skin; false (nothing changes) for a name the engine does not know.
    bool SetSkinName(const QString &name);
    QString SkinName() const { return FSkinName; }
    void SetHueOffset(int hueOffset);
    int HueOffset() const { return FHueOffset; }
    void SetBrightness(int brightness);
    int Brightness() const { return FBrightness; }
    void SetActive(bool active);
    bool Active() const { return FActive; }

    /// Puts the current state on the application (style, palette) and repaints every window.
    /// Needs a QApplication; without one it only keeps the state.
    void Apply();

private:
    void Changed();

    QString FSkinName;
    int FHueOffset = 0;
    int FBrightness = 0;
    bool FActive = true;
    int FUpdating = 0;
    bool FPending = false;
    // The desktop's own look, taken before the first skin is applied.
    bool FHaveNative = false;
    QString FNativeStyle;
    QPalette FNativePalette;
};

} // namespace ziven
