#pragma once

#include <app/uiservices.h>
#include <ui/skins/skinmanager.h>

#include <QFont>

namespace ziven {

/// The shared services' window side: the skin engine, scaling of the application font, the
/// file, folder and colour dialogs, the name/value box and the settings' warnings. Dialogs have
/// no owner of their own and stay over the active window. GUI thread only.
class TWidgetServices : public IUIServices
{
public:
    TWidgetServices() = default;
    virtual ~TWidgetServices() = default;

    TSkinManager &SkinManager() { return FSkinManager; }

    QSize ScreenSize() const override;
    void ShowWarning(const QString &caption, const QString &text) override;
    void ApplyCustomColors(const QStringList &colors) override;

    void ApplySkin(const QString &realName, int hueOffset, int brightness, bool enabled) override;
    void ApplyScaling(double factor) override;
    std::uint32_t HighlightColor() const override;
    bool OpenFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                        const QString &folder, QString &fileName) override;
    bool SaveFileDialog(const QString &title, const QStringList &filters, const QString &defaultSuffix,
                        const QString &folder, QString &fileName) override;
    bool FolderDialog(const QString &title, QString &folder) override;
    bool ColorDialog(std::uint32_t &color, QStringList &customColors) override;
    bool MessageBox(const QString &caption, const QString &text, TMessageKind kind) override;
    bool QueryText(const QString &caption, const QString &prompt, QString &value) override;
    void InfoBox(const QString &caption, const QStringList &labels) override;
    QString ClipboardText() const override;
    void SetClipboardText(const QString &text) override;
    void SetClipboardImage(const QImage &image) override;
    bool UpdateDownload(const QString &url, QIODevice *target, qint64 maxBytes) override;

private:
    TSkinManager FSkinManager;
    bool FHaveBaseFont = false;
    QFont FBaseFont;
};

} // namespace ziven
