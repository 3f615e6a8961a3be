/*
 * Converts the open request to and from a JSON object and frames any object as one compact line,
 * so the launcher and the program exchange newline-separated messages. Parse gives an empty object
 * for anything but one JSON object.
 */
#include "browserprotocol.h"

#include <QJsonDocument>

namespace ziven::browserprotocol {

QJsonObject TOpenRequest::ToJson() const
{
    return {{QStringLiteral("value"), Value},          {QStringLiteral("pattern"), Pattern},
            {QStringLiteral("wsize"), WSize},          {QStringLiteral("baseUrl"), BaseUrl},
            {QStringLiteral("temporary"), Temporary}, {QStringLiteral("defaultStyle"), DefaultStyle},
            {QStringLiteral("held"), Held}};
}

// Missing or mistyped members fall back to empty strings and false, so an empty object gives a
// default request.
TOpenRequest TOpenRequest::FromJson(const QJsonObject &json)
{
    TOpenRequest request;
    request.Value = json.value(QLatin1String("value")).toString();
    request.Pattern = json.value(QLatin1String("pattern")).toString();
    request.WSize = json.value(QLatin1String("wsize")).toString();
    request.BaseUrl = json.value(QLatin1String("baseUrl")).toString();
    request.Temporary = json.value(QLatin1String("temporary")).toBool();
    request.DefaultStyle = json.value(QLatin1String("defaultStyle")).toBool();
    request.Held = json.value(QLatin1String("held")).toBool();
    return request;
}

QByteArray Line(const QJsonObject &object)
{
    // Compact output holds no newline of its own, so the appended one is the only line end in the
    // message.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject Parse(const QByteArray &line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.trimmed(), &error);
    // Surrounding whitespace, the trailing newline included, is trimmed before parsing; an array
    // or malformed line gives an empty object.
    return error.error == QJsonParseError::NoError && document.isObject() ? document.object() : QJsonObject();
}

} // namespace ziven::browserprotocol
