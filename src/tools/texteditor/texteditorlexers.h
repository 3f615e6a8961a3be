#pragma once

#include "texthighlighters.h"

class QObject;
class QsciLexer;

namespace ziven {

/// The lexer of a highlighter, with the editor's colours (comments green, identifiers black,
/// keywords blue and bold, strings red, operators bold, on the plain background). Null for
/// "Text": the editing surface's own link highlighter serves it.
QsciLexer *CreateHighlighterLexer(TTextHighlighter kind, QObject *parent);

} // namespace ziven
