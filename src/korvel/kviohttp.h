#pragma once

#include <korvel/url.h>

#include <QString>

#include <functional>

class QIODevice;

namespace korvel {

/// Request methods, by their stored index.
enum THttpMethod : int { hmGet = 0, hmPost = 1, hmPatch = 2 };

/// Content types, by their stored index (the script's ctPlain, ctJSON, ctXML, ctURLEncoded).
enum THttpContentType : int { hctPlain = 0, hctJson = 1, hctXml = 2, hctUrlEncoded = 3 };

/// Called on the requesting thread after each block of the body (at most 16 KiB) has been
/// written to the response device, with the bytes received so far; the total size is not known.
/// Setting `cancel` stops the transfer: the request then fails and the device keeps what arrived.
/// An exception thrown here ends the request and reaches the caller of `HttpRequest`.
using THttpProgress = std::function<void(qint64 received, bool &cancel)>;

/// How a request ended.
struct THttpResult
{
    /// True when a response was received whole: its status line, headers and complete body,
    /// whatever the status code says. False for an unusable URL, a failed connection, send or
    /// read, a time-out, a cancel from the progress callback and a failed write to the device.
    bool Success = false;
    /// The status code of the (last, after redirects) response; 503 until one was read.
    int StatusCode = 503;
    /// Why `Success` is false, in English for logs; empty on success.
    QString Error;
};

/// The helper library's HTTP client (GET, POST, PATCH) on libcurl.
///
/// Every request sends these header lines, in this order, besides libcurl's "Accept: */*":
///   Host: <host>:<port>                      (the port always, 80 when the URL gives 0)
///   User-Agent: <application name>           (QCoreApplication::applicationName(), else "Ziven")
///   Content-Type:<type>; charset: utf-8      (also on GET; written exactly so)
///   Accept-Charset: UTF-8, *;q=0.8
///   <the caller's extra header lines>
/// A URL without "http://" or "https://" is requested over "http://"; "https" or port 443 use
/// TLS with the server certificate checked against the system's trust store. Connecting may take
/// 3 s; sending and receiving fail when no byte moves for 3 s; there is no limit on the whole.
/// Redirects are followed (up to 10, http and https only). Proxies come from the usual
/// environment variables (http_proxy, https_proxy, no_proxy).
///
/// Threads: every operation may be called from any thread and blocks it until the request has
/// ended. A call keeps all its state (URL parts, counters, status, libcurl handle) to itself, so
/// calls on several threads run independently; the response device and the progress callback
/// are used only on the calling thread and only during the call.
class TKVIOUtils
{
public:
    class HTTP
    {
    public:
        using TUrl = TKVUrl;

        static constexpr int TimeoutMs = 3000;
        static constexpr int BlockSize = 16384;
        static constexpr int StatusBeforeResponse = 503;

        /// See korvel::CrackUrl.
        static bool CrackUrl(const QString &url, TUrl &parts) { return korvel::CrackUrl(url, parts); }
        /// See korvel::EnsureUrlScheme.
        static QString EnsureUrlScheme(const QString &url, bool secure)
        {
            return korvel::EnsureUrlScheme(url, secure);
        }

        /// Sends one request for `url` (surrounding blanks ignored) and writes the response body
        /// into `response`, which the caller owns and which must be open for writing. A QBuffer
        /// or a file is emptied first; any other device is written from where it stands.
        /// `body` goes out as UTF-8 for POST and PATCH and is ignored for GET. `extraHeaders` are
        /// further header lines separated by CR LF (or LF), sent unchanged.
        /// With `keepSecure` an https request follows redirects to https only.
        /// Throws EKVException "[TKVIOUtils]: No stream object passed!" when `response` is null,
        /// and one naming the problem when it is not open for writing.
        static THttpResult HttpRequest(const QString &url, THttpMethod method, const QString &body,
                                       QIODevice *response, const QString &extraHeaders = {},
                                       THttpContentType contentType = hctPlain,
                                       const THttpProgress &progress = {}, bool keepSecure = false);

        /// GET with content type text/plain; the body of any complete response (also of a 404) as
        /// text: UTF-8 when it is valid UTF-8, else Windows-1252. Empty when the request failed;
        /// `statusCode` (optional) receives the status, 503 when no response arrived.
        static QString HttpGetText(const QString &url, int *statusCode = nullptr);
        /// As HttpGetText with POST and PATCH, sending `body` with the given content type.
        static QString HttpPostText(const QString &url, const QString &body, THttpContentType contentType,
                                    int *statusCode = nullptr);
        static QString HttpPatchText(const QString &url, const QString &body, THttpContentType contentType,
                                     int *statusCode = nullptr);

        /// GET into `target` (content type index 3, as the update download always sent) with
        /// progress reports. True only for a complete response with status 200: the program's
        /// own downloads must not take an error page for the file. An https download is never
        /// redirected to plain http.
        static bool HttpDownload(const QString &url, QIODevice *target, const THttpProgress &progress = {},
                                 int *statusCode = nullptr);
    };
};

} // namespace korvel
