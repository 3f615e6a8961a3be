#pragma once

#include <QString>

namespace korvel {

/// Scheme numbers of a cracked URL (the classic internet-layer numbering callers compare with).
enum TKVUrlScheme : int {
    usUnknown = -1,
    usFtp = 1,
    usHttp = 3,
    usHttps = 4,
    usFile = 5,
};

/// The parts of an absolute URL "scheme://[user[:password]@]host[:port][path][?query][#fragment]".
///
/// `Path` and `ExtraInfo` are the forms that go on the wire: escapes already in the URL are kept
/// as written (so "%2F" stays a character of a segment and "a%20b" is not escaped twice); only
/// what may not appear in a request line is escaped. See `CrackUrl` for the exact rules.
struct TKVUrl
{
    QString Scheme;         ///< lower case, e.g. "https"
    int SchemeId = usUnknown;
    QString UserName;       ///< parsed, never sent
    QString Password;       ///< parsed, never sent
    QString HostName;       ///< without the brackets of an IPv6 address
    quint16 Port = 0;       ///< the scheme's default port (0 if it has none) when the URL names none
    QString Path;           ///< "/" when the URL has none
    QString ExtraInfo;      ///< query and fragment, from "?" or "#" on

    /// Path and query, the fragment left off: what an HTTP request line carries.
    QString RequestTarget() const;
};

/// Splits an absolute URL into its parts. False (and `parts` untouched) when there is no
/// "scheme://", the host is empty or holds blanks or control characters, the port is not a
/// number up to 65535, or a part is longer than its limit (scheme 31, user name and password 127,
/// host 255, path 2047, extra information 1023 characters, measured after escaping).
///
/// Escaping:
/// - path: blanks and control characters become "%XX", a non-ASCII character its UTF-8 bytes,
///   each as "%XX" (a request line carries no raw non-ASCII bytes); the rest stays as written;
/// - query and fragment: blanks and control characters become "%XX"; a character up to U+00FF
///   above ASCII becomes "%" and its one-byte code, a character above U+00FF its UTF-8 bytes,
///   each as "%XX" (the `EncodeURL` forms); existing "%XX" escapes and "+" stay;
/// - in both, a "%" that does not start an escape becomes "%25".
bool CrackUrl(const QString &url, TKVUrl &parts);

/// True when `url` begins with "http://" or "https://" (letter case ignored).
bool IsValidUrlSchema(const QString &url);

/// `url` unchanged when `IsValidUrlSchema`, else with "https://" (`secure`) or "http://" in front.
QString EnsureUrlScheme(const QString &url, bool secure);

} // namespace korvel
