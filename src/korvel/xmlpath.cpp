/*
 * Expands printf-style path templates, splits them into steps, and runs those steps against an
 * element tree, either to collect hits or to find and create elements. Format turns the pattern
 * and arguments into a path, and ParsePath tokenizes that path into TXPathChild steps carrying a
 * name, an attribute, an attribute value, a position and content. EvaluatePath and WritePath walk
 * the steps from a root collection, and each step filters a list of candidates into the next list.
 * A candidate is a whole child collection when the following step names elements, and a single
 * element otherwise, so the last step always leaves single elements. Where a step matches nothing,
 * EvaluatePath gives up, while WritePath creates an element or attribute when it has a place for
 * it.
 */
#include "xmlpath.h"

#include <korvel/kvexception.h>
#include <korvel/stringparser.h>
#include <korvel/valuetext.h>

#include <QLocale>

#include <limits>
#include <vector>

namespace korvel {

namespace {

// Every format problem raises the same EKVException naming the whole pattern, not the offending
// specifier.
[[noreturn]] void FormatError(const QString &pattern)
{
    throw EKVException(
        QStringLiteral("Format '%1' invalid or incompatible with argument").arg(pattern));
}

// Only these integer kinds satisfy %d, %u and %x; a bool or double argument raises the format
// error instead of being converted.
bool IsIntegerArg(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong:
    case QMetaType::ULongLong: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Short: case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// %e, %f, %g, %n and %m take only double or float, so an int argument raises the format error.
bool IsFloatArg(const QVariant &v)
{
    return v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float;
}

// %s takes only QString or QChar; numbers must be turned into text by the caller.
bool IsTextArg(const QVariant &v)
{
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QChar;
}

// Case-insensitive comparison folds one code unit to one, so texts of different length differ.
bool SameText(QStringView a, QStringView b)
{
    return a.size() == b.size() && (a == b || a.compare(b, Qt::CaseInsensitive) == 0);
}

} // namespace

// Expands specifiers of the form %[index:][-][width][.precision]type, where the type letter
// ignores case, and consumes arguments left to right. An "index:" prefix jumps to that 0-based
// argument and later specifiers continue after it, so "%1:s %0:s %s" with ("a","b","c") gives "b a
// b".
QString TKVXmlUtils::Format(const QString &pattern, const QVariantList &args)
{
    QString out;
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    int argIndex = 0;
    // Widths and precisions above this raise the format error instead of building megabytes
    // of padding.
    constexpr int kMaxWidth = 65535;
    // Reads ASCII digits only and returns whether any were read, leaving i on the first non-digit;
    // isDigit alone would also accept digits of other scripts.
    auto readNumber = [&](int &value) {
        bool any = false;
        value = 0;
        while (i < n && pattern[i].isDigit() && pattern[i].unicode() < 128) {
            value = value * 10 + (pattern[i].unicode() - u'0');
            // Checking inside the loop keeps value at or below 65535*10+9, so the int cannot
            // overflow; the limit applies to argument indexes too.
            if (value > kMaxWidth)
                FormatError(pattern);
            ++i;
            any = true;
        }
        return any;
    };
    while (i < n) {
        const QChar c = pattern[i];
        if (c != u'%') {
            out += c;
            ++i;
            continue;
        }
        ++i;
        if (i >= n)
            FormatError(pattern);
        if (pattern[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int number = 0;
        int width = -1;
        int precision = -1;
        bool left = false;
        // A number right after "%" is an argument index when ":" follows, else the width; a width
        // read here skips the "-" check, so "%-5d" pads on the right while "%5-d" raises.
        if (readNumber(number)) {
            if (i < n && pattern[i] == u':') {
                argIndex = number;
                ++i;
            } else {
                width = number;
            }
        }
        if (width < 0) {
            if (i < n && pattern[i] == u'-') {
                left = true;
                ++i;
            }
            if (readNumber(number))
                width = number;
        }
        // A "." must be followed by digits, so "%.d" raises.
        if (i < n && pattern[i] == u'.') {
            ++i;
            if (!readNumber(precision))
                FormatError(pattern);
        }
        // Raises when the pattern ends before a type letter or when no argument is left.
        if (i >= n || argIndex >= args.size())
            FormatError(pattern);
        const char16_t type = pattern[i].toLower().unicode();
        ++i;
        const QVariant &arg = args.at(argIndex++);
        // A default-constructed QLocale follows the application's default locale, so decimal
        // separators in the float types depend on it.
        const QLocale locale;
        QString text;
        switch (type) {
        case u'd':
        case u'u':
        case u'x': {
            if (!IsIntegerArg(arg))
                FormatError(pattern);
            const qint64 v = arg.toLongLong();
            if (type == u'd') {
                // The magnitude is computed as -(v+1)+1 in unsigned arithmetic so the smallest
                // qint64 does not overflow; the sign is added after zero padding, so "%.3d" with
                // -7 gives "-007".
                text = QString::number(v < 0 ? -(v + 1) + quint64(1) : quint64(v));
            } else if (type == u'u') {
                // Only 64-bit argument types print all 64 bits; the rest keep their low 32 bits,
                // so an int -1 prints 4294967295 for %u and FFFFFFFF for %x.
                text = QString::number(arg.typeId() == QMetaType::LongLong
                                               || arg.typeId() == QMetaType::ULongLong
                                           ? quint64(v)
                                           : quint64(quint32(v)));
            } else {
                text = QString::number(arg.typeId() == QMetaType::LongLong
                                               || arg.typeId() == QMetaType::ULongLong
                                           ? quint64(v)
                                           : quint64(quint32(v)),
                                       16)
                           .toUpper();
            }
            // For integers the precision is a minimum digit count, filled with leading zeros.
            if (precision > 0 && text.size() < precision)
                text = QString(precision - text.size(), u'0') + text;
            if (type == u'd' && v < 0)
                text.prepend(u'-');
            break;
        }
        case u'e':
        case u'f':
        case u'g':
        case u'n':
        case u'm': {
            if (!IsFloatArg(arg))
                FormatError(pattern);
            const double v = arg.toDouble();
            // Only %n and %m keep the locale's group separators; %m is formatted exactly like %n.
            QLocale plain = locale;
            if (type != u'n' && type != u'm')
                plain.setNumberOptions(QLocale::OmitGroupSeparator);
            // For %e the precision counts significant digits, so precision-1 decimals follow the
            // single leading digit (14 by default). %g uses the precision as significant digits
            // (at least 1, 15 by default). %f, %n and %m use it as decimals (2 by default, at most
            // 18).
            if (type == u'e')
                text = plain.toString(v, 'E', precision < 0 ? 14 : qMax(precision - 1, 0));
            else if (type == u'g')
                text = plain.toString(v, 'g', precision < 0 ? 15 : qMax(precision, 1));
            else
                text = plain.toString(v, 'f', precision < 0 ? 2 : qMin(precision, 18));
            break;
        }
        case u's': {
            if (!IsTextArg(arg))
                FormatError(pattern);
            text = arg.toString();
            // For %s the precision truncates, so "%.2s" on "abc" gives "ab".
            if (precision >= 0 && text.size() > precision)
                text.truncate(precision);
            break;
        }
        default:
            FormatError(pattern);
        }
        // The width pads with spaces and never truncates.
        if (width > text.size()) {
            const QString pad(width - text.size(), u' ');
            text = left ? text + pad : pad + text;
        }
        out += text;
    }
    return out;
}

// Every "/" opens a new empty step that the following tokens fill in; the leading "/" added here
// makes sure the first token already has a step.
QList<TKVXmlUtils::TXPathChild> TKVXmlUtils::ParsePath(const QString &xpath, const QVariantList &args)
{
    QString path = Format(xpath, args);
    if (!path.startsWith(u'/'))
        path.prepend(u'/');
    QList<TXPathChild> steps;
    TKVStringParser p;
    p.LoadFromString(path);
    char16_t prev = TKVStringParser::tkNone;
    char16_t t = p.SkipToken();
    while (t != TKVStringParser::tkEnd) {
        if (steps.isEmpty() && t != u'/') { // cannot happen: the path starts with "/"
            steps.append(TXPathChild());
        }
        switch (t) {
        case u'/':
            // A second "/" in a row turns the empty step just opened into "*" before opening
            // another, so "a//b" gives the steps "a", "*", "b".
            if (prev == u'/' && !steps.isEmpty())
                steps.last().Name = QStringLiteral("*");
            if (steps.size() >= MaxSteps)
                throw EKVException(QStringLiteral("[TKVXmlDocument]: Path has more than %1 steps")
                                       .arg(MaxSteps));
            steps.append(TXPathChild());
            break;
        case TKVStringParser::tkName:
            steps.last().Name = p.TokenString();
            break;
        case u'*':
            steps.last().Name = QStringLiteral("*");
            break;
        // "@name" sets only AttrName and leaves Name empty; an empty Name is what marks an
        // attribute step for EvaluatePath and WritePath.
        case u'@': {
            const char16_t next = p.SkipToken();
            if (next == TKVStringParser::tkName) {
                steps.last().AttrName = p.TokenString();
                break;
            }
            // The continue skips the SkipToken at the bottom of the loop, so the token already
            // read after "@" is handled in the next pass.
            prev = t;
            t = next; // not a name: the token counts on its own
            continue;
        }
        case u'[': {
            // With "@", AttrName runs from "@" to the next "=" and AttrValue from the first "=" to
            // the end, so "[@id=a=b]" gives id and "a=b". Without "@" the text is a position: text
            // that is not a number, or lies outside int range, becomes 1, while "[0]" leaves Index
            // 0, which means no position filter.
            const QString text = p.SkipToToken(u']');
            TXPathChild &step = steps.last();
            const qsizetype at = text.indexOf(u'@');
            if (at >= 0) {
                const qsizetype eqAfter = text.indexOf(u'=', at + 1);
                step.AttrName = eqAfter < 0 ? text.mid(at + 1) : text.mid(at + 1, eqAfter - at - 1);
                const qsizetype eq = text.indexOf(u'=');
                step.AttrValue = eq < 0 ? QString() : text.mid(eq + 1);
            } else {
                const std::optional<qint64> v = TextToInt64(text);
                step.Index = v && *v >= std::numeric_limits<int>::min()
                                     && *v <= std::numeric_limits<int>::max()
                                 ? int(*v)
                                 : 1;
            }
            break;
        }
        case u'=': {
            // A quoted value is read up to the matching quote and may hold spaces or slashes; an
            // unquoted one is a single token.
            const char16_t next = p.SkipToken();
            if (next == u'"' || next == u'\'')
                steps.last().Content = p.SkipToToken(next);
            else
                steps.last().Content = p.TokenString();
            break;
        }
        default:
            break;
        }
        prev = t;
        t = p.SkipToken();
    }
    return steps;
}

namespace {

// Candidates of a step: either all children of a collection, or one element (with the
// attribute hit of an attribute step).
struct TCandidate
{
    // When set, every child of this collection is a candidate and Single is null.
    const TKVXmlElements *Collection = nullptr;
    TKVXmlElement *Single = nullptr;
    // Set only by an attribute step; it reaches the result only when that step is the last one.
    TKVXmlAttribute *Attribute = nullptr;
};

template <typename Fn>
void ForEachCandidate(const std::vector<TCandidate> &candidates, Fn fn)
{
    for (const TCandidate &c : candidates) {
        if (c.Collection) {
            for (const auto &e : *c.Collection)
                fn(e.get());
        } else {
            fn(c.Single);
        }
    }
}

// A named step's filter, in this order: name, position (counted over every element that has
// the name, across all candidates of the step; stops at 255), attribute.
struct TStepFilter
{
    const TKVXmlUtils::TXPathChild &Step;
    // Shared by all calls for one step, so positions run across parents: for "a/b[2]" with two a
    // elements holding one b each, the b under the second a is the hit.
    int Counter = 0;
    // Initialized from Step, which works because Step is declared first.
    const bool AnyName = Step.Name == QLatin1String("*");

    bool Passes(const TKVXmlElement &e)
    {
        if (!AnyName && !SameText(e.Name(), Step.Name))
            return false;
        // The cap keeps Counter at most 256, so a position above 255 never matches.
        if (Counter <= 255)
            ++Counter;
        if (Step.Index != 0 && (Step.Index < 0 || Step.Index > 255 || Counter != Step.Index))
            return false;
        if (!Step.AttrName.isEmpty()) {
            const TKVXmlAttribute *a = e.Attributes().FindByName(Step.AttrName);
            if (!a)
                return false;
            if (!Step.AttrValue.isEmpty() && !SameText(a->Value(), Step.AttrValue))
                return false;
        }
        return true;
    }
};

// When the next step names elements, the candidates become this element's children; when it is an
// attribute step or there is none, the element itself stays the candidate.
TCandidate Yield(TKVXmlElement *e, bool nextNamed)
{
    TCandidate c;
    if (nextNamed)
        c.Collection = &e->Elements();
    else
        c.Single = e;
    return c;
}

} // namespace

// Starts from the root collection and maps the candidates through each step; the first step whose
// next list is empty ends the search with no results. A bare attribute step keeps every element
// that has the attribute, whatever its value.
TKVXmlSearchResults TKVXmlUtils::EvaluatePath(const TKVXmlElements &root,
                                              const QList<TXPathChild> &steps)
{
    if (steps.isEmpty())
        return {};
    std::vector<TCandidate> candidates{TCandidate{&root, nullptr, nullptr}};
    for (qsizetype si = 0; si < steps.size(); ++si) {
        const TXPathChild &step = steps[si];
        const bool nextNamed = si + 1 < steps.size() && !steps[si + 1].Name.isEmpty();
        std::vector<TCandidate> next;
        if (step.Name.isEmpty()) {
            ForEachCandidate(candidates, [&](TKVXmlElement *e) {
                if (TKVXmlAttribute *a = e->Attributes().FindByName(step.AttrName)) {
                    TCandidate c = Yield(e, nextNamed);
                    c.Attribute = a;
                    next.push_back(c);
                }
            });
        } else {
            TStepFilter filter{step};
            ForEachCandidate(candidates, [&](TKVXmlElement *e) {
                if (filter.Passes(*e))
                    next.push_back(Yield(e, nextNamed));
            });
        }
        if (next.empty())
            return {};
        candidates = std::move(next);
    }
    // The last step yields single elements.
    TKVXmlSearchResults results;
    results.reserve(qsizetype(candidates.size()));
    // Index is the position in this result list.
    for (const TCandidate &c : candidates)
        results.append(TKVXmlSearchResult{c.Single, c.Attribute, int(results.size())});
    return results;
}

// Works like EvaluatePath, but every step must leave at least one element: elements that pass are
// updated in place, and when none pass, one is created, so a missing tail of the path gets built.
// The result is the element touched last at the final step, which is the last hit when there are
// several.
TKVXmlElement *TKVXmlUtils::WritePath(TKVXmlElements &root, const QList<TXPathChild> &steps)
{
    if (steps.isEmpty())
        return nullptr;
    std::vector<TCandidate> candidates{TCandidate{&root, nullptr, nullptr}};
    // Gives a place to create in when the previous step's elements have no children to enumerate.
    TKVXmlElement *touchedBefore = nullptr; // touched or created last at the previous step
    for (qsizetype si = 0; si < steps.size(); ++si) {
        const TXPathChild &step = steps[si];
        const bool nextNamed = si + 1 < steps.size() && !steps[si + 1].Name.isEmpty();
        std::vector<TCandidate> next;
        TKVXmlElement *touched = nullptr;
        TKVXmlElement *lastCandidate = nullptr;
        if (step.Name.isEmpty()) {
            ForEachCandidate(candidates, [&](TKVXmlElement *e) {
                lastCandidate = e;
                if (e->Attributes().FindByName(step.AttrName)) {
                    touched = e;
                    next.push_back(Yield(e, nextNamed));
                }
            });
            if (!touched) {
                // No candidate has the attribute: add it to the element the path stands on.
                TKVXmlElement *target = lastCandidate ? lastCandidate : touchedBefore;
                // With no element to attach to, or no attribute name to add, the whole write
                // returns null.
                if (!target || step.AttrName.isEmpty())
                    return nullptr;
                target->Attributes().Add(step.AttrName, QString());
                touched = target;
                next.push_back(Yield(target, nextNamed));
            }
        } else {
            // Applied to every hit, and it overwrites the content even when the step has none, so
            // writing "a/b" empties a's content.
            auto touch = [&step](TKVXmlElement *e) {
                if (step.Name != QLatin1String("*"))
                    e->SetName(step.Name);
                e->SetContent(step.Content);
                if (!step.AttrName.isEmpty())
                    e->Attributes().WriteString(step.AttrName, step.AttrValue);
            };
            TStepFilter filter{step};
            ForEachCandidate(candidates, [&](TKVXmlElement *e) {
                lastCandidate = e;
                if (filter.Passes(*e)) {
                    touch(e);
                    touched = e;
                    next.push_back(Yield(e, nextNamed));
                }
            });
            if (!touched) {
                // A "*" step names no element that could be created.
                if (step.Name == QLatin1String("*"))
                    return nullptr;
                // "a/b" on an empty document traces as follows: step 0 creates a in the root; step
                // 1 sees only a's empty children, so lastCandidate is null and b is created under
                // touchedBefore, which is a.
                TKVXmlElements *parent = nullptr;
                if (lastCandidate)
                    parent = lastCandidate->Collection();
                else if (si == 0)
                    parent = &root;
                else if (touchedBefore)
                    parent = &touchedBefore->Elements();
                if (!parent)
                    return nullptr;
                // The new element is touched like a hit, so it takes the step's name, content and
                // attribute.
                TKVXmlElement *created = parent->Add();
                touch(created);
                touched = created;
                next.push_back(Yield(created, nextNamed));
            }
        }
        touchedBefore = touched;
        candidates = std::move(next);
    }
    return touchedBefore;
}

} // namespace korvel
