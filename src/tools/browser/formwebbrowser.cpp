#include "formwebbrowser.h"

#include "browsercontent.h"
#include "browserprotocol.h"

#include <app/instancelist.h>
#include <commands/commandlist.h>
#include <korvel/dialogs/kvdialog.h>
#include <korvel/kvenvironment.h>
#include <korvel/observer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

namespace ziven {

namespace bp = browserprotocol;
using korvel::TKVEnvironment;

namespace {

const QString Caption = QStringLiteral("WebBrowser");
constexpr int CloseGraceMs = 1000;

TBrowserServices GServices;
// The modal windows open now, innermost last.
QList<QPointer<TFormWebBrowser>> GModal;

void StartFailed(const QString &reason)
{
    korvel::TKVDialog::Warning(Caption, QStringLiteral("Der integrierte Browser konnte nicht gestartet werden: %1").arg(reason));
}

// The engine ends its process at once when it runs as root with its sandbox on; we never
// switch the sandbox off ourselves, the user has to.
bool SandboxBlocksRoot()
{
    if (::geteuid() != 0)
        return false;
    const QByteArray disable = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!disable.isEmpty() && disable != "0")
        return false;
    return !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
}

} // namespace

void TFormWebBrowser::SetServices(const TBrowserServices &services)
{
    GServices = services;
}

const TBrowserServices &TFormWebBrowser::Services()
{
    return GServices;
}

QString TFormWebBrowser::ProgramFile()
{
    const QString named = qEnvironmentVariable("ZIVEN_BROWSER");
    if (!named.isEmpty())
        return named;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ziven-browser"));
}

bool TFormWebBrowser::Execute(const QString &value, const TCommandItem &command)
{
    const bool temporary = browsercontent::IsInFolder(value, TKVEnvironment::TempFolder());
    const bool held = TKVEnvironment::IsKeyDown({TKVEnvironment::kiShift});
    return Run(value, command, temporary, held);
}

bool TFormWebBrowser::ExecuteForMacro(const QString &value, const QString &pattern, const QString &size)
{
    TCommandItem command;
    command.Properties = pattern;
    command.WSize = size;
    return Execute(value, command);
}

bool TFormWebBrowser::ExecutePreview(const TPreviewRequest &request)
{
    const QStringList size = request.WSize.split(u'|');
    return ExecutePreview(request.FileName, size.value(0).toInt(), size.value(1).toInt(), request.Temporary);
}

bool TFormWebBrowser::ExecutePreview(const QString &value, int width, int height, bool temporary)
{
    TCommandItem command;
    if (width > 0 && height > 0)
        command.WSize = QStringLiteral("%1|%2").arg(width).arg(height);
    return Run(value, command, temporary || browsercontent::IsInFolder(value, TKVEnvironment::TempFolder()), false);
}

bool TFormWebBrowser::CloseModal()
{
    TFormWebBrowser *form = ModalForm();
    if (form)
        form->Send({{QStringLiteral("cmd"), bp::CmdClose}});
    return form != nullptr;
}

bool TFormWebBrowser::ModalOpen()
{
    return ModalForm() != nullptr;
}

TFormWebBrowser *TFormWebBrowser::ModalForm()
{
    for (qsizetype i = GModal.size() - 1; i >= 0; --i) {
        if (GModal.at(i))
            return GModal.at(i);
    }
    return nullptr;
}

bool TFormWebBrowser::Run(const QString &value, const TCommandItem &command, bool temporary, bool held)
{
    if (value.trimmed().isEmpty()) {
        korvel::TKVDialog::Warning(Caption, QStringLiteral("No value passed!"));
        return false;
    }
    auto *form = new TFormWebBrowser(value, command, temporary);
    QString reason;
    if (!form->Start(held, reason)) {
        delete form;
        StartFailed(reason);
        return false;
    }

    if (held) {
        // Listed at once under its address; the first load renames the entry to the page's title.
        if (GServices.Instances) {
            form->FHeldAdded = true;
            GServices.Instances->Add(Caption, value.trimmed(), form);
            if (GServices.ObServer)
                GServices.ObServer->Notify(1, 2, 0);
        } else {
            form->deleteLater();
        }
        return true;
    }

    QPointer<TFormWebBrowser> guard(form);
    GModal.append(guard);
    // The closed report ends the wait; a program slow to end is killed after a second.
    form->WaitFor([form] { return form->FEnded || form->FClosedReported; });
    GModal.removeAll(guard);
    GModal.removeAll(nullptr);

    bool result = false;
    if (!form->FClosedReported) {
        if (form->FLoaded)
            korvel::TKVDialog::Warning(Caption, QStringLiteral("Der integrierte Browser wurde unerwartet beendet."));
        else
            StartFailed(form->EndReason());
    } else if (form->FResult == bp::ResultOk) {
        if (form->FState == bp::StateNormal)
            form->StoreSize(form->FWidth, form->FHeight);
    } else if (form->FResult == bp::ResultAbort) {
        TKVEnvironment::Execute(value);
        result = true;
    }
    form->Release();
    return result;
}

void TFormWebBrowser::Release()
{
    if (FProcess.state() == QProcess::NotRunning) {
        delete this;
        return;
    }
    // A window that reported its closing ends on its own: the caller need not wait for the
    // engine's tear-down. Its process is reaped in the background, killed if it lingers.
    disconnect(&FProcess, nullptr, this, nullptr);
    connect(&FProcess, &QProcess::finished, this, &QObject::deleteLater);
    QTimer::singleShot(3 * CloseGraceMs, this, [this] { FProcess.kill(); });
}

TFormWebBrowser::TFormWebBrowser(const QString &value, const TCommandItem &command, bool temporary)
    : FValue(value), FCommand(command), FTemporary(temporary)
{
    connect(&FProcess, &QProcess::readyReadStandardOutput, this, &TFormWebBrowser::ReadReports);
    connect(&FProcess, &QProcess::finished, this, &TFormWebBrowser::Finished);
    connect(&FProcess, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            Finished(-1, QProcess::CrashExit);
    });
}

TFormWebBrowser::~TFormWebBrowser()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    disconnect(&FProcess, nullptr, this, nullptr);
    // Ending the input closes the window; one that does not react within a second is killed.
    FProcess.closeWriteChannel();
    if (!FProcess.waitForFinished(CloseGraceMs)) {
        FProcess.kill();
        FProcess.waitForFinished(CloseGraceMs);
    }
}

bool TFormWebBrowser::Start(bool held, QString &reason)
{
    const QString program = ProgramFile();
    const QFileInfo info(program);
    if (!info.isFile() || !info.isExecutable()) {
        reason = QStringLiteral("ziven-browser fehlt");
        return false;
    }
    if (SandboxBlocksRoot()) {
        reason = QStringLiteral("unter root nur mit QTWEBENGINE_DISABLE_SANDBOX=1");
        return false;
    }
    bp::TOpenRequest request;
    request.Value = FValue;
    request.Pattern = FCommand.Properties;
    request.WSize = FCommand.WSize;
    request.Temporary = FTemporary;
    request.Held = held;
    request.DefaultStyle = GServices.UseDefaultStyle && *GServices.UseDefaultStyle;
    if (!GServices.DataFolder.isEmpty())
        request.BaseUrl = QUrl::fromLocalFile(QDir(GServices.DataFolder).absolutePath() + QLatin1Char('/')).toString();

    // The engine's messages go to our error output only when asked for.
    if (qEnvironmentVariableIsEmpty("ZIVEN_BROWSER_DEBUG"))
        FProcess.setStandardErrorFile(QProcess::nullDevice());
    FProcess.start(program, {});
    if (!FProcess.waitForStarted(10000)) {
        reason = FProcess.errorString();
        return false;
    }
    Send(request.ToJson());
    return true;
}

void TFormWebBrowser::Send(const QJsonObject &request)
{
    if (FProcess.state() == QProcess::Running)
        FProcess.write(bp::Line(request));
}

void TFormWebBrowser::ReadReports()
{
    FBuffer += FProcess.readAllStandardOutput();
    qsizetype end;
    while ((end = FBuffer.indexOf('\n')) >= 0) {
        const QJsonObject report = bp::Parse(FBuffer.left(end));
        FBuffer.remove(0, end + 1);
        if (!report.isEmpty())
            Report(report);
    }
}

void TFormWebBrowser::Report(const QJsonObject &report)
{
    const QString event = report.value(QLatin1String("event")).toString();
    if (event == bp::EvLoaded) {
        if (!FLoaded) {
            FTitle = report.value(QLatin1String("title")).toString();
            if (FHeldAdded && GServices.Instances && !FTitle.isEmpty())
                GServices.Instances->SetDescription(this, FTitle);
        }
        FLoaded = true;
    } else if (event == bp::EvDefaultStyleUsed) {
        if (GServices.UseDefaultStyle)
            *GServices.UseDefaultStyle = false;
    } else if (event == bp::EvExternal) {
        // The program passes only web addresses on; checked again here, as this side starts them.
        const QUrl url(report.value(QLatin1String("url")).toString());
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            && !TKVEnvironment::Execute(url.toString(QUrl::FullyEncoded)))
            korvel::TKVDialog::Warning(QStringLiteral("Hinweis"), QStringLiteral("Der Standardbrowser konnte nicht geöffnet werden!"));
    } else if (event == bp::EvContent) {
        FContentHtml = report.value(QLatin1String("html")).toString();
        FContentTitle = report.value(QLatin1String("title")).toString();
        FHaveContent = true;
    } else if (event == bp::EvClosed) {
        FClosedReported = true;
        FResult = report.value(QLatin1String("result")).toString();
        FState = report.value(QLatin1String("state")).toString();
        FWidth = report.value(QLatin1String("width")).toInt();
        FHeight = report.value(QLatin1String("height")).toInt();
    }
}

void TFormWebBrowser::Finished(int exitCode, QProcess::ExitStatus status)
{
    if (FEnded)
        return;
    ReadReports();
    FEnded = true;
    FExitCode = exitCode;
    FExitStatus = status;
    if (status == QProcess::CrashExit && exitCode > 0)
        FSignal = exitCode; // on a crash QProcess gives the signal as the exit code
    // A held window whose program ended leaves the instance list, saying why when it never
    // showed its page.
    if (FHeldAdded) {
        if (!FLoaded)
            QTimer::singleShot(0, qApp, [reason = EndReason()] { StartFailed(reason); });
        deleteLater();
    }
}

bool TFormWebBrowser::WaitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QPointer<TFormWebBrowser> self(this);
    while (self && !done()) {
        if (timeoutMs >= 0 && timer.elapsed() > timeoutMs)
            return false;
        // With the event loop switched off (a macro's modal phase) the process is served directly.
        if (!TKVEnvironment::ProcessMessages(5) && self && FProcess.state() != QProcess::NotRunning)
            FProcess.waitForReadyRead(5);
    }
    return self && done();
}

void TFormWebBrowser::StoreSize(int width, int height)
{
    if (GServices.LastBrowserSize)
        *GServices.LastBrowserSize = QPoint(width, height);
    // The command is looked up now, not taken from the copy made at the start: it may have been
    // edited meanwhile, and only its size is ours to change. A command without shortcut (a
    // macro's or the preview's record) is nobody's.
    if (!GServices.Commands || FCommand.ShortCut.trimmed().isEmpty())
        return;
    const int index = GServices.Commands->FindByShortCut(FCommand.ShortCut);
    if (index < 0)
        return;
    TCommandItem item = GServices.Commands->Item(index);
    item.WSize = QStringLiteral("%1|%2").arg(width).arg(height);
    GServices.Commands->Delete(index);
    GServices.Commands->Add(item);
    if (!GServices.CommandFile.isEmpty())
        GServices.Commands->Save(GServices.CommandFile);
}

QString TFormWebBrowser::EndReason() const
{
    if (!FEnded)
        return QStringLiteral("keine Antwort");
    if (FExitStatus == QProcess::CrashExit || FExitCode < 0) {
        // QProcess does not tell the signal: the wait status does.
        if (FSignal > 0)
            return QStringLiteral("Signal %1").arg(FSignal);
        return FProcess.errorString();
    }
    return QStringLiteral("beendet mit Code %1").arg(FExitCode);
}

bool TFormWebBrowser::RequestContent(QString &html, QString &title, int timeoutMs)
{
    FHaveContent = false;
    Send({{QStringLiteral("cmd"), bp::CmdContent}});
    if (!WaitFor([this] { return FHaveContent || FEnded; }, timeoutMs) || !FHaveContent)
        return false;
    html = FContentHtml;
    title = FContentTitle;
    return true;
}

} // namespace ziven
