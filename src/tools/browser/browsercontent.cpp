/*
 * Text helpers for the browser tool. They detect the plain-text marker, cut a page down to one
 * regular-expression capture, wrap content in a template, read a page title, test whether a path
 * lies under a folder, and parse a stored "width|height" window size. Each function is independent
 * and works only on its arguments.
 */
#include "browsercontent.h"

#include <korvel/kvstrings.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace ziven::browsercontent {

bool IsPlainText(const QString &pattern)
{
    return pattern.compare(QLatin1String("@PLAINTEXT@"), Qt::CaseInsensitive) == 0;
}

QString ApplyPattern(const QString &text, const QString &pattern)
{
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
    const QRegularExpression expression(pattern, options);
    // An empty or invalid pattern, or one without a capture group, leaves the text unchanged, as
    // does a pattern that finds no match.
    if (pattern.isEmpty() || !expression.isValid() || expression.captureCount() < 1)
        return text;
    const QRegularExpressionMatch found = expression.match(text);
    if (!found.hasMatch())
        return text;

    QString head;
    // Greedy, so the head runs from the first <head> to the last </head>.
    static const QRegularExpression headExpression(QStringLiteral("<head>(.*)</head>"), options);
    const QRegularExpressionMatch headMatch = headExpression.match(text);
    if (headMatch.hasMatch())
        head = QStringLiteral("<head>") + headMatch.captured(1) + QStringLiteral("</head>");

    // Rebuilds the cut from the pattern's literal text around its first '(' and first ')': for
    // "<body>(.*)</body>", before is "<body>" and after is "</body>", giving head + "<body>" +
    // capture + "</body>".
    const qsizetype open = pattern.indexOf(QLatin1Char('('));
    const qsizetype close = pattern.indexOf(QLatin1Char(')'));
    const QString before = open >= 0 ? pattern.left(open) : QString();
    const QString after = close >= 0 ? pattern.mid(close + 1) : QString();
    return head + before + found.captured(1) + after;
}

QString ApplyTemplate(const QString &templateText, const QString &text, bool force, bool *templated)
{
    // Text that already has a head is kept as it is unless force is set; the check ignores case.
    const bool apply = force || !text.contains(QLatin1String("<HEAD>"), Qt::CaseInsensitive);
    if (templated)
        *templated = apply;
    if (!apply)
        return text;
    QString result = templateText;
    // Replaced in one pass, so a "%CONTENT%" inside the content stays as it is.
    const QLatin1String marker("%CONTENT%");
    qsizetype from = 0;
    qsizetype at;
    while ((at = result.indexOf(marker, from, Qt::CaseInsensitive)) >= 0) {
        result.replace(at, marker.size(), text);
        // The search resumes after the inserted text: for the template "<p>%CONTENT%</p>" and the
        // text "a", the result is "<p>a</p>". A template without the marker is returned without
        // the text.
        from = at + text.size();
    }
    return result;
}

QString TitleOf(const QString &html)
{
    return korvel::TKVStrings::Between(QStringLiteral("<title>"), QStringLiteral("</title>"), true, html);
}

bool IsInFolder(const QString &value, const QString &folder)
{
    if (value.trimmed().isEmpty() || folder.isEmpty())
        return false;
    QString file = value.trimmed();
    if (file.startsWith(QLatin1String("file://"), Qt::CaseInsensitive))
        file = QUrl(file).toLocalFile();
    // Relative paths never count as inside.
    if (!QDir::isAbsolutePath(file))
        return false;
    const QString base = QDir::cleanPath(folder) + QLatin1Char('/');
    const QString path = QDir::cleanPath(file);
    // The trailing slash keeps "/a/bc/x" out of "/a/b", and the length test keeps the folder
    // itself out.
    return path.startsWith(base, Qt::CaseInsensitive) && path.size() > base.size();
}

QSize StoredSize(const QString &wSize, const QSize &current, const QSize &screen, const QSize &minimum)
{
    QSize size = current;
    if (!wSize.trimmed().isEmpty()) {
        const qsizetype bar = wSize.indexOf(QLatin1Char('|'));
        bool ok = false;
        // Without a bar, the height is parsed from an empty string and fails, so only the width
        // changes.
        const int height = (bar >= 0 ? wSize.mid(bar + 1) : QString()).trimmed().toInt(&ok);
        if (ok)
            size.setHeight(height);
        const int width = (bar >= 0 ? wSize.left(bar) : wSize).trimmed().toInt(&ok);
        if (ok)
            size.setWidth(width);
    }
    if (screen.isValid())
        size = size.boundedTo(screen);
    // The minimum is applied last, so it wins over the screen bound: "800|600" with a 1024×500
    // screen and a 200×200 minimum gives 800×500.
    return size.expandedTo(minimum);
}

} // namespace ziven::browsercontent
