// The hall page's time to the full hall: the retained online and status of 200 and of 2,000 simulated panels on a
// broker, the page opened in headless chromium from the broker's WebSocket listener until every tile shows, against
// mosquitto_sub receiving the same retained messages, as ratios measured in the same run.
#include "ChromeDriver.h"
#include "FleetTestSupport.h"
#include "IdleRunners.h"
#include "MosquittoBroker.h"
#include "TimedRuns.h"
#include "fleet/FleetProtocol.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>

#include <cstdio>

namespace {

constexpr int Runs = 7;
constexpr double Goal = 1.5;

// Run at the start of the page, before its own scripts: the page's clock (from the navigation's start) when the
// connection is up and at the frame after the last of the panels given in the address's fragment shows its state.
const char Watch[] = R"(
window.hallTimes = {};
const panels = Number(new URLSearchParams(location.hash.slice(1)).get('panels'));
// The page's deferred scripts have run by then, before any message: only the two elements are watched.
document.addEventListener('DOMContentLoaded', () => {
    const connection = document.getElementById('connection');
    const counts = document.getElementById('counts');
    new MutationObserver((changes, observer) => {
        if (connection.classList.contains('up')) {
            hallTimes.connected = performance.now();
            observer.disconnect();
        }
    }).observe(connection, { attributes: true, attributeFilter: ['class'] });
    new MutationObserver((changes, observer) => {
        if (counts.textContent === `${panels} panels: ${panels} shown` &&
            document.querySelectorAll('#tiles .tile').length === panels) {
            observer.disconnect();
            requestAnimationFrame(() => { hallTimes.shown = performance.now(); });
        }
    }).observe(counts, { childList: true, characterData: true, subtree: true });
});
)";

// The MQTT library alone in the same browser, on the page with its own connection held back by a login form: from
// its connect to the last of the retained messages, in milliseconds.
const char Library[] = R"(
const done = arguments[arguments.length - 1];
const [url, root, messages] = [%1, %2, %3];
const start = performance.now();
let count = 0;
const client = mqtt.connect(url, { protocolVersion: 4 });
client.on('connect', () => client.subscribe([`${root}/+/online`, `${root}/+/status`]));
client.on('message', () => {
    if (++count === messages) {
        done(performance.now() - start);
        client.end(true);
    }
});
setTimeout(() => done(`${count} of ${messages} messages after 20 s`), 20000);
)";

// Waits for the full hall; the times above and the end of the page's scripts' start (DOMContentLoaded: the MQTT
// library loaded and the connection asked for), in milliseconds.
const char Times[] = R"(
const done = arguments[arguments.length - 1];
const poll = setInterval(() => {
    if (window.hallTimes && hallTimes.shown) {
        clearInterval(poll);
        done([hallTimes.shown, hallTimes.connected,
              performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd]);
    }
}, 10);
)";

// Every panel's retained online and status under root, as the runners publish them; false when the broker did not
// have them all within a minute.
bool PublishHall(const MosquittoBroker &broker, const QString &root, int panels)
{
    TopicWatcher client(broker.Url(), {root + QStringLiteral("/#")});
    if (!client.WaitConnected())
        return false;
    for (int i = 0; i < panels; ++i) {
        const TFleetTopics topics{root, QStringLiteral("hall-%1").arg(i, 4, 10, QLatin1Char('0'))};
        TPanelStatus status = ShownStatus();
        status.ItemName = QStringLiteral("看板 %1").arg(i);
        status.Groups = {QStringLiteral("line%1").arg(i % 8)};
        client.Publish(topics.Status(), StatusJson(status), true);
        client.Publish(topics.Online(), "1", true);
    }
    return WaitFor([&] { return client.Count() >= size_t(2 * panels); }, 60000);
}

bool MeasureHall(const MosquittoBroker &broker, TChromeDriver &chrome, int panels)
{
    const QString root = QStringLiteral("bench%1").arg(panels);
    if (!PublishHall(broker, root, panels)) {
        std::printf("the broker did not take the %d panels' messages\n", panels);
        return false;
    }
    const QString url = broker.HttpUrl() + QStringLiteral("/index.html?broker=") + broker.WebSocketUrl() +
                        QStringLiteral("/mqtt&root=%1#panels=%2").arg(root).arg(panels);
    std::vector<double> started;
    std::vector<double> connected;
    const auto page = [&]() -> double {
        if (!chrome.Open(QStringLiteral("about:blank")) || !chrome.Open(url)) {
            std::printf("chromium: %s\n", qPrintable(chrome.LastError()));
            return -1;
        }
        const QJsonArray times = chrome.RunAsync(QString::fromLatin1(Times)).toArray();
        if (times.size() != 3) {
            std::printf(
                "the hall of %d panels was not complete (%s): %s\n", panels, qPrintable(chrome.LastError()),
                qPrintable(chrome
                               .Run(QStringLiteral("return document.getElementById('counts').textContent + ' / ' + "
                                                   "document.getElementById('connection').textContent"))
                               .toString()));
            return -1;
        }
        connected.push_back(times[1].toDouble() / 1000);
        started.push_back(times[2].toDouble() / 1000);
        return times[0].toDouble() / 1000;
    };
    const auto library = [&]() -> double {
        if (!chrome.Open(broker.HttpUrl() + QStringLiteral("/index.html?user=bench"))) {
            std::printf("chromium: %s\n", qPrintable(chrome.LastError()));
            return -1;
        }
        const QJsonValue ms = chrome.RunAsync(
            QString::fromLatin1(Library).arg(QStringLiteral("'%1/mqtt'").arg(broker.WebSocketUrl()),
                                             QStringLiteral("'%1'").arg(root), QString::number(2 * panels)));
        if (!ms.isDouble())
            std::printf("MQTT.js alone: %s %s\n", qPrintable(ms.toString()), qPrintable(chrome.LastError()));
        return ms.isDouble() ? ms.toDouble() / 1000 : -1;
    };
    const auto sub = [&] {
        return TimeProgram(QStringLiteral("mosquitto_sub"),
                           {"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-t", root + "/+/online", "-t",
                            root + "/+/status", "-C", QString::number(2 * panels)});
    };
    std::printf("%d panels:\n", panels);
    const std::vector<double> medians = MedianTimes(
        {{"mosquitto_sub", sub}, {"MQTT.js alone in chromium", library}, {"hall page in chromium", page}}, Runs);
    if (medians.empty())
        return false;
    const double ratio = medians[2] / medians[0];
    const double ownWork = medians[2] - Median(started);
    std::printf(
        "hall page / mosquitto_sub, %d panels: %.2fx (goal <= %.1f)%s\n"
        "  of the page's %.1f ms: its scripts started after %.1f ms (the broker's HTTP), connected after %.1f ms; "
        "from its scripts' start %.1f ms: %.2fx mosquitto_sub, %.2fx MQTT.js alone (whose own ratio to "
        "mosquitto_sub is %.2fx)\n\n",
        panels, ratio, Goal, ratio <= Goal ? "" : " NOT MET", medians[2] * 1000, Median(started) * 1000,
        Median(connected) * 1000, ownWork * 1000, ownWork / medians[0], ownWork / medians[1], medians[1] / medians[0]);
    return true;
}

// The broker's WebSocket listener binds every address (Debian 12's Mosquitto): only in a network namespace of its own.
QString WhyNotHere()
{
    if (qEnvironmentVariableIsSet("QUV_NO_NETNS"))
        return qEnvironmentVariable("QUV_NO_NETNS");
    const QString own = QFileInfo(QStringLiteral("/proc/self/ns/net")).symLinkTarget();
    if (!own.isEmpty() && own == QFileInfo(QStringLiteral("/proc/1/ns/net")).symLinkTarget())
        return QStringLiteral("this is the machine's own network namespace");
    return QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString why = WhyNotHere(); !why.isEmpty()) {
        std::fprintf(stderr, "bench_hall: runs only in a private network namespace (%s): tests/browser/run-netns %s\n",
                     qPrintable(why), argv[0]);
        return 1;
    }
    MosquittoBroker broker{{.HttpDir = QStringLiteral(QUV_HALL_DIR)}};
    TChromeDriver chrome;
    for (const QString &problem : {broker.Problem(), chrome.Problem()}) {
        if (!problem.isEmpty()) {
            std::fprintf(stderr, "bench_hall: %s\n", qPrintable(problem));
            return 1;
        }
    }
    if (!chrome.RunAtEveryStart(QString::fromLatin1(Watch))) {
        std::fprintf(stderr, "bench_hall: %s\n", qPrintable(chrome.LastError()));
        return 1;
    }
    bool ok = true;
    for (int panels : {200, 2000})
        ok = MeasureHall(broker, chrome, panels) && ok;
    return ok ? 0 : 1;
}
