#pragma once

#include <korvel/xmldocument.h>

#include <QList>
#include <QString>
#include <QVariantList>

namespace korvel {

/// The path-query language of the XML documents.
///
/// path := step { "/" step }         (a leading "/" is implied)
/// step := [ name | "*" ] [ "@" name ] [ "[" ( integer | "@" name [ "=" value ] ) "]" ]
///         [ "=" ( quoted | token ) ]
/// Two slashes in a row make the step between them "*": exactly one level of any element.
class TKVXmlUtils
{
public:
    /// One step of a path.
    struct TXPathChild
    {
        int Index = 0;      // 0 = no position filter; n = the n-th hit counted across parents
        QString Name;       // empty = attribute step; "*" = any name
        QString Content;    // the value given with "=", used only when writing
        QString AttrName;
        QString AttrValue;
    };

    /// Longest path accepted; longer ones raise EKVException.
    static constexpr int MaxSteps = 1000;

    /// Expands a format string: %[index:][-][width][.precision]type with d, u, x (integers),
    /// e, f, g, n, m (floating point, in the default locale), s (text); "%%" is a percent sign;
    /// width and precision at most 65535.
    /// Raises EKVException for a lone "%", a missing argument or one of the wrong type.
    static QString Format(const QString &pattern, const QVariantList &args);

    /// Expands the path with args and splits it into steps.
    static QList<TXPathChild> ParsePath(const QString &xpath, const QVariantList &args);

    /// Every hit of the steps below `root`, in document order.
    static TKVXmlSearchResults EvaluatePath(const TKVXmlElements &root,
                                            const QList<TXPathChild> &steps);

    /// Finds or creates what the steps name and returns the element touched or created last
    /// at the last step (null when a "*" step or an unnamed attribute step finds nothing).
    static TKVXmlElement *WritePath(TKVXmlElements &root, const QList<TXPathChild> &steps);
};

} // namespace korvel
