#pragma once

#include <QObject>

class QSocketNotifier;

namespace ziven {

/// Turns SIGTERM, SIGINT and SIGHUP (the session ending, `kill`, Ctrl+C) into the signal
/// Requested on the GUI thread, so that such an end runs the same orderly shutdown as the tray
/// menu and open windows can save what was typed. A second request ends the process at once, as
/// if no handler were there. One object at a time; destroying it restores the default handlers.
class TTerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TTerminationSignals(QObject *parent = nullptr);
    ~TTerminationSignals() override;

    TTerminationSignals(const TTerminationSignals &) = delete;
    TTerminationSignals &operator=(const TTerminationSignals &) = delete;

signals:
    void Requested(int signalNumber);

private:
    void ReadPending();

    QSocketNotifier *FNotifier = nullptr;
};

} // namespace ziven
