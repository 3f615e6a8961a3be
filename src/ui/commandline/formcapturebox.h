#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>

class QAction;
class QLabel;
class QPlainTextEdit;

namespace ziven {

/// "Ausgabefenster": collects the console output of a command run with output capture.
///
/// One window at most, reached through the class-level operations, each of which creates and
/// shows it when needed and returns it. Its title bar tells whether the command still runs.
/// Closing it (Esc, "Schließen" or the window manager) destroys it; the next output opens a
/// fresh, empty one. GUI thread only.
class TFormCaptureBox : public QMainWindow
{
    Q_OBJECT

public:
    /// Appends text as one new line; the title bar shows only when it has a text.
    static TFormCaptureBox *Output(const QString &text);
    /// Running(true), then the title bar's text.
    static TFormCaptureBox *Title(const QString &title);
    /// The title bar's colour: running or finished.
    static TFormCaptureBox *Running(bool value);
    /// Destroys the window; true when one existed.
    static bool Free();
    /// The window while it exists; else null.
    static TFormCaptureBox *Instance();

    /// Title-bar colours (blue-green-red values) while running and when finished.
    static constexpr unsigned kColorRunning = 2244317;
    static constexpr unsigned kColorFinished = 4439125;

    QLabel *pnlTitle = nullptr;
    QPlainTextEdit *mmoOutput = nullptr;
    QAction *xctFileClose = nullptr;
    QAction *xctViewWordWrap = nullptr;

    /// The title bar's background colour as a blue-green-red value.
    unsigned TitleColor() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    TFormCaptureBox();
    static TFormCaptureBox *Ensure();
    void SetTitleColor(unsigned color);
    void SetWordWrap(bool on);

    static QPointer<TFormCaptureBox> FInstance;
};

} // namespace ziven
