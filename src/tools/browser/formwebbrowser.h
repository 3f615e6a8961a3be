#pragma once

#include <commands/commanditem.h>
#include <tools/texteditor/textpreview.h>

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QProcess>
#include <QString>

namespace korvel {
class TKVObServer;
}

namespace ziven {

class TCommandList;
class TInstanceList;

/// What the browser window reaches of the shared services; the program sets it at start-up.
/// Every pointer may be null (tests): that part is then left out.
struct TBrowserServices
{
    TCommandList *Commands = nullptr;      ///< where a closed window stores its size
    QString CommandFile;                   ///< saved after a size was stored
    TInstanceList *Instances = nullptr;    ///< held windows
    korvel::TKVObServer *ObServer = nullptr;
    QPoint *LastBrowserSize = nullptr;
    QString DataFolder;                    ///< base of a macro's own page text
    bool *UseDefaultStyle = nullptr;       ///< the macro object's one-shot switch
};

/// The launcher's side of the web-browser window. The window itself runs in the program
/// ziven-browser (beside the program file, or ZIVEN_BROWSER), started for each window and ended
/// when it closes; an object of this class owns that process. A held window (Shift) lives on
/// in the instance list, which owns its object; ending it closes the window.
class TFormWebBrowser : public QObject
{
    Q_OBJECT

public:
    static void SetServices(const TBrowserServices &services);
    static const TBrowserServices &Services();

    /// Shows value (a URL or file; the page text itself for the pattern "@PLAINTEXT@") as
    /// command says (Properties: the pattern, WSize: the window size). Modal unless Shift is
    /// held. True when the window became a held instance or was left through "Im
    /// Standard-Browser öffnen"; false for every other close, an empty value and a failure.
    static bool Execute(const QString &value, const TCommandItem &command);

    /// The text editor's preview: shows a local file or URL modally at width × height and
    /// returns when the window has closed. temporary marks the value as a file the caller
    /// deletes afterwards (no external opening, no reload). Stores no size.
    static bool ExecutePreview(const QString &value, int width, int height, bool temporary);
    /// The same for the text editor's request (its WSize "width|height").
    static bool ExecutePreview(const TPreviewRequest &request);
    /// A macro's call (ZVApp.Browser): value with pattern (empty, or "@PLAINTEXT@" for the page
    /// itself) at size "width|height", in a command record without shortcut, so the window
    /// stores nothing on close.
    static bool ExecuteForMacro(const QString &value, const QString &pattern, const QString &size);

    /// Asks the modal browser window in front (if any) to close as by its title bar's button;
    /// true when there was one.
    static bool CloseModal();
    /// True while a modal browser window is open.
    static bool ModalOpen();
    /// The innermost modal browser window open now, or nullptr.
    static TFormWebBrowser *ModalForm();

    /// The browser program the launcher starts.
    static QString ProgramFile();

    ~TFormWebBrowser() override;

    /// Asks the window for the HTML and title it shows; waits up to timeoutMs. For tests.
    bool RequestContent(QString &html, QString &title, int timeoutMs = 10000);
    QString Title() const { return FTitle; }
    /// True once the window has shown its first page.
    bool Loaded() const { return FLoaded; }
    qint64 ProcessId() const { return FProcess.processId(); }

private:
    TFormWebBrowser(const QString &value, const TCommandItem &command, bool temporary);

    static bool Run(const QString &value, const TCommandItem &command, bool temporary, bool held);
    bool Start(bool held, QString &reason);
    void ReadReports();
    void Report(const QJsonObject &report);
    void Finished(int exitCode, QProcess::ExitStatus status);
    void Send(const QJsonObject &request);
    bool WaitFor(const std::function<bool()> &done, int timeoutMs = -1);
    void StoreSize(int width, int height);
    /// Frees this object once its process has ended, without waiting for it.
    void Release();
    QString EndReason() const;

    QString FValue;
    TCommandItem FCommand;
    bool FTemporary = false;
    QProcess FProcess;
    QByteArray FBuffer;
    QString FTitle;
    bool FLoaded = false;
    bool FClosedReported = false;
    QString FResult;
    QString FState;
    int FWidth = 0;
    int FHeight = 0;
    bool FEnded = false;
    bool FHeldAdded = false;
    int FSignal = 0;
    int FExitCode = 0;
    QProcess::ExitStatus FExitStatus = QProcess::NormalExit;
    bool FHaveContent = false;
    QString FContentHtml;
    QString FContentTitle;
};

} // namespace ziven
