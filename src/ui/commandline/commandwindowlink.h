#pragma once

#include <script/api/zvcommandwindow.h>

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace ziven {

class TFormMain;

/// Lends the command window and its tray icon to macros: registers itself as the script
/// interface's command window while it lives. TFormMain owns one from its construction on;
/// without a form it answers empty.
class TCommandWindowLink final : public QObject, public IZVCommandWindow
{
    Q_OBJECT

public:
    explicit TCommandWindowLink(TFormMain *form, QObject *parent = nullptr);
    ~TCommandWindowLink() override;

    QString CommandText() const override;
    void SetCommandText(const QString &text) override;
    QString InfoText() const override;
    void SetInfoText(const QString &text) override;
    QString Title() const override;
    void SetTitle(const QString &text) override;
    void SetTrayAnimation(bool on) override;
    void TrayMessage(const QString &text) override;
    void SetTrayHint(const QString &text) override;

    bool TrayAnimating() const { return FAnimation.isActive(); }

private:
    void NextFrame();

    QPointer<TFormMain> FForm;
    QTimer FAnimation;
    QIcon FFirstImage;
    int FFrame = 0;
};

} // namespace ziven
