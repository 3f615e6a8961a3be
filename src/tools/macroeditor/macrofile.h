#pragma once

#include <QByteArray>
#include <QString>

namespace ziven {

/// What reading a macro file found.
enum class TMacroRead { Loaded, Missing, Failed };

/// A macro as the editor shows it: the text, the line break it uses and where the caret goes.
struct TMacroText
{
    QString Text;
    QByteArray LineBreak = "\n";
    int CaretLine = 0;   ///< from 0
    int CaretColumn = 0; ///< from 0, may lie past the end of the line
};

/// The largest macro file the editor and the host read.
constexpr qint64 KMaxMacroFileBytes = 16 * 1024 * 1024;

/// Reads a macro file: a byte-order mark (UTF-8, UTF-16) selects the decoding, else UTF-8 when
/// valid, else Windows-1252. Missing for a file that is not there; Failed, with a German reason
/// in *error, for one that cannot be read, is too large or holds NUL bytes.
TMacroRead ReadMacroFile(const QString &fileName, QString *text, QString *error);

/// The text without one trailing line break, the template ("begin", "", "end.") when that is
/// empty, and the caret at column 3 of the line below the first line that reads "begin".
TMacroText PrepareMacroText(const QString &fileText);

/// The editor's text as the file stores it: without one trailing line break, UTF-8 without
/// byte-order mark.
QByteArray MacroFileBytes(const QString &editorText);

/// "(row:col)" in the first parentheses of a log line: false without them or without a colon;
/// parts that are no numbers read as 0.
bool LogLinePosition(const QString &line, int *row, int *column);

} // namespace ziven
