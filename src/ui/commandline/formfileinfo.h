#pragma once

#include <korvel/kvenvironment.h>

#include <QDialog>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;
template <typename T>
class QFutureWatcher;

namespace ziven {

/// The three checksums of a file, as the file details show them.
struct TFileHashes
{
    bool Ok = false;   ///< false when the file could not be read to its end (or the run was cancelled)
    QString Crc32;     ///< the program's own checksum of the file read as text, 8 hex digits
    QString Md5;       ///< 32 upper-case hex digits
    QString Sha256;    ///< 64 upper-case hex digits

    /// Reads the file once and computes all three; polls cancel between blocks. Any thread.
    static TFileHashes Compute(const QString &fileName, const std::atomic_bool *cancel = nullptr);
};

/// "Details...": name, kind, size, version, times, owner and checksums of a file chosen in the
/// command line. The checksums are computed on a worker while the window is open; closing the
/// window stops that work and drops its result.
class TFormFileInfo : public QDialog
{
    Q_OBJECT

public:
    using TSimpleCallback = std::function<void()>;

    /// Gathers the details, calls callback once (the caller restores its display), then shows
    /// the window modally; true when it was closed with "Schließen".
    static bool Execute(const QString &fileName, korvel::TKVEnvironment::TExecutableType executableType,
                        const TSimpleCallback &callback = {}, QWidget *parent = nullptr);

    TFormFileInfo(const QString &fileName, korvel::TKVEnvironment::TExecutableType executableType,
                  QWidget *parent = nullptr);
    ~TFormFileInfo() override;

    /// The name of a kind for "Architektur:".
    static QString KindName(korvel::TKVEnvironment::TExecutableType executableType);
    /// Shown in a checksum field that could not be computed.
    static QString FailedText();

    bool HashesDone() const { return FHashesDone; }

    QLabel *lblName = nullptr;
    QLabel *lblArchitecture = nullptr;
    QLabel *lblSize = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblProduct = nullptr;
    QLabel *lblCreated = nullptr;
    QLabel *lblModified = nullptr;
    QLabel *lblOwner = nullptr;
    QPlainTextEdit *mmoCRC32 = nullptr;
    QPlainTextEdit *mmoMD5 = nullptr;
    QPlainTextEdit *mmoSHA256 = nullptr;
    QPushButton *btnCopy = nullptr;
    QPushButton *btnClose = nullptr;

signals:
    /// The checksum fields are filled.
    void HashesFinished();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void GatherDetails(const QString &fileName, korvel::TKVEnvironment::TExecutableType executableType);
    void StartHashes(const QString &fileName);
    void ShowHashes(const TFileHashes &hashes);
    void SetCopyTag(int tag);
    void CopyText(const QString &text);

    int FCopyTag = 0; // hash field last clicked: 1 CRC-32, 2 MD5, 3 SHA-256; 0 none
    bool FHashesDone = false;
    QTimer *tmrCopy = nullptr;
    QFutureWatcher<TFileHashes> *FWatcher = nullptr;
    std::shared_ptr<std::atomic_bool> FCancel;
};

} // namespace ziven
