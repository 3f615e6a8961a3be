#pragma once

#include <QSize>
#include <QString>

namespace ziven {

/// What the browser window does with the text it shows: the pattern that cuts a part out of a
/// downloaded page, the default style template, the stored window size. QtCore only, so the
/// rules are tested without the engine.
namespace browsercontent {

/// The pattern marker that makes the value itself the page (letter case ignored).
bool IsPlainText(const QString &pattern);

/// The page's head and the part the pattern's first group selects, framed by the pattern's
/// literal text before its first "(" and after its first ")". A pattern that is not a valid
/// regular expression, has no group or matches nothing leaves the whole text; a runaway match
/// that PCRE2 ends at its limit counts as no match.
QString ApplyPattern(const QString &text, const QString &pattern);

/// Content without a head of its own (or any content when forced) goes into the template's
/// "%CONTENT%" places; templated tells whether it did.
QString ApplyTemplate(const QString &templateText, const QString &text, bool force, bool *templated = nullptr);

/// The text between the first "<title>" and the next "</title>", letter case ignored.
QString TitleOf(const QString &html);

/// True when value names a file inside the temporary folder (at any depth).
bool IsInFolder(const QString &value, const QString &folder);

/// The window size for a stored "width|height": a part that is no number keeps the current
/// size's part; the result is cut to the screen and raised to the minimum.
QSize StoredSize(const QString &wSize, const QSize &current, const QSize &screen, const QSize &minimum);

} // namespace browsercontent
} // namespace ziven
