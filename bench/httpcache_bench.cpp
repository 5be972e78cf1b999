// Sequential HTTPS Lumiface logins with the local stand-in service: the connection cache against a new connection per
// exchange (goal: the cache at least 5 times faster) and against a bare libcurl keep-alive loop (goal: at most 10%
// more).
#include "FakeCloudProcess.h"
#include "common/TextLines.h"
#include "service/HttpCache.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <QFile>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Fixes the iteration count, so the library doesn't choose its own: with five repetitions, each
// contender is timed over up to 5 x 1000 logins.
constexpr int Exchanges = 1000;
const QStringList RequestLines{QStringLiteral("N=plain"), QStringLiteral("P=p")};

// The cache is built once, before the timed loop, so that what it holds carries over from one
// exchange to the next.
void CacheLogin(benchmark::State &state, const FakeCloudProcess &cloud)
{
    TwhOptions options;
    options.ExtraCaFile = cloud.CaFile();
    TQuvHttpCache cache;
    cache.Init(8, 100, options);
    const QString url = cloud.HttpsBase() + "/login";
    QStringList reply;
    for (auto _ : state) {
        if (cache.Post(url, RequestLines, reply) != 200)
            state.SkipWithError("exchange failed");
    }
}

void NewConnectionLogin(benchmark::State &state, const FakeCloudProcess &cloud)
{
    TwhOptions options;
    options.ExtraCaFile = cloud.CaFile();
    KxWinHTTP client(QStringLiteral("QuvHTTP"), false, options);
    const TwhParsedURL url(cloud.HttpsBase() + "/login");
    QByteArray reply;
    for (auto _ : state) {
        // Same session, so the TLS session is resumed: the cheapest way to open a new connection.
        TwhConnect connection(client.Session, url);
        // Joining and splitting the lines stay inside the timed loop, because the cache's Post
        // also takes and returns lists of lines.
        const QByteArray body = JoinTextLines(RequestLines).toUtf8();
        if (client.Post(connection, url, "text/plain", body, reply) != 200)
            state.SkipWithError("exchange failed");
        benchmark::DoNotOptimize(SplitTextLines(QString::fromUtf8(reply)));
    }
}

// libcurl may deliver one reply in several pieces, so each is appended. Returning anything but
// size * count would make it abort the transfer.
size_t CollectBody(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

void BareCurlLogin(benchmark::State &state, const FakeCloudProcess &cloud)
{
    const QByteArray url = (cloud.HttpsBase() + "/login").toUtf8();
    const QByteArray caFile = QFile::encodeName(cloud.CaFile());
    // The two request lines already joined, 9 + 5 = 14 bytes. libcurl doesn't copy
    // CURLOPT_POSTFIELDS, so this string must outlive the loop.
    const std::string body = "N=plain\r\nP=p\r\n";
    std::string reply;
    CURL *easy = curl_easy_init();
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type:text/plain");
    curl_easy_setopt(easy, CURLOPT_URL, url.constData());
    curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // Without this, libcurl may negotiate HTTP/2 over TLS. The cast matters because
    // curl_easy_setopt is variadic and reads a long here.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CollectBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
    // Reusing one easy handle is what lets libcurl keep the connection open between exchanges.
    for (auto _ : state) {
        // CollectBody only appends, so without this the replies of all iterations would pile up.
        reply.clear();
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK ||
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status != 200)
            state.SkipWithError("exchange failed");
    }
    // The handle refers to this list without copying it, so it is freed only after the last
    // transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}

// Google Benchmark 1.8 (Debian 13) tells a failed run by its skipped field, 1.7 (Debian 12) by error_occurred.
template <typename TRun> bool Failed(const TRun &run)
{
    // The test depends on the template parameter, so the branch naming a field the installed
    // library lacks is discarded instead of failing to compile.
    if constexpr (requires { run.skipped; })
        return static_cast<int>(run.skipped) != 0;
    else
        return run.error_occurred;
}

// Keeps the fastest repetition of each benchmark, per exchange, for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Aggregates such as the standard deviation also arrive here; one of 3 us would
            // otherwise pass for the fastest run.
            if (run.run_type != Run::RT_Iteration || Failed(run))
                continue;
            const double perExchange = run.GetAdjustedRealTime();
            // The function name lacks suffixes such as the iteration count, so main can look it up
            // by its plain name. Times of 120, 100 and 130 leave 100.
            auto [it, added] = Best.emplace(run.run_name.function_name, perExchange);
            if (!added && perExchange < it->second)
                it->second = perExchange;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Best;
};

} // namespace

int main(int argc, char **argv)
{
    // Interleaved repetitions, so that a burst of load on a shared machine does not land on one contender.
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so the same flag given by the user is parsed later and
    // wins.
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    FakeCloudProcess cloud(QStringLiteral(FAKECLOUD_ACCOUNTS));
    if (!cloud.Started()) {
        std::fprintf(stderr, "bench_httpcache: the stand-in service did not start: %s\n",
                     qPrintable(cloud.ErrorOutput()));
        return 1;
    }
    // These names are the keys looked up in Best below. The service is passed by reference and
    // must live until the runs end.
    for (const auto &[name, function] :
         {std::pair{"CacheLogin", &CacheLogin}, std::pair{"NewConnectionLogin", &NewConnectionLogin},
          std::pair{"BareCurlLogin", &BareCurlLogin}})
        benchmark::RegisterBenchmark(name, function, std::cref(cloud))
            ->Iterations(Exchanges)
            ->Repetitions(5)
            ->UseRealTime()
            ->Unit(benchmark::kMicrosecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto &best = reporter.Best;
    // A filter on the command line or a failed contender leaves its key out, and at() would then
    // throw.
    if (best.count("CacheLogin") && best.count("NewConnectionLogin") && best.count("BareCurlLogin")) {
        // Times of 500 us against 50 us print 10.00. The ratios are only printed: a missed goal
        // doesn't change the exit status.
        std::printf("new connection / cache: %.2f (goal >= 5)\n",
                    best.at("NewConnectionLogin") / best.at("CacheLogin"));
        std::printf("cache / bare libcurl:  %.3f (goal <= 1.10)\n", best.at("CacheLogin") / best.at("BareCurlLogin"));
    }
    benchmark::Shutdown();
    return 0;
}
