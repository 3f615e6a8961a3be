#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

namespace ziven {

/// What the browser window is asked to show for a preview: the record a macro's browser call
/// would build, and a mark that the file is gone once the window returns (so the window must
/// not offer to open it in the desktop's browser).
struct TPreviewRequest
{
    QString FileName;
    QString Shortcut;                          ///< none
    QString WSize = QStringLiteral("600|800"); ///< width|height
    QString Pattern;                           ///< none
    bool Temporary = true;
};

/// Shows a preview and returns once its window is closed; false when nothing could be shown.
/// Empty until the window layer connects the browser window: the preview action then stays
/// hidden.
using TPreviewBrowser = std::function<bool(const TPreviewRequest &)>;
TPreviewBrowser &PreviewBrowser();

/// The file a preview is written to: a new file with a unique name beside the document, so that
/// relative links still resolve, or in a private temporary folder for an unsaved text or a
/// folder that cannot be written. The user's own file is never renamed or written. Deleted with
/// this object.
class TPreviewFile
{
public:
    TPreviewFile();
    ~TPreviewFile();
    TPreviewFile(const TPreviewFile &) = delete;
    TPreviewFile &operator=(const TPreviewFile &) = delete;

    /// Writes bytes; documentFile may be empty (unsaved text). exportName names the extension
    /// ("HTML" → ".html"). False with the reason in *error.
    bool Write(const QString &documentFile, const QString &exportName, const QByteArray &bytes, QString *error);
    QString FileName() const { return FFileName; }

private:
    std::unique_ptr<QTemporaryDir> FFolder;
    QString FFileName;
};

/// The whole preview step: writes the file, hands it to PreviewBrowser() and removes it
/// afterwards. False (with *error) when it could not be written or shown.
bool ShowPreview(const QString &documentFile, const QString &exportName, const QByteArray &bytes, QString *error);

} // namespace ziven
