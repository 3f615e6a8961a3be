#pragma once

#include <QByteArray>
#include <QString>

namespace korvel {

/// Writes a whole file in one step: the bytes go to a temporary file beside the target, which is
/// flushed and renamed over it (keeping the target's mode). On any failure (folder not writable,
/// disk full, file size limit) the old file stays as it was, the temporary file is removed, the
/// result is false and `error` (when given) says why.
bool SaveFileAtomically(const QString &fileName, const QByteArray &bytes, QString *error = nullptr);

} // namespace korvel
