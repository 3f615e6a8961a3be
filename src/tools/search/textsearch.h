#pragma once

#include <QString>

#include <functional>

class QsciScintilla;

namespace ziven {

/// The options of one search run (the editor's own search-and-replace options).
struct TSearchOptions
{
    bool Replace = false;        ///< replace every hit, asking through Confirm
    bool Backwards = false;
    bool MatchCase = false;
    bool EntireScope = false;    ///< from the scope's start (end) instead of the caret
    bool SelectedOnly = false;   ///< scope = the selection, when there is one
    bool WholeWord = false;
    bool RegularExpression = false;
};

enum TConfirmAnswer : int { caReplace, caSkip, caReplaceAll, caCancel };

/// One hit offered for replacement: byte positions in the editor, and the texts.
struct TSearchHit
{
    int Start = 0;
    int End = 0;
    QString Found;
    QString Replacement;
};

using TConfirmReplace = std::function<TConfirmAnswer(const TSearchHit &hit)>;

/// Searches (and replaces in) the editor's text with QRegularExpression; the plain engine
/// searches the escaped text. A find selects the hit; replacing is one undoable edit and leaves
/// the caret behind the last replacement. In a regular-expression replacement "$0" to "$9"
/// stand for the groups. Returns the number of hits met (replaced ones in *replaced), or -1
/// with error set when the expression is invalid.
int SearchReplace(QsciScintilla *editor, const QString &search, const QString &replace,
                  const TSearchOptions &options, const TConfirmReplace &confirm, QString *error = nullptr,
                  int *replaced = nullptr);

} // namespace ziven
