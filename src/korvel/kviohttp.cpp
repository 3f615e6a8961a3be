/*
 * Sends HTTP GET, POST and PATCH requests through libcurl and writes each response body into a
 * caller's QIODevice. HttpRequest checks and empties the device, cracks the URL, and builds the
 * libcurl URL and header list. It then sets up one easy handle whose write callback, WriteBlock,
 * gets a stack TTransfer holding the device, the progress callback and the outcome flags. After
 * curl_easy_perform those flags and libcurl's error text become the THttpResult. The text helpers
 * run HttpRequest into a QBuffer and decode the body, while HttpDownload accepts only status 200.
 */
#include <korvel/kviohttp.h>

#include <korvel/kvexception.h>
#include <korvel/textencoding.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFileDevice>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <curl/curl.h>

#include <exception>
#include <memory>
#include <mutex>

namespace korvel {

namespace {

// ORDER THttpContentType
const char *const ContentTypes[] = {
    "text/plain",
    "application/json",
    "application/xml",
    "application/x-www-form-urlencoded",
};

// curl_global_init is not thread-safe, so call_once runs it exactly once, on whichever thread
// makes the first request.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Lets unique_ptr release the handle and the header list on every exit path, including the rethrow
// of a callback exception.
struct TCurlDeleter
{
    void operator()(CURL *handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// Everything one transfer needs; lives on the requesting thread's stack for the whole call.
struct TTransfer
{
    // DeviceFailed and Cancelled tell apart the reasons a write callback stopped the transfer.
    // CallbackError holds an exception that must not unwind through libcurl's C code; it is
    // rethrown after curl_easy_perform returns.
    QIODevice *Device = nullptr;
    const THttpProgress *Progress = nullptr;
    qint64 Received = 0;
    bool Cancelled = false;
    bool DeviceFailed = false;
    std::exception_ptr CallbackError;
};

// One call per block that libcurl has read (at most CURLOPT_BUFFERSIZE bytes). Returning less
// than the block size makes libcurl abort the transfer with a write error.
size_t WriteBlock(char *data, size_t size, size_t count, void *userData)
{
    auto *transfer = static_cast<TTransfer *>(userData);
    const size_t bytes = size * count;
    // A short write counts as failure, and returning 0 makes libcurl abort the transfer.
    if (transfer->Device->write(data, qint64(bytes)) != qint64(bytes)) {
        transfer->DeviceFailed = true;
        return 0;
    }
    transfer->Received += qint64(bytes);
    // Checks both the pointer and that the std::function is not empty, since the default argument
    // is an empty function.
    if (transfer->Progress && *transfer->Progress) {
        bool cancel = false;
        try {
            (*transfer->Progress)(transfer->Received, cancel);
        } catch (...) {
            transfer->CallbackError = std::current_exception();
            return 0;
        }
        if (cancel) {
            transfer->Cancelled = true;
            return 0;
        }
    }
    return bytes;
}

// Both steps are needed: resize(0) or clear() leaves the position where it was, so without the
// seek the next write would land past the end.
void EmptyDevice(QIODevice *device)
{
    if (auto *buffer = qobject_cast<QBuffer *>(device)) {
        buffer->buffer().clear();
        buffer->seek(0);
    } else if (auto *file = qobject_cast<QFileDevice *>(device)) {
        file->resize(0);
        file->seek(0);
    }
}

QString UserAgent()
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Ziven") : name;
}

// Runs a request into a private QBuffer without extra headers or progress. The status is passed
// back even when the request failed, and a failed or empty response yields an empty string;
// otherwise the bytes are decoded by DecodeAnsi.
QString RequestText(const QString &url, THttpMethod method, const QString &body, THttpContentType contentType,
                   int *statusCode)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const THttpResult result = TKVIOUtils::HTTP::HttpRequest(url, method, body, &buffer, {}, contentType);
    if (statusCode)
        *statusCode = result.StatusCode;
    if (!result.Success || buffer.data().isEmpty())
        return {};
    return DecodeAnsi(buffer.data());
}

} // namespace

THttpResult TKVIOUtils::HTTP::HttpRequest(const QString &url, THttpMethod method, const QString &body,
                                          QIODevice *response, const QString &extraHeaders,
                                          THttpContentType contentType, const THttpProgress &progress, bool keepSecure)
{
    // These checks throw before anything is touched, so a rejected device keeps its contents.
    if (!response)
        throw EKVException(QStringLiteral("[TKVIOUtils]: No stream object passed!"));
    if (!response->isOpen() || !response->isWritable())
        throw EKVException(QStringLiteral("[TKVIOUtils]: The stream object is not open for writing!"));

    THttpResult result;
    // Emptying comes before URL validation, so even a request with an unusable URL leaves a
    // QBuffer or file empty.
    EmptyDevice(response);

    TUrl parts;
    // The URL is trimmed and passed through EnsureUrlScheme before cracking; on failure the result
    // keeps Success false and StatusCode 503.
    if (!CrackUrl(EnsureUrlScheme(url.trimmed(), false), parts)) {
        result.Error = QStringLiteral("Invalid URL (no host, a bad port or a part too long)");
        return result;
    }
    // The enums are plain ints, and contentType indexes ContentTypes below, so an out-of-range
    // value would read past that array.
    if (method < hmGet || method > hmPatch || contentType < hctPlain || contentType > hctUrlEncoded) {
        result.Error = QStringLiteral("Invalid method or content type index");
        return result;
    }

    InitCurlOnce();
    const std::unique_ptr<CURL, TCurlDeleter> handle(curl_easy_init());
    if (!handle) {
        result.Error = QStringLiteral("libcurl could not create a handle");
        return result;
    }
    CURL *curl = handle.get();

    // TLS is chosen by the https scheme or by port 443 alone, so an http URL with port 443 is
    // still requested over https.
    const bool secure = parts.SchemeId == usHttps || parts.Port == 443;
    const quint16 port = parts.Port == 0 ? 80 : parts.Port;
    // The Host line and libcurl both need the ASCII form of an international domain name.
    bool ascii = true;
    // A host that is all ASCII is used as is; any other host is converted with QUrl::toAce, and an
    // empty conversion is reported as an invalid host.
    for (QChar c : parts.HostName)
        ascii = ascii && c.unicode() < 0x80;
    const QByteArray aceHost = ascii ? parts.HostName.toLatin1() : QUrl::toAce(parts.HostName);
    if (aceHost.isEmpty()) {
        result.Error = QStringLiteral("Invalid host name: %1").arg(parts.HostName);
        return result;
    }
    // A host containing ':' is an IPv6 literal and gets brackets, so "::1" becomes "[::1]" in both
    // the URL and the Host line.
    const QByteArray host = parts.HostName.contains(u':') ? '[' + aceHost + ']' : aceHost;
    const QByteArray target = parts.RequestTarget().toUtf8();
    const QByteArray curlUrl = (secure ? QByteArrayLiteral("https://") : QByteArrayLiteral("http://"))
                               + host + ':' + QByteArray::number(port) + target;

    QList<QByteArray> headerLines = {
        "Host: " + host + ':' + QByteArray::number(port),
        "User-Agent: " + UserAgent().toUtf8(),
        QByteArray("Content-Type:") + ContentTypes[contentType] + "; charset: utf-8",
        "Accept-Charset: UTF-8, *;q=0.8",
    };
    static const QRegularExpression lineBreak(QStringLiteral("\r?\n"));
    for (const QString &line : extraHeaders.split(lineBreak, Qt::SkipEmptyParts))
        headerLines.append(line.toUtf8());
    // libcurl would add "Expect: 100-continue" to larger bodies and wait for an answer to it.
    headerLines.append("Expect:");
    // If curl_slist_append fails it returns null and leaves the old list untouched; that list is
    // not yet owned by the unique_ptr, so it is freed here by hand.
    curl_slist *rawHeaders = nullptr;
    for (const QByteArray &line : headerLines) {
        curl_slist *grown = curl_slist_append(rawHeaders, line.constData());
        if (!grown) {
            curl_slist_free_all(rawHeaders);
            result.Error = QStringLiteral("Out of memory for the header lines");
            return result;
        }
        rawHeaders = grown;
    }
    const std::unique_ptr<curl_slist, TCurlDeleter> headers(rawHeaders);

    // CURLOPT_POSTFIELDS does not copy the data, so bodyBytes must stay alive until
    // curl_easy_perform returns.
    const QByteArray bodyBytes = body.toUtf8();
    TTransfer transfer;
    transfer.Device = response;
    transfer.Progress = &progress;
    // Zero-filled so the check after the transfer can tell whether libcurl wrote any message.
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, curlUrl.constData());
    // Sends the request target as given, without libcurl collapsing "/./" or "/../" sequences.
    curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // With keepSecure, a TLS request may only be redirected to https; otherwise redirects may move
    // between http and https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, secure && keepSecure ? "https" : "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for time-outs, which is required when requests run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(TimeoutMs));
    // A transfer slower than 1 byte per second for TimeoutMs / 1000 = 3 seconds is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(TimeoutMs / 1000));
    // Caps each WriteBlock call at BlockSize bytes, which is the granularity of progress reports.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, long(BlockSize));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &WriteBlock);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // Setting POSTFIELDS makes libcurl send a POST with the body; for PATCH the verb is then
    // overridden while the body stays. GET sends no body.
    if (method != hmGet) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bodyBytes.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bodyBytes.constData());
        if (method == hmPatch)
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "PATCH");
    }

    const CURLcode code = curl_easy_perform(curl);

    // The status is read even after a failure; only a positive code replaces the default 503.
    long status = 0;
    if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
        result.StatusCode = int(status);
    // The callback's exception wins over any result, and the handle and header list are freed
    // during unwinding.
    if (transfer.CallbackError)
        std::rethrow_exception(transfer.CallbackError);

    // Success means only that the transfer completed; a 404 or 500 response also counts.
    if (code == CURLE_OK) {
        result.Success = true;
    } else if (transfer.Cancelled) {
        result.Error = QStringLiteral("Cancelled after %1 bytes").arg(transfer.Received);
    } else if (transfer.DeviceFailed) {
        result.Error = QStringLiteral("Writing the response failed: %1").arg(response->errorString());
    } else {
        // Falls back to libcurl's generic text for the code when the error buffer stayed empty.
        result.Error = QString::fromUtf8(errorText[0] ? errorText : curl_easy_strerror(code));
    }
    return result;
}

QString TKVIOUtils::HTTP::HttpGetText(const QString &url, int *statusCode)
{
    return RequestText(url, hmGet, {}, hctPlain, statusCode);
}

QString TKVIOUtils::HTTP::HttpPostText(const QString &url, const QString &body, THttpContentType contentType,
                                       int *statusCode)
{
    return RequestText(url, hmPost, body, contentType, statusCode);
}

QString TKVIOUtils::HTTP::HttpPatchText(const QString &url, const QString &body, THttpContentType contentType,
                                        int *statusCode)
{
    return RequestText(url, hmPatch, body, contentType, statusCode);
}

bool TKVIOUtils::HTTP::HttpDownload(const QString &url, QIODevice *target, const THttpProgress &progress,
                                    int *statusCode)
{
    // Sends content type index 3 and forbids https-to-http redirects.
    const THttpResult result = HttpRequest(url, hmGet, {}, target, {}, hctUrlEncoded, progress, true);
    if (statusCode)
        *statusCode = result.StatusCode;
    // Any status other than 200 is a failure, even when a whole body arrived.
    return result.Success && result.StatusCode == 200;
}

} // namespace korvel
