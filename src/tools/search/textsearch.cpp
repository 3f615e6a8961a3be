/*
 * Runs one find or replace on a QScintilla editor. It copies the editor's text into a QString,
 * matches there with QRegularExpression, and converts offsets between the QString's UTF-16 units
 * and the editor's UTF-8 byte positions. TFinder adds two rules to the expression, non-empty hits
 * and optional whole words, and returns either the first hit after an offset or the last one
 * before it. A find selects one hit. A replace loops over the hits, asks the confirm callback, and
 * edits the editor and the QString copy the same way so later offsets still agree.
 */
#include "textsearch.h"

#include <Qsci/qsciscintilla.h>

#include <QRegularExpression>

namespace ziven {

namespace {

// The editor counts bytes of UTF-8; QString counts UTF-16 units.
qsizetype ToOffset(const QsciScintilla *editor, long position)
{
    // Counts units from position 0: with "ä" at the start of the text, byte position 2 gives
    // offset 1.
    return editor->SendScintilla(QsciScintillaBase::SCI_COUNTCODEUNITS, 0UL, position);
}

long ToPosition(const QsciScintilla *editor, qsizetype offset)
{
    return editor->SendScintilla(QsciScintillaBase::SCI_POSITIONRELATIVECODEUNITS, 0UL, long(offset));
}

// Letters, digits and underscore make up words for the whole-word test.
bool IsWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool IsWholeWord(const QString &text, qsizetype start, qsizetype end)
{
    // The start and end of the text count as word boundaries.
    return (start == 0 || !IsWordChar(text.at(start - 1))) && (end >= text.size() || !IsWordChar(text.at(end)));
}

// "$0" to "$9" take the groups; "$$" is a dollar sign.
QString ExpandReplacement(const QString &replace, const QRegularExpressionMatch &match)
{
    QString result;
    result.reserve(replace.size());
    for (qsizetype i = 0; i < replace.size(); ++i) {
        const QChar c = replace.at(i);
        // A "$" at the very end, or before any other character, is copied unchanged.
        if (c == QLatin1Char('$') && i + 1 < replace.size()) {
            const QChar next = replace.at(i + 1);
            if (next.isDigit()) {
                // Takes one digit only: "$12" is group 1 followed by "2". A group that did not
                // take part, or does not exist, gives an empty string.
                result += match.captured(next.digitValue());
                ++i;
                continue;
            }
            if (next == QLatin1Char('$')) {
                result += next;
                ++i;
                continue;
            }
        }
        result += c;
    }
    return result;
}

struct TFinder
{
    const QRegularExpression &Expression;
    bool WholeWord;

    // First acceptable hit starting at or after from and ending at or before scopeEnd.
    QRegularExpressionMatch Forward(const QString &text, qsizetype from, qsizetype scopeEnd) const
    {
        qsizetype at = from;
        while (at <= scopeEnd) {
            QRegularExpressionMatch m = Expression.match(text, at);
            // The first hit from at decides: if there is none, or it runs past scopeEnd, nothing
            // is returned.
            if (!m.hasMatch() || m.capturedEnd() > scopeEnd)
                return {};
            if (m.capturedLength() > 0 && (!WholeWord || IsWholeWord(text, m.capturedStart(), m.capturedEnd())))
                return m;
            // An empty hit, or one that is not a whole word, is passed over by searching again one
            // unit after its start. With whole words, "cat" in "concat cat" skips the hit inside
            // "concat" and takes the second one.
            at = m.capturedStart() + 1;
        }
        return {};
    }

    // Last acceptable hit starting at or after scopeStart and ending at or before before.
    QRegularExpressionMatch Backward(const QString &text, qsizetype scopeStart, qsizetype before) const
    {
        QRegularExpressionMatch last;
        qsizetype at = scopeStart;
        while (at <= before) {
            // Each pass takes the next acceptable hit that ends at or before before; the last one
            // found is the hit nearest before, and overlapping hits are stepped through one start
            // position at a time.
            QRegularExpressionMatch m = Forward(text, at, before);
            if (!m.hasMatch())
                break;
            last = m;
            at = m.capturedStart() + 1;
        }
        return last;
    }
};

} // namespace

int SearchReplace(QsciScintilla *editor, const QString &search, const QString &replace,
                  const TSearchOptions &options, const TConfirmReplace &confirm, QString *error, int *replaced)
{
    if (replaced)
        *replaced = 0;
    if (search.isEmpty())
        return 0;
    // MultilineOption lets ^ and $ match at every line start and end, not only at the ends of the
    // text.
    QRegularExpression::PatternOptions patternOptions = QRegularExpression::MultilineOption;
    if (!options.MatchCase)
        patternOptions |= QRegularExpression::CaseInsensitiveOption;
    // Escaping makes a plain search text such as "a.b" match only itself.
    const QRegularExpression expression(options.RegularExpression ? search : QRegularExpression::escape(search),
                                        patternOptions);
    if (!expression.isValid()) {
        if (error)
            *error = expression.errorString();
        // -1 is kept apart from 0 so the caller can tell a bad pattern from no hit.
        return -1;
    }
    const TFinder finder{expression, options.WholeWord};

    // Matching runs on this copy, and in replace mode it is edited in step with the editor.
    QString text = editor->text();
    const long selStart = editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONSTART);
    const long selEnd = editor->SendScintilla(QsciScintillaBase::SCI_GETSELECTIONEND);
    qsizetype scopeStart = 0;
    qsizetype scopeEnd = text.size();
    // An empty selection leaves the whole text as scope, even with SelectedOnly set.
    if (options.SelectedOnly && selStart != selEnd) {
        scopeStart = ToOffset(editor, selStart);
        scopeEnd = ToOffset(editor, selEnd);
    }
    qsizetype pos;
    // Without EntireScope, a backward search starts at the selection start and a forward one at
    // its end, so a hit that is already selected is not found again. The clamp moves a caret
    // outside a selection scope to the scope's edge.
    if (options.EntireScope)
        pos = options.Backwards ? scopeEnd : scopeStart;
    else
        pos = std::clamp(ToOffset(editor, options.Backwards ? selStart : selEnd), scopeStart, scopeEnd);

    if (!options.Replace) {
        const QRegularExpressionMatch m = options.Backwards ? finder.Backward(text, scopeStart, pos)
                                                            : finder.Forward(text, pos, scopeEnd);
        if (!m.hasMatch())
            return 0;
        const long start = ToPosition(editor, m.capturedStart());
        const long end = ToPosition(editor, m.capturedEnd());
        // SCI_SETSEL takes the anchor, then the caret: backwards puts the caret at the hit's
        // start, where the next backward search begins.
        if (options.Backwards)
            editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, end, start);
        else
            editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, start, end);
        editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
        return 1;
    }

    int found = 0;
    int count = 0;
    // Cleared by a "replace all" answer, after which every remaining hit is replaced without
    // asking.
    bool askEach = true;
    long caret = -1;
    // All replacements form one undo step; every break out of the loop still reaches endUndoAction
    // below.
    editor->beginUndoAction();
    for (;;) {
        const QRegularExpressionMatch m = options.Backwards ? finder.Backward(text, scopeStart, pos)
                                                            : finder.Forward(text, pos, scopeEnd);
        if (!m.hasMatch())
            break;
        // found counts every hit offered, including skipped ones and the one answered with cancel.
        ++found;
        const qsizetype hitStart = m.capturedStart();
        const qsizetype hitLength = m.capturedLength();
        TSearchHit hit;
        hit.Start = int(ToPosition(editor, hitStart));
        hit.End = int(ToPosition(editor, m.capturedEnd()));
        hit.Found = m.captured();
        hit.Replacement = options.RegularExpression ? ExpandReplacement(replace, m) : replace;
        TConfirmAnswer answer = caReplace;
        // Without a confirm callback, every hit is replaced.
        if (askEach && confirm) {
            editor->SendScintilla(QsciScintillaBase::SCI_SETSEL, long(hit.Start), long(hit.End));
            editor->SendScintilla(QsciScintillaBase::SCI_SCROLLCARET);
            answer = confirm(hit);
        }
        if (answer == caCancel)
            break;
        if (answer == caReplaceAll)
            askEach = false;
        if (answer == caSkip) {
            pos = options.Backwards ? hitStart : hitStart + hitLength;
            // A backward search has nothing left to find once pos reaches the scope start.
            if (options.Backwards && pos == scopeStart)
                break;
            continue;
        }
        const QByteArray bytes = hit.Replacement.toUtf8();
        editor->SendScintilla(QsciScintillaBase::SCI_SETTARGETRANGE, long(hit.Start), long(hit.End));
        editor->SendScintilla(QsciScintillaBase::SCI_REPLACETARGET, static_cast<unsigned long>(bytes.size()),
                              bytes.constData());
        // The copy takes the same edit, so later offsets, and ToPosition on them, keep agreeing
        // with the editor.
        text.replace(hitStart, hitLength, hit.Replacement);
        // Example: replacing "a" with "xyz" moves the scope's end 2 units further.
        scopeEnd += hit.Replacement.size() - hitLength;
        // A byte position: the replacement's UTF-8 length is added to the hit's start.
        caret = hit.Start + long(bytes.size());
        ++count;
        // Forward searches resume after the inserted text, so a replacement that contains the
        // search text, such as "a" to "aa", is not matched again; backward searches resume before
        // the hit.
        pos = options.Backwards ? hitStart : hitStart + hit.Replacement.size();
        if (options.Backwards && pos == scopeStart)
            break;
    }
    editor->endUndoAction();
    if (caret >= 0) {
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, caret);
    }
    if (replaced)
        *replaced = count;
    return found;
}

} // namespace ziven
