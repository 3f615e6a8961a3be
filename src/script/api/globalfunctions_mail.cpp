// SendMail: one message with one attachment, straight to the recipient's mail exchanger.
//
// Nothing a macro passes may reach the SMTP dialogue or the header block as a line of its own:
// addresses with a line break are refused, and the subject and the sender's display name go out
// as RFC 2047 encoded words whenever they are not plain printable ASCII.
#include "globalfunctions_p.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace ziven {

QStringList LookupMailExchangers(const QString &domain)
{
    const QByteArray ace = QUrl::toAce(domain);
    if (ace.isEmpty())
        return {};
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return {domain};
    std::vector<unsigned char> answer(65536);
    const int length = res_nquery(&state, ace.constData(), ns_c_in, ns_t_mx, answer.data(), int(answer.size()));
    const int error = state.res_h_errno;
    res_nclose(&state);
    if (length < 0)
        return error == HOST_NOT_FOUND ? QStringList() : QStringList{domain};

    ns_msg message{};
    if (ns_initparse(answer.data(), length, &message) != 0)
        return {domain};
    std::vector<std::pair<int, QString>> hosts;
    bool nullMx = false;
    for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record{};
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_mx || ns_rr_rdlen(record) < 3)
            continue;
        const unsigned char *data = ns_rr_rdata(record);
        char name[NS_MAXDNAME];
        if (ns_name_uncompress(ns_msg_base(message), ns_msg_end(message), data + 2, name, sizeof name) < 0)
            continue;
        const QString host = QString::fromLatin1(name);
        if (host.isEmpty() || host == QLatin1String(".")) { // "accepts no mail"
            nullMx = true;
            continue;
        }
        hosts.emplace_back(ns_get16(data), host);
    }
    if (hosts.empty())
        return nullMx ? QStringList() : QStringList{domain};
    std::stable_sort(hosts.begin(), hosts.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &h : hosts)
        out << h.second;
    return out;
}

namespace detail {

namespace {

constexpr int KMaxLine = 76;

bool HasLineBreak(const QString &s)
{
    return s.contains(u'\r') || s.contains(u'\n');
}

bool IsPlainText(const QString &s)
{
    for (const QChar ch : s)
        if (ch.unicode() < 0x20 || ch.unicode() > 0x7E)
            return false;
    // A plain "=?" would be read as the start of an encoded word.
    return !s.contains(QLatin1String("=?"));
}

// RFC 2047 "B" encoded words of at most 39 UTF-8 bytes each, never splitting a character.
QList<QByteArray> EncodedWords(const QString &text)
{
    QList<QByteArray> words;
    QByteArray chunk;
    const auto flush = [&] {
        words << "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
        const QByteArray bytes = QStringView(text).mid(i, len).toUtf8();
        if (chunk.size() + bytes.size() > 39)
            flush();
        chunk += bytes;
        i += len - 1;
    }
    if (!chunk.isEmpty() || words.isEmpty())
        flush();
    return words;
}

// The words of a header value, folded so that lines stay short.
QByteArray FoldedHeader(const QByteArray &name, const QList<QByteArray> &words)
{
    QByteArray out = name + ':';
    qsizetype lineLength = out.size();
    for (const QByteArray &w : words) {
        if (lineLength + 1 + w.size() > KMaxLine && lineLength > name.size() + 1) {
            out += "\r\n";
            lineLength = 0;
        }
        out += ' ' + w;
        lineLength += 1 + w.size();
    }
    return out;
}

QList<QByteArray> TextWords(const QString &text)
{
    if (!IsPlainText(text))
        return EncodedWords(text);
    QList<QByteArray> words;
    for (const QString &w : text.split(u' ', Qt::SkipEmptyParts)) {
        if (w.size() > KMaxLine) // cannot be folded as it is
            return EncodedWords(text);
        words << w.toLatin1();
    }
    // Blanks that folding at single blanks would not keep.
    if (words.join(' ') != text.toLatin1())
        return EncodedWords(text);
    return words;
}

// A display name as a quoted string, or as encoded words that may be folded between.
QList<QByteArray> DisplayNameWords(const QString &name)
{
    if (!IsPlainText(name))
        return EncodedWords(name);
    QByteArray quoted = name.toLatin1();
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return {'"' + quoted + '"'};
}

// CR LF between lines, as SMTP wants them, whatever the macro used.
QByteArray CanonicalLines(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    s.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return s.toUtf8();
}

QByteArray FileNameParameter(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    for (QChar &ch : name)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = u'_';
    return name.toUtf8();
}

struct TCurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
    void operator()(curl_mime *m) const { curl_mime_free(m); }
};
template <typename T>
using TCurlPtr = std::unique_ptr<T, TCurlDeleter>;

bool Append(TCurlPtr<curl_slist> &list, const QByteArray &line)
{
    curl_slist *head = curl_slist_append(list.get(), line.constData());
    if (!head)
        return false;
    (void)list.release(); // the same head, or the first node of a new list
    list.reset(head);
    return true;
}

bool Deliver(const QString &host, int port, const TMail &mail, const QString &attachPath)
{
    TCurlPtr<CURL> curl(curl_easy_init());
    if (!curl)
        return false;
    CURL *c = curl.get();
    const QByteArray hostPart = host.contains(u':') ? '[' + host.toLatin1() + ']' : QUrl::toAce(host);
    if (hostPart.isEmpty())
        return false;
    const QByteArray url = "smtp://" + hostPart + ':' + QByteArray::number(port);
    const QByteArray from = mail.From.trimmed().toUtf8();
    const QByteArray to = mail.To.trimmed().toUtf8();
    const QByteArray envelopeFrom = '<' + from + '>';

    TCurlPtr<curl_slist> recipients;
    TCurlPtr<curl_slist> headers;
    if (!Append(recipients, '<' + to + '>'))
        return false;
    const QByteArray fromDomain = from.mid(from.lastIndexOf('@') + 1);
    const QList<QByteArray> headerLines = {
        "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1(),
        FoldedHeader("From", DisplayNameWords(mail.From.trimmed()) << '<' + from + '>'),
        "To: <" + to + '>',
        FoldedHeader("Subject", TextWords(mail.Subject)),
        "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@'
            + (fromDomain.isEmpty() || fromDomain.contains(' ') ? QByteArray("localhost") : fromDomain) + '>',
    };
    for (const QByteArray &line : headerLines)
        if (!Append(headers, line))
            return false;

    TCurlPtr<curl_mime> mime(curl_mime_init(c));
    curl_mimepart *text = curl_mime_addpart(mime.get());
    const QByteArray body = CanonicalLines(mail.Body);
    if (!text || curl_mime_data(text, body.constData(), size_t(body.size())) != CURLE_OK
        || curl_mime_type(text, "text/plain; charset=UTF-8") != CURLE_OK
        || curl_mime_encoder(text, "quoted-printable") != CURLE_OK)
        return false;
    if (!attachPath.isEmpty()) {
        curl_mimepart *file = curl_mime_addpart(mime.get());
        if (!file || curl_mime_filedata(file, QFile::encodeName(attachPath).constData()) != CURLE_OK
            || curl_mime_filename(file, FileNameParameter(attachPath).constData()) != CURLE_OK
            || curl_mime_type(file, "application/octet-stream") != CURLE_OK
            || curl_mime_encoder(file, "base64") != CURLE_OK)
            return false;
    }

    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelopeFrom.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // Mail exchangers speak TLS when they can, mostly with certificates nobody could check
    // against a name; encrypting without checking still beats sending in the clear.
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    return curl_easy_perform(c) == CURLE_OK;
}

} // namespace

bool SendMail(const TMail &mail, const TGlobalFunctionServices &services)
{
    if (HasLineBreak(mail.From) || HasLineBreak(mail.To))
        return false;
    const QString to = mail.To.trimmed();
    const QString domain = to.mid(to.lastIndexOf(u'@') + 1);
    if (!to.contains(u'@') || domain.isEmpty())
        return false;
    QString attachPath;
    if (!mail.AttachFile.isEmpty()) {
        attachPath = ScriptFilePath(mail.AttachFile);
        const QFileInfo info(attachPath);
        if (!info.isFile() || !info.isReadable())
            return false;
    }
    const QStringList hosts = services.MailExchangers ? services.MailExchangers(domain) : LookupMailExchangers(domain);
    for (const QString &host : hosts)
        if (Deliver(host, services.SmtpPort, mail, attachPath))
            return true;
    return false;
}

} // namespace detail

} // namespace ziven
