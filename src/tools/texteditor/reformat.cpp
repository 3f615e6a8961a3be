/*
 * Re-formats XML or JSON text with the korvel documents and keeps the result only when Qt's
 * stricter readers find the same data in it as in the original. ReformatCode removes one trailing
 * line break, has the document parse and print the text, swaps every line break for the caller's
 * one and removes a trailing break again. ReadXml then turns source and result into lists of
 * events, or ReadJson into documents, and their equality chooses between Formatted and
 * DataChanged. The output string is written only on Formatted.
 */
#include "reformat.h"

#include <korvel/jsondocument.h>
#include <korvel/xmldocument.h>

#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace ziven {

namespace {

// Any JSON value, not only objects and arrays, through an enclosing array.
std::optional<QJsonDocument> ReadJson(const QString &text)
{
    QJsonParseError error{};
    // The brackets let a bare scalar parse, so "42" is read as [42]; both texts are wrapped the
    // same way, so the comparison is unchanged. QJsonObject keeps its keys sorted, so key order
    // does not count.
    QJsonDocument document = QJsonDocument::fromJson((u'[' + text + u']').toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// What an XML text says, as a list of events: elements with their attributes (sorted), text
// (neighbouring pieces joined; white space between elements is layout), comments and
// processing instructions. The declaration and the layout are no data.
std::optional<QStringList> ReadXml(const QString &text)
{
    QXmlStreamReader reader(text);
    QStringList events;
    QString pendingText;
    // Text gathers until the next structural event. A run of only white space is layout and is
    // dropped; other text keeps its white space, so " x " and "x" differ and a trimmed value shows
    // up.
    const auto flushText = [&] {
        if (!pendingText.trimmed().isEmpty())
            events << u'T' + pendingText;
        pendingText.clear();
    };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            flushText();
            QStringList attributes;
            for (const QXmlStreamAttribute &a : reader.attributes())
                attributes << a.qualifiedName().toString() + u'=' + a.value().toString();
            // Sorting makes the order of attributes in the tag irrelevant, and the NUL separator
            // keeps one pair from running into the next.
            std::sort(attributes.begin(), attributes.end());
            events << u'<' + reader.qualifiedName().toString() + u' ' + attributes.join(QChar(0));
            break;
        }
        case QXmlStreamReader::EndElement:
            flushText();
            events << u'>' + reader.qualifiedName().toString();
            break;
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            pendingText += reader.text();
            break;
        case QXmlStreamReader::Comment:
            flushText();
            events << u'!' + reader.text().toString();
            break;
        case QXmlStreamReader::ProcessingInstruction:
            flushText();
            events << u'?' + reader.processingInstructionTarget().toString() + u' '
                          + reader.processingInstructionData().toString();
            break;
        default:
            break;
        }
    }
    // atEnd() also turns true on an error, so only hasError() tells a complete read from a broken
    // one.
    if (reader.hasError())
        return std::nullopt;
    flushText();
    return events;
}

} // namespace

QString WithoutTrailingLineBreak(const QString &text)
{
    // Only one break goes: "a\n\n" gives "a\n". \r\n is tested first so it is removed as a whole
    // and no lone \r is left.
    if (text.endsWith(QLatin1String("\r\n")))
        return text.chopped(2);
    if (text.endsWith(u'\n') || text.endsWith(u'\r'))
        return text.chopped(1);
    return text;
}

TReformatResult ReformatCode(const QString &text, bool xml, bool utf8, const QString &lineBreak, QString *formatted)
{
    const QString source = WithoutTrailingLineBreak(text);
    QString result;
    if (xml) {
        korvel::TKVXmlDocument document;
        if (!document.LoadFromString(source))
            return TReformatResult::Unparsable;
        document.SetEncoding(utf8 ? QStringLiteral("UTF-8") : QStringLiteral("ISO-8859-1"));
        result = document.Content(true);
    } else {
        korvel::TKVJSONDocument document;
        if (!document.LoadFromString(source))
            return TReformatResult::Unparsable;
        document.SetEncoding(utf8 ? QStringLiteral("UTF-8") : QStringLiteral("ISO-8859-1"));
        result = document.Content();
    }
    // The alternation tries \r\n first, so a Windows break becomes one lineBreak and not two.
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|\r|\n"));
    result = WithoutTrailingLineBreak(result.replace(lineBreaks, lineBreak));

    // Text a strict reader refuses is no XML or JSON, even where the documents read on.
    bool same = false;
    if (xml) {
        const std::optional<QStringList> before = ReadXml(source);
        // The documents accepted the source but the strict reader refuses it, which counts as
        // unparsable and not as changed data.
        if (!before)
            return TReformatResult::Unparsable;
        const std::optional<QStringList> after = ReadXml(result);
        // A result the strict reader cannot read counts as changed data, like a mismatch.
        same = after && *before == *after;
    } else {
        const std::optional<QJsonDocument> before = ReadJson(source);
        if (!before)
            return TReformatResult::Unparsable;
        const std::optional<QJsonDocument> after = ReadJson(result);
        same = after && *before == *after;
    }
    if (!same)
        return TReformatResult::DataChanged;
    *formatted = result;
    return TReformatResult::Formatted;
}

} // namespace ziven
