// Runs inside a private network namespace (see run-netns), where changing addresses touches nothing else.
#include "ScriptedService.h"
#include "WaitFor.h"
#include "browser/BrowserWindow.h"
#include "browser/WindowSupervision.h"
#include "common/NetChangeNotifier.h"
#include "items/Item.h"
#include "items/LoginRunner.h"
#include "service/HttpCache.h"
#include "supervisor/PageSupervisor.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Adds or deletes an address on the loopback device and waits for the command to finish. False
// covers both a refused change and a tool that could not be started.
bool ChangeAddress(const char *action, const char *address)
{
    return QProcess::execute(QStringLiteral("ip"), {"addr", action, address, "dev", "lo"}) == 0;
}

TEST(NetChangeReload, VisiblePageReloadsOnceHiddenNotAtAll)
{
    if (qEnvironmentVariableIsSet("QUV_NO_NETNS"))
        GTEST_SKIP() << "network namespaces are not allowed here: " << qgetenv("QUV_NO_NETNS").constData();
    ScriptedService service;
    service.Reply("/Gui", "<html><body>page</body></html>", 200, "text/html");
    TpcItem item;
    item.Type = ItemTypeLumiface;
    item.SetSession({QStringLiteral("S1"), service.Base(), QString(), 0});
    TfrmChrom window;
    TNetChangeNotifier addresses(NetChangeDelayMs);
    // Connected before Start(), so no change reported from then on can miss the window.
    QObject::connect(&addresses, &TNetChangeNotifier::AddressesChanged, &window, &TfrmChrom::NetworkChanged);
    ASSERT_TRUE(addresses.Start());
    TQuvHttpCache http;
    http.Init(8, 10);
    const TServiceHosts hosts;
    TLoginRunner logins(http, hosts);
    TPageSupervisor supervisor(window, logins, {});
    SuperviseWindow(window, supervisor);
    window.show();
    supervisor.Show(item);
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 1; }));
    // Lets the first load settle, so that the next request can be put down to the address change.
    Pump(500);

    ASSERT_TRUE(ChangeAddress("add", "192.0.2.1/24"));
    ASSERT_TRUE(ChangeAddress("add", "192.0.2.2/24")); // a burst within the delay: one reload
    // The first load made the count 1, so a single reload for both additions makes it 2.
    ASSERT_TRUE(WaitFor([&] { return service.Count("/Gui") == 2; }, 10000));
    // Waits on after the reload: had each addition caused its own, the count would reach 3 in this
    // time.
    Pump(3000);
    EXPECT_EQ(service.Count("/Gui"), 2);

    // The window is hidden before the address goes, so the change meets a page nobody sees.
    window.hide();
    ASSERT_TRUE(ChangeAddress("del", "192.0.2.1/24"));
    // Long enough for the notifier's delay and a reload to show; the count must still be 2.
    Pump(3500);
    EXPECT_EQ(service.Count("/Gui"), 2);
}

} // namespace
