/*
 * Splits an absolute URL (scheme "://" authority, path, query) into a TKVUrl and escapes the path
 * and query for a request line. Two helpers test for or add an http or https prefix. CrackUrl
 * checks the scheme and cuts the authority at the first '/', '?' or '#'. It takes user info up to
 * the last '@' and the port after the last ':' or after a bracketed host. Then it applies
 * per-field length limits. It writes into parts only when every check passes, so on false parts
 * keeps its old value.
 */
#include <korvel/url.h>

namespace korvel {

namespace {

// Limits count UTF-16 units of the stored fields, and the path and extra info are measured after
// escaping, e.g. a path of 400 'é' grows to 2400 characters and fails MaxPath.
constexpr qsizetype MaxScheme = 31;
constexpr qsizetype MaxUserInfo = 127;
constexpr qsizetype MaxHost = 255;
constexpr qsizetype MaxPath = 2047;
constexpr qsizetype MaxExtraInfo = 1023;

const char HexDigits[] = "0123456789ABCDEF";

void AppendEscape(QString &out, uchar byte)
{
    out += QLatin1Char('%');
    // High nibble first, in upper-case hex, e.g. 0x20 becomes "%20".
    out += QLatin1Char(HexDigits[byte >> 4]);
    out += QLatin1Char(HexDigits[byte & 0x0F]);
}

bool IsHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

bool StartsEscape(QStringView text, qsizetype i)
{
    // Two hex digits must follow, e.g. "%4" at the end is not an escape and becomes "%254".
    return i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2]);
}

enum TEscapeMode { emPath, emQuery };

// Escapes what a request line cannot carry; see CrackUrl in the header for the rules.
QString EscapeForWire(QStringView text, TEscapeMode mode)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (u == u'%') {
            // Existing escapes pass through unchanged so they are not escaped twice, while a lone
            // '%' becomes "%25".
            if (StartsEscape(text, i))
                out += c;
            else
                AppendEscape(out, '%');
        } else if (u <= 0x20 || u == 0x7F) {
            AppendEscape(out, uchar(u));
        } else if (u < 0x80) {
            out += c;
        } else if (u <= 0xFF && mode == emQuery) {
            AppendEscape(out, uchar(u));
        } else {
            // A surrogate pair is one character: take both halves into its UTF-8 bytes.
            qsizetype len = 1;
            if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                len = 2;
            const QByteArray utf8 = text.mid(i, len).toUtf8();
            for (char b : utf8)
                AppendEscape(out, uchar(b));
            // Steps over the low surrogate as well, since the loop adds one more.
            i += len - 1;
        }
    }
    return out;
}

bool IsSchemeName(QStringView s)
{
    // The first character must be an ASCII letter, and the name may be at most 31 characters.
    if (s.isEmpty() || s.size() > MaxScheme || !(s[0].isLetter() && s[0].unicode() < 0x80))
        return false;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
                        || u == u'+' || u == u'-' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}

// Called with the lower-cased scheme, so "HTTP" maps to usHttp.
int SchemeIdOf(const QString &scheme)
{
    if (scheme == u"http")
        return usHttp;
    if (scheme == u"https")
        return usHttps;
    if (scheme == u"ftp")
        return usFtp;
    if (scheme == u"file")
        return usFile;
    return usUnknown;
}

// file and unknown schemes get port 0.
quint16 DefaultPortOf(int schemeId)
{
    switch (schemeId) {
    case usHttp:
        return 80;
    case usHttps:
        return 443;
    case usFtp:
        return 21;
    default:
        return 0;
    }
}

bool HasBlankOrControl(QStringView s)
{
    for (QChar c : s)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return true;
    return false;
}

} // namespace

QString TKVUrl::RequestTarget() const
{
    // The fragment is dropped, e.g. ExtraInfo "?a=1#top" gives Path + "?a=1".
    const qsizetype hash = ExtraInfo.indexOf(u'#');
    return Path + (hash < 0 ? ExtraInfo : ExtraInfo.left(hash));
}

// url      = scheme "://" authority [ path ] [ "?" query ] [ "#" fragment ]
// authority = [ user [ ":" password ] "@" ] ( host | "[" ipv6 "]" ) [ ":" [ port ] ]
bool CrackUrl(const QString &url, TKVUrl &parts)
{
    const qsizetype schemeEnd = url.indexOf(u"://");
    // Fails when "://" is missing or starts the text, which would leave an empty scheme.
    if (schemeEnd <= 0)
        return false;
    const QStringView text(url);
    const QStringView scheme = text.left(schemeEnd);
    if (!IsSchemeName(scheme))
        return false;

    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = authorityStart;
    // The authority ends at the first '/', '?' or '#', or at the end of the text.
    while (authorityEnd < text.size() && text[authorityEnd] != u'/' && text[authorityEnd] != u'?'
           && text[authorityEnd] != u'#')
        ++authorityEnd;
    QStringView authority = text.mid(authorityStart, authorityEnd - authorityStart);

    TKVUrl result;
    result.Scheme = scheme.toString().toLower();
    result.SchemeId = SchemeIdOf(result.Scheme);

    // The last '@' ends the user info, and the first ':' in it splits off the password.
    // "u:p@ss@host" gives user "u", password "p@ss" and host "host".
    const qsizetype at = authority.lastIndexOf(u'@');
    if (at >= 0) {
        const QStringView userInfo = authority.left(at);
        const qsizetype colon = userInfo.indexOf(u':');
        result.UserName = (colon < 0 ? userInfo : userInfo.left(colon)).toString();
        if (colon >= 0)
            result.Password = userInfo.mid(colon + 1).toString();
        authority = authority.mid(at + 1);
    }

    QStringView host;
    QStringView port;
    bool hasPort = false;
    // The host is taken without its brackets; after ']' only nothing or a ':' with a port may
    // follow.
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            return false;
        host = authority.mid(1, close - 1);
        const QStringView rest = authority.mid(close + 1);
        if (!rest.isEmpty()) {
            if (rest[0] != u':')
                return false;
            hasPort = true;
            port = rest.mid(1);
        }
    } else {
        // Splits at the last ':', e.g. "host:8080" gives "8080", and "host:" gives an empty port.
        const qsizetype colon = authority.lastIndexOf(u':');
        host = colon < 0 ? authority : authority.left(colon);
        if (colon >= 0) {
            hasPort = true;
            port = authority.mid(colon + 1);
        }
    }
    // An empty host fails, and so does one with a blank, a control or a stray bracket.
    if (host.isEmpty() || HasBlankOrControl(host) || host.contains(u'[') || host.contains(u']'))
        return false;
    result.HostName = host.toString();

    // The default comes first, so an empty port after ':' keeps it.
    result.Port = DefaultPortOf(result.SchemeId);
    if (hasPort && !port.isEmpty()) {
        bool ok = false;
        const uint value = port.toUInt(&ok);
        // Non-numbers, values above 65535 and a leading '+' fail, e.g. ":65536" and ":+80".
        if (!ok || value > 0xFFFF || port.startsWith(u'+'))
            return false;
        result.Port = quint16(value);
    }

    const QStringView rest = text.mid(authorityEnd);
    // The path runs to the first '?' or '#'; the rest, with its '?' and any fragment, becomes
    // ExtraInfo.
    qsizetype pathEnd = 0;
    while (pathEnd < rest.size() && rest[pathEnd] != u'?' && rest[pathEnd] != u'#')
        ++pathEnd;
    result.Path = EscapeForWire(rest.left(pathEnd), emPath);
    // An empty path becomes "/", so a request target always has a path.
    if (result.Path.isEmpty())
        result.Path = QStringLiteral("/");
    result.ExtraInfo = EscapeForWire(rest.mid(pathEnd), emQuery);

    if (result.UserName.size() > MaxUserInfo || result.Password.size() > MaxUserInfo
        || result.HostName.size() > MaxHost || result.Path.size() > MaxPath
        || result.ExtraInfo.size() > MaxExtraInfo)
        return false;

    // parts is replaced only here, after every check has passed.
    parts = std::move(result);
    return true;
}

bool IsValidUrlSchema(const QString &url)
{
    return url.startsWith(u"http://", Qt::CaseInsensitive) || url.startsWith(u"https://", Qt::CaseInsensitive);
}

QString EnsureUrlScheme(const QString &url, bool secure)
{
    if (IsValidUrlSchema(url))
        return url;
    return (secure ? QStringLiteral("https://") : QStringLiteral("http://")) + url;
}

} // namespace korvel
