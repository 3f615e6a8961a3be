/*
 * Writes preview bytes to a temporary file and hands its name to a browser callback that the
 * window layer installs. TPreviewFile first tries a uniquely named file next to the document and
 * falls back to a fresh temporary folder. ShowPreview keeps that object on its stack, so the file
 * is deleted as soon as the callback returns.
 */
#include "textpreview.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTemporaryFile>

namespace ziven {

TPreviewBrowser &PreviewBrowser()
{
    // A function-local static: one callback for the whole program, empty until something is
    // assigned through the returned reference.
    static TPreviewBrowser browser;
    return browser;
}

TPreviewFile::TPreviewFile() = default;

TPreviewFile::~TPreviewFile()
{
    // Only a file written beside the document is removed by hand; when FFolder is set, the file
    // lies inside that folder.
    if (!FFileName.isEmpty() && !FFolder)
        QFile::remove(FFileName);
    // The temporary folder removes itself with what it holds.
}

bool TPreviewFile::Write(const QString &documentFile, const QString &exportName, const QByteArray &bytes,
                         QString *error)
{
    const QString suffix = exportName.toLower();
    if (!documentFile.isEmpty()) {
        const QFileInfo info(documentFile);
        // A new name that no other file has (created exclusively, readable only by the user).
        QTemporaryFile beside(info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                              + QStringLiteral(".preview-XXXXXX.") + suffix);
        // Without this, the QTemporaryFile would delete the file when it leaves this block; the
        // destructor of TPreviewFile removes it instead.
        beside.setAutoRemove(false);
        if (beside.open()) {
            const bool written = beside.write(bytes) == bytes.size() && beside.flush();
            beside.close();
            if (written) {
                FFileName = beside.fileName();
                return true;
            }
            // A partly written file is deleted and the temporary folder is tried, just as when
            // documentFile is empty or the open fails.
            beside.remove();
        }
    }
    FFolder = std::make_unique<QTemporaryDir>();
    if (!FFolder->isValid()) {
        *error = FFolder->errorString();
        FFolder.reset();
        return false;
    }
    QFile file(FFolder->filePath(QStringLiteral("preview.") + suffix));
    // NewOnly makes open fail if preview.<ext> already exists in the folder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        *error = file.errorString();
        return false;
    }
    FFileName = file.fileName();
    return true;
}

bool ShowPreview(const QString &documentFile, const QString &exportName, const QByteArray &bytes, QString *error)
{
    const TPreviewBrowser &browser = PreviewBrowser();
    if (!browser) {
        *error = QStringLiteral("Kein Browser-Fenster verfügbar.");
        return false;
    }
    TPreviewFile preview;
    if (!preview.Write(documentFile, exportName, bytes, error))
        return false;
    TPreviewRequest request;
    request.FileName = preview.FileName();
    // The call blocks until the window closes; preview is then destroyed and takes its file with
    // it.
    return browser(request);
}

} // namespace ziven
