#pragma once

#include <app/settings.h>

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace ziven {

/// The kinds of message box: its icon and, for mkQuestion, the buttons "Ja" and "Nein".
enum TMessageKind : std::uint8_t { mkPlain, mkInformation, mkWarning, mkError, mkQuestion };

/// The parts of the shared services that need windows: the skin, scaling, the common dialogs.
/// The window layer implements it and hands it to TDataModShared; without one (tests, the
/// headless macro runner) the dialogs answer False and the skin and scaling change nothing
/// beyond the shared state.
///
/// As the settings' host it also gives the screen size, shows the settings' warnings and hands
/// the colour dialog its stored custom colours. GUI thread only.
class IUIServices : public ISettingsHost
{
public:
    /// Applies a skin: realName selects one of the skin engine's skins (empty keeps the current
    /// one), shifted by hueOffset (0 to 255 around the colour wheel) and brightness (-100 to 100);
    /// enabled false shows the desktop's own look. Repaints every window.
    virtual void ApplySkin(const QString &realName, int hueOffset, int brightness, bool enabled) = 0;

    /// Sets the factor our windows scale pixel and font sizes with (1.0: the desktop's own).
    virtual void ApplyScaling(double factor) = 0;

    /// The skin's highlight colour (blue-green-red).
    virtual std::uint32_t HighlightColor() const = 0;

    /// A file-open dialog. filters are Qt's ("Text (*.txt)"), the first one selected;
    /// defaultSuffix (without dot, may be empty) is added to a typed name without one. On OK
    /// fileName receives the chosen file and the result is true.
    virtual bool OpenFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                const QString &folder, QString &fileName) = 0;

    /// A file-save dialog as OpenFileDialog (fileName preselected when given); asks in German
    /// before an existing file is replaced.
    virtual bool SaveFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                                const QString &folder, QString &fileName) = 0;

    /// A folder dialog starting at folder; on OK folder receives the choice.
    virtual bool FolderDialog(const QString &title, QString &folder) = 0;

    /// The colour dialog preset with color (blue-green-red); on OK color receives the choice.
    /// customColors receives the dialog's custom colours ("ColorA=BBGGRR", ...) in either case.
    virtual bool ColorDialog(std::uint32_t &color, QStringList &customColors) = 0;

    /// The modal name/value box; see TDataModShared::InfoBox.
    virtual void InfoBox(const QString &caption, const QStringList &labels) = 0;

    /// A modal message box with caption, text (CR LF and lone CR break lines too) and the kind's
    /// icon, in front with the focus. mkQuestion offers "Ja" and "Nein", "Nein" the default and
    /// Esc's answer, and returns true for "Ja"; the others offer "OK" and return true.
    virtual bool MessageBox(const QString &caption, const QString &text, TMessageKind kind) = 0;

    /// A modal one-line question with caption, prompt and the buttons "OK" and "Abbrechen",
    /// starting with value; on OK value receives the entry and the result is true.
    virtual bool QueryText(const QString &caption, const QString &prompt, QString &value) = 0;

    /// The clipboard's text, which macros read and write.
    virtual QString ClipboardText() const = 0;
    virtual void SetClipboardText(const QString &text) = 0;
    /// Puts an image on the clipboard (PNG with alpha among the offered formats).
    virtual void SetClipboardImage(const QImage &image) = 0;

    /// The update's download window: downloads url into target (at most maxBytes) while it shows
    /// the progress; true for a complete download.
    virtual bool UpdateDownload(const QString &url, QIODevice *target, qint64 maxBytes) = 0;

protected:
    ~IUIServices() = default;
};

} // namespace ziven
