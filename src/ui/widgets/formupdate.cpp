/*
 * Provides a spinning busy indicator and the modal download window that shows it. TArcPreloader
 * redraws itself on a timer. TFormUpdate starts the download once, after its first show, and runs
 * it through a TBackgroundRunner. Each progress report is posted back to the window as a queued
 * call that rewrites lblProgress. When the runner returns, done ends exec with Accepted or
 * Rejected, and Execute turns that into its return value.
 */
#include "formupdate.h"

#include <app/backgroundprocess.h>
#include <app/updatecheck.h>
#include <korvel/formatsettings.h>

#include <QEasingCurve>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>

namespace ziven {

namespace {

constexpr int FrameMs = 16;
// FStep runs from 0 to 74 at 16 ms per frame, so one turn takes 75 × 16 ms = 1.2 s.
constexpr int TurnFrames = 75; // one turn in 1.2 s

} // namespace

TArcPreloader::TArcPreloader(QWidget *parent) : QWidget(parent), FTimer(new QTimer(this))
{
    setFixedSize(sizeHint());
    connect(FTimer, &QTimer::timeout, this, [this] {
        // Wrapping modulo TurnFrames restarts the easing curve at the top of each turn.
        FStep = (FStep + 1) % TurnFrames;
        update();
    });
    FTimer->start(FrameMs);
}

void TArcPreloader::SetText(const QString &text)
{
    FText = text;
    update();
}

void TArcPreloader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is inset by 4 px so the 4-px pens stay inside the widget; 48×48 gives a 40×40
    // circle.
    const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
    // Accelerating and braking within each turn.
    const QEasingCurve curve(QEasingCurve::InOutCubic);
    // Eased progress of the current turn, from 0 to 1; InOutCubic keeps the arc slow near the top
    // and fast halfway round.
    const double turn = curve.valueForProgress(double(FStep) / TurnFrames);
    QPen track(palette().color(QPalette::Mid), 4);
    p.setPen(track);
    p.drawEllipse(box);
    QPen arc(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    p.setPen(arc);
    // Angles are in 1/16 degree: the arc starts at 90° (top), moves clockwise as turn grows and
    // spans 100°.
    p.drawArc(box, int(-turn * 360 * 16) + 90 * 16, 100 * 16);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(rect(), Qt::AlignCenter, FText);
}

// CustomizeWindowHint with WindowTitleHint keeps the title bar but drops its window buttons.
TFormUpdate::TFormUpdate(const QString &url, QIODevice *target, qint64 maxBytes, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), FUrl(url), FTarget(target),
      FMaxBytes(maxBytes)
{
    setObjectName(QStringLiteral("TFormUpdate"));
    setWindowTitle(QStringLiteral("Aktualisiere \"%1\"...").arg(QGuiApplication::applicationDisplayName()));
    setModal(true);
    arcPreloader = new TArcPreloader(this);
    arcPreloader->setObjectName(QStringLiteral("arcPreloader"));
    arcPreloader->SetText(QStringLiteral("..."));
    lblProgress = new QLabel(QStringLiteral("Download-Server wird kontaktiert..."), this);
    lblProgress->setObjectName(QStringLiteral("lblProgress"));
    lblProgress->setMinimumWidth(220);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(14);
    layout->addWidget(arcPreloader);
    layout->addWidget(lblProgress, 1);
    // SetFixedSize pins the dialog to the layout's size hint.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TFormUpdate::ProgressText(qint64 bytes)
{
    // Converts bytes to mebibytes with two decimals, so 1572864 gives "1.50", and then the
    // program's decimal separator replaces '.'.
    QString number = QString::number(double(bytes) / 1024 / 1024, 'f', 2);
    number.replace(QLatin1Char('.'), korvel::FormatSettings().DecimalSeparator);
    return QStringLiteral("%1 Mb").arg(number);
}

bool TFormUpdate::Execute(const QString &url, QIODevice *target, qint64 maxBytes)
{
    TFormUpdate form(url, target, maxBytes);
    return form.exec() == QDialog::Accepted;
}

void TFormUpdate::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Queued: the window is on the screen before the download begins.
    if (!FStarted) {
        // The flag keeps a later show from starting a second download.
        FStarted = true;
        QMetaObject::invokeMethod(this, &TFormUpdate::StartDownload, Qt::QueuedConnection);
    }
}

void TFormUpdate::StartDownload()
{
    lblProgress->setText(QStringLiteral("Update wird heruntergeladen..."));
    bool ok = false;
    // The window outlives the work: the runner returns only when the worker is done.
    const auto work = [this, &ok] {
        ok = DownloadCapped(FUrl, FTarget, FMaxBytes, [this](qint64 received) {
            QMetaObject::invokeMethod(this, [this, received] { lblProgress->setText(ProgressText(received)); },
                                      Qt::QueuedConnection);
        });
    };
    // A current runner is reused; otherwise a local runner exists just for this download.
    if (TBackgroundRunner *runner = TBackgroundRunner::Current()) {
        runner->CreateBackgroundProcess(work);
    } else {
        TBackgroundRunner own;
        own.CreateBackgroundProcess(work);
    }
    // done ends exec with Accepted only when DownloadCapped reported success.
    done(ok ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace ziven
