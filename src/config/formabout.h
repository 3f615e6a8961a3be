#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

namespace ziven {

/// What the about window shows; FromProgram() fills it from the running program.
struct TAboutInfo
{
    QString Caption = QStringLiteral("Ziven!");
    QString Version;      ///< four numbers: major.minor.release.build
    QDate FileDate;       ///< last change of the program file
    int HotKeyModifier = 3;
    int HotKeyVirtualKey = 32;
    QString Website;      ///< empty: the footer has no link

    /// The compiled-in version, the program file's date and the stored hotkey.
    static TAboutInfo FromProgram(const QString &caption, const QString &website);
};

/// "Über Ziven!...": the program's version, the key combination of the command line and its
/// special keys. One window, shown without blocking; closing hides it. GUI thread only.
class TFormAbout : public QDialog
{
    Q_OBJECT

public:
    /// Shows the window (created on first use, then the same one) and brings it to the front.
    static bool Execute(const TAboutInfo &info, QWidget *parent = nullptr);
    /// The window while it exists.
    static TFormAbout *Instance();

    /// "[SHIFT] + [STRG] + [ALT] + [key]" for a hotkey's modifier bits (4 Shift, 2 Ctrl, 1 Alt)
    /// and virtual-key code.
    static QString ShortcutLabel(int modifier, int virtualKey);

    explicit TFormAbout(const TAboutInfo &info, QWidget *parent = nullptr);
    ~TFormAbout() override;

    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblShortcut01 = nullptr;
    QLabel *lblFooter = nullptr;
    QPushButton *btnClose = nullptr;
};

} // namespace ziven
