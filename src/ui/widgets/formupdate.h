#pragma once

#include <QDialog>

class QIODevice;
class QLabel;
class QTimer;

namespace ziven {

/// A busy indicator of our own: an arc running round, speeding up and slowing down, with a text
/// in its middle.
class TArcPreloader : public QWidget
{
    Q_OBJECT

public:
    explicit TArcPreloader(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {48, 48}; }
    void SetText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QTimer *FTimer;
    int FStep = 0;
    QString FText;
};

/// The update's download window: fixed, without border icons, modal. The download starts once
/// the window shows and runs on a worker; the label follows the bytes received.
class TFormUpdate : public QDialog
{
    Q_OBJECT

public:
    /// Shows the window until url is downloaded into target (at most maxBytes); true when the
    /// download succeeded.
    static bool Execute(const QString &url, QIODevice *target, qint64 maxBytes);

    TFormUpdate(const QString &url, QIODevice *target, qint64 maxBytes, QWidget *parent = nullptr);

    /// "%s Mb" with bytes in mebibytes, two decimals in the program's number format.
    static QString ProgressText(qint64 bytes);

    TArcPreloader *arcPreloader;
    QLabel *lblProgress;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void StartDownload();

    QString FUrl;
    QIODevice *FTarget;
    qint64 FMaxBytes;
    bool FStarted = false;
};

} // namespace ziven
