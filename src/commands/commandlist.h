#pragma once

#include "commanditem.h"

#include <QString>
#include <QStringList>

namespace ziven {

/// The ordered list of commands. The preparation operations below are class-level: they do not
/// use the list's contents and may be called from any thread.
class TCommandList
{
public:
    /// A command for a bare command line: `Execute` trimmed, every other field empty or 0.
    static TCommandItem PrepareCommand(const QString &execute);

    /// Splits `command.Execute` into the target (`execute`) and the parameter text (`params`) and
    /// fills the placeholders "{1}".."{9}" with the parameters typed after the shortcut in `line`.
    /// A target in double quotes is taken only when the quote is the text's first non-blank
    /// character. With `ignoreParams`, or when it is False and Shift is held (see
    /// SetShiftKeyTest), the placeholders are removed and the typed text is appended unchanged.
    /// Returns False when the command needs parameters that were not typed.
    static bool PrepareExecute(const TCommandItem &command, const QString &line, bool ignoreParams,
                               QString &params, QString &execute);

    /// The typed parameters split into tokens: a double quote toggles a quoted section and is
    /// dropped, a blank outside one ends a token; tokens are trimmed, empty ones skipped.
    static QStringList ParamTokens(const QString &typed);

    /// Whether `execute` names a program: not a web address ("http..."), and ending with ".exe",
    /// ".com", ".bat", ".sh" or ".AppImage", or an existing file with the execute bit that is an
    /// ELF binary or a "#!" script, or a bare name found on PATH.
    static bool IsExecuteable(const QString &execute);

    /// Whether `execute` is a macro run by the script host: not a web address, ending with ".zvm"
    /// and without a folder part. A macro given with a folder is started like a document.
    static bool IsMacro(const QString &execute);

    /// The key-state test PrepareExecute asks whether Shift is held. The desktop layer installs it
    /// at start-up; without one, Shift counts as released.
    using TKeyStateTest = bool (*)();
    static void SetShiftKeyTest(TKeyStateTest test);
};

} // namespace ziven
