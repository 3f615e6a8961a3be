#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ziven {

/// The lines the launcher and the browser program exchange: one JSON object per line, requests
/// on the program's standard input, reports on its standard output.
namespace browserprotocol {

/// What the window shows, the first line the program reads.
struct TOpenRequest
{
    QString Value;            ///< URL or file, or the page text itself for "@PLAINTEXT@"
    QString Pattern;          ///< the command's Properties
    QString WSize;            ///< "width|height" or empty
    QString BaseUrl;          ///< base URL of "@PLAINTEXT@" content (the data folder)
    bool Temporary = false;   ///< the value is a temporary file: no external opening, no reload
    bool DefaultStyle = false; ///< put the next content into the template in any case
    bool Held = false;        ///< a held instance: hide once the page has loaded

    QJsonObject ToJson() const;
    static TOpenRequest FromJson(const QJsonObject &json);
};

// Requests after the first line ("cmd").
inline constexpr QLatin1String CmdClose("close");     ///< close as by the title bar's button
inline constexpr QLatin1String CmdContent("content"); ///< report the shown HTML and title

// Reports ("event").
inline constexpr QLatin1String EvLoaded("loaded");             ///< "title"
inline constexpr QLatin1String EvDefaultStyleUsed("defaultStyleUsed");
inline constexpr QLatin1String EvExternal("external");         ///< "url": a link to open outside
inline constexpr QLatin1String EvContent("content");           ///< "html", "title"
inline constexpr QLatin1String EvClosed("closed");             ///< "result", "state", "width", "height"

// "result" of a closed report and "state" values.
inline constexpr QLatin1String ResultOk("ok");
inline constexpr QLatin1String ResultAbort("abort");
inline constexpr QLatin1String ResultOther("other");
inline constexpr QLatin1String StateNormal("normal");

/// One object as a line, newline included.
QByteArray Line(const QJsonObject &object);
/// The object of one line; empty when the line holds no JSON object.
QJsonObject Parse(const QByteArray &line);

} // namespace browserprotocol
} // namespace ziven
