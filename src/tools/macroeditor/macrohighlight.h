#pragma once

#include <QString>

class QObject;
class QsciLexer;
class QsciScintilla;

namespace ziven {

/// The macros' highlighter: Pascal with comments grey, keywords blue (bold), numbers red and
/// strings green.
QsciLexer *CreateMacroLexer(QObject *parent);

/// The editor's whole text as an HTML page (UTF-8), coloured as its highlighter shows it:
/// title, a fixed-width font of fontPixels pixels, no background colour; "&", "<" and ">"
/// escaped.
QString ExportHtml(QsciScintilla *editor, const QString &title, int fontPixels);

} // namespace ziven
