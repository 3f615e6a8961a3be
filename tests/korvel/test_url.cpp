#include <korvel/url.h>

#include <gtest/gtest.h>

using namespace korvel;

// Each row gives the URL and every field expected after cracking, plus the request target built
// from them.
TEST(Url, CrackTable)
{
    struct Row
    {
        const char *url;
        const char *scheme;
        int schemeId;
        const char *host;
        int port;
        const char *path;
        const char *extra;
        const char *target;
    };
    // Expected fields: the scheme is lowercased while the host keeps its case, IPv6 brackets are
    // removed, and an empty or missing port gives the scheme default (80, 443, 21, or 0 for
    // usUnknown). A missing path becomes "/". The fragment stays in ExtraInfo but never reaches
    // the target, e.g. "?q=1#f" gives target "/p?q=1". A lone or malformed % becomes %25.
    const Row rows[] = {
        {"http://example.org", "http", usHttp, "example.org", 80, "/", "", "/"},
        {"HTTPS://Example.org/a", "https", usHttps, "Example.org", 443, "/a", "", "/a"},
        {"http://h:8080/p?q=1#f", "http", usHttp, "h", 8080, "/p", "?q=1#f", "/p?q=1"},
        {"http://h:/p", "http", usHttp, "h", 80, "/p", "", "/p"},
        {"http://u:pw@h/p", "http", usHttp, "h", 80, "/p", "", "/p"},
        {"http://[::1]:81/x", "http", usHttp, "::1", 81, "/x", "", "/x"},
        {"ftp://h/f", "ftp", usFtp, "h", 21, "/f", "", "/f"},
        {"gopher://h/f", "gopher", usUnknown, "h", 0, "/f", "", "/f"},
        {"http://h#only", "http", usHttp, "h", 80, "/", "#only", "/"},
        {"http://h?q", "http", usHttp, "h", 80, "/", "?q", "/?q"},
        // Escapes already in the URL stay; only what a request line cannot carry is escaped.
        {"http://h/p?q=a%20b&r=c+d#top", "http", usHttp, "h", 80, "/p", "?q=a%20b&r=c+d#top", "/p?q=a%20b&r=c+d"},
        {"http://h/p?q=a b", "http", usHttp, "h", 80, "/p", "?q=a%20b", "/p?q=a%20b"},
        {"http://h/a%2Fb", "http", usHttp, "h", 80, "/a%2Fb", "", "/a%2Fb"},
        {"http://h/a b/%3F", "http", usHttp, "h", 80, "/a%20b/%3F", "", "/a%20b/%3F"},
        {"http://h/a\tb\x7f", "http", usHttp, "h", 80, "/a%09b%7F", "", "/a%09b%7F"},
        {"http://h/100%", "http", usHttp, "h", 80, "/100%25", "", "/100%25"},
        {"http://h/p?x=%zz&y=%4", "http", usHttp, "h", 80, "/p", "?x=%25zz&y=%254", "/p?x=%25zz&y=%254"},
        {"http://h/grüße€", "http", usHttp, "h", 80, "/gr%C3%BC%C3%9Fe%E2%82%AC", "", "/gr%C3%BC%C3%9Fe%E2%82%AC"},
        {"http://h/p?q=ä b€", "http", usHttp, "h", 80, "/p", "?q=%E4%20b%E2%82%AC", "/p?q=%E4%20b%E2%82%AC"},
        {"http://h/p?q=😀", "http", usHttp, "h", 80, "/p", "?q=%F0%9F%98%80", "/p?q=%F0%9F%98%80"},
        {"http://h/p?a=(1)&b=[x]'", "http", usHttp, "h", 80, "/p", "?a=(1)&b=[x]'", "/p?a=(1)&b=[x]'"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.url);
        TKVUrl url;
        // CrackUrl reports success as a bool and fills the TKVUrl passed by reference.
        ASSERT_TRUE(CrackUrl(QString::fromUtf8(row.url), url));
        EXPECT_EQ(url.Scheme, QString::fromUtf8(row.scheme));
        EXPECT_EQ(url.SchemeId, row.schemeId);
        EXPECT_EQ(url.HostName, QString::fromUtf8(row.host));
        EXPECT_EQ(url.Port, row.port);
        EXPECT_EQ(url.Path, QString::fromUtf8(row.path));
        EXPECT_EQ(url.ExtraInfo, QString::fromUtf8(row.extra));
        // The target is Path followed by the query part of ExtraInfo, without the fragment.
        EXPECT_EQ(url.RequestTarget(), QString::fromUtf8(row.target));
    }
}

TEST(Url, UserInfoIsParsed)
{
    TKVUrl url;
    // The user name ends at the first colon, so the password keeps any later colons.
    ASSERT_TRUE(CrackUrl(QStringLiteral("http://me:se:cret@h/"), url));
    EXPECT_EQ(url.UserName, QStringLiteral("me"));
    EXPECT_EQ(url.Password, QStringLiteral("se:cret"));
}

TEST(Url, RejectedAndLimits)
{
    // Rejected: no scheme, an empty scheme, a scheme starting with a digit or containing a blank,
    // an empty host, a port above 65535 or with non-digits or a sign, a blank in the host, and
    // broken IPv6 brackets. Also rejected are a 32-character scheme, a 256-character host,
    // 128-character user info, a 2048-character path and a 1024-character extra part. Escaped
    // length counts: "?" plus 400 blanks as %20 is 1201 characters.
    const QString rejected[] = {
        QString(),
        QStringLiteral("example.org/path"),
        QStringLiteral("://h/"),
        QStringLiteral("1http://h/"),
        QStringLiteral("ht tp://h/"),
        QStringLiteral("http:///path"),
        QStringLiteral("http://h:99999/"),
        QStringLiteral("http://h:8x/"),
        QStringLiteral("http://h:+80/"),
        QStringLiteral("http://a b/"),
        QStringLiteral("http://[::1/"),
        QStringLiteral("http://[::1]x/"),
        QStringLiteral("http://u@/"),
        QStringLiteral("a%1://h/").arg(QString(31, u'b')),
        QStringLiteral("http://%1/").arg(QString(256, u'h')),
        QStringLiteral("http://%1@h/").arg(QString(128, u'u')),
        QStringLiteral("http://h/%1").arg(QString(2047, u'p')),
        QStringLiteral("http://h/?%1").arg(QString(1023, u'q')),
        // Escaping counts: 400 blanks become 1,200 characters.
        QStringLiteral("http://h/?%1").arg(QString(400, u' ')),
    };
    for (const QString &text : rejected) {
        SCOPED_TRACE(text.left(60).toStdString());
        TKVUrl url;
        // A preset HostName shows that a rejected URL leaves the output object as it was, not half
        // filled.
        url.HostName = QStringLiteral("untouched");
        EXPECT_FALSE(CrackUrl(text, url));
        EXPECT_EQ(url.HostName, QStringLiteral("untouched"));
    }

    // Each accepted entry is one character shorter than its rejected counterpart, so the limits
    // are inclusive at 31, 255, 2047 and 1023 characters.
    const QString accepted[] = {
        QStringLiteral("a%1://h/").arg(QString(30, u'b')),
        QStringLiteral("http://%1/").arg(QString(255, u'h')),
        QStringLiteral("http://h/%1").arg(QString(2046, u'p')),
        QStringLiteral("http://h/?%1").arg(QString(1022, u'q')),
    };
    for (const QString &text : accepted) {
        SCOPED_TRACE(text.left(60).toStdString());
        TKVUrl url;
        EXPECT_TRUE(CrackUrl(text, url));
    }
}

TEST(Url, EnsureUrlScheme)
{
    struct Row { const char *in; bool secure; const char *out; };
    const Row rows[] = {
        {"example.org/x", false, "http://example.org/x"},
        {"example.org/x", true, "https://example.org/x"},
        {"HTTP://example.org", true, "HTTP://example.org"},
        {"https://example.org", false, "https://example.org"},
        // Only http and https count as a scheme here; callers rely on that.
        {"ftp://h/f", false, "http://ftp://h/f"},
        {"", false, "http://"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.in);
        EXPECT_EQ(EnsureUrlScheme(QString::fromUtf8(row.in), row.secure), QString::fromUtf8(row.out));
    }
}
