/*
 * Times the HTTP layer against a local TTestHttpServer: parsing one URL, one small GET, and
 * downloads of 1 MiB and 16 MiB into memory, the last also as a bare libcurl transfer for
 * comparison. Each download benchmark starts its own server, whose responder answers every request
 * with status 200 and a body of state.range(0) bytes of 'x'.
 */
#include <korvel/kviohttp.h>

#include <support/httptestserver.h>

#include <QBuffer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

using namespace korvel;

namespace {

void BM_CrackUrl(benchmark::State &state)
{
    const QString url = QStringLiteral("https://user@example.org:8443/a/b%2Fc/grüße?q=a%20b&r=c+d&s=ä b#top");
    // One TKVUrl is reused for every iteration, so the loop times the parse and not the creation
    // of the result object.
    TKVUrl parts;
    for (auto _ : state)
        benchmark::DoNotOptimize(CrackUrl(url, parts));
}
BENCHMARK(BM_CrackUrl);

// One whole request with a small answer: what a macro's FromUrl costs against a near server.
void BM_GetTextSmall(benchmark::State &state)
{
    TTestHttpServer server;
    const QString url = server.Url(QStringLiteral("/small"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TKVIOUtils::HTTP::HttpGetText(url));
}
// Real time is reported because waiting for the server's answer is not CPU time of this thread.
BENCHMARK(BM_GetTextSmall)->Unit(benchmark::kMillisecond)->UseRealTime();

// Throughput of the block loop into a memory buffer.
void BM_Download(benchmark::State &state)
{
    TTestHttpServer server;
    const QByteArray body(state.range(0), 'x');
    server.SetResponder([body](const QByteArray &) { return TTestReply{200, body, {}, 0, -1}; });
    const QString url = server.Url(QStringLiteral("/file"));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        if (!TKVIOUtils::HTTP::HttpDownload(url, &buffer))
            state.SkipWithError("download failed");
    }
    // Bytes per download times iterations gives the throughput column; for example, Arg(1 << 20)
    // counts 1,048,576 bytes per iteration.
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Download)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

// This is libcurl's write callback. It appends each chunk to the QByteArray given as
// CURLOPT_WRITEDATA and returns size × count, because returning any other count makes libcurl
// abort the transfer.
size_t AppendToBytes(char *data, size_t size, size_t count, void *userData)
{
    static_cast<QByteArray *>(userData)->append(data, qsizetype(size * count));
    return size * count;
}

// The peer: a bare libcurl transfer with its defaults into memory, against the same server.
void BM_DownloadBareCurl(benchmark::State &state)
{
    TTestHttpServer server;
    const QByteArray body(state.range(0), 'x');
    server.SetResponder([body](const QByteArray &) { return TTestReply{200, body, {}, 0, -1}; });
    const QByteArray url = server.Url(QStringLiteral("/file")).toUtf8();
    for (auto _ : state) {
        QByteArray received;
        CURL *curl = curl_easy_init();
        curl_easy_setopt(curl, CURLOPT_URL, url.constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &AppendToBytes);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
        if (curl_easy_perform(curl) != CURLE_OK || received.size() != body.size())
            state.SkipWithError("download failed");
        curl_easy_cleanup(curl);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DownloadBareCurl)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
