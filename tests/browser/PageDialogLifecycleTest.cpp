#include "CurlClient.h"
#include "PageTestSupport.h"
#include "common/MessageDialogs.h"
#include "runner/FleetWindowPanel.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QWebEnginePage>

#include <atomic>

#include <csignal>

namespace {

// The page's boxes while the page behind them is recovered, re-logged in or keeps opening more.
class PageDialogLifecycleTest : public PageTestBase {
  protected:
    void ShowFitted(TSupervisorOptions options = {})
    {
        item = LoggedIn(QStringLiteral("fit"));
        Show(*item, 1024, 768, std::move(options));
        ASSERT_TRUE(WaitFor([&] { return PageRequests() == 1 && window->Scaler().GuiInfo().GuiMode >= 0; }));
        ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }));
    }

    // The page opens an alert from its own script, as a page does, not from inside our call.
    void PageAlerts(const QString &text)
    {
        window->Browser()->page()->runJavaScript(
            QStringLiteral("setTimeout(() => { alert('%1'); window.alertDone = true; }, 0); 0").arg(text));
    }

    static QDialog *OpenBox()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QDialog *>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

    // Runs act once a box (a message box, or the input box of a prompt) is open, from inside its loop, as anything that
    // happens to the page meanwhile does.
    void AtOpenBox(std::function<void(QDialog &box)> act, int afterMs = 0)
    {
        auto *poll = new QTimer(&pollers);
        QObject::connect(poll, &QTimer::timeout, [poll, act, afterMs] {
            QDialog *box = OpenBox();
            if (!box)
                return;
            poll->stop();
            QTimer::singleShot(afterMs, box, [box, act] { act(*box); });
        });
        poll->start(20);
    }

    int PageRequests() { return cloud->Requests(client, "/Gui"); }

    QObject pollers;

    std::unique_ptr<TpcItem> item;
    CurlClient client;
};

TEST_F(PageDialogLifecycleTest, AnAlertLeftOpenForThreeWatchdogPeriodsLeavesThePageAlone)
{
    TSupervisorOptions options;
    options.WatchdogMs = 1000;
    ShowFitted(options);
    int requestsUnderBox = -1;
    unsigned recoveriesUnderBox = 99;
    bool openUnderBox = false;
    AtOpenBox(
        [&](QDialog &box) {
            requestsUnderBox = PageRequests();
            recoveriesUnderBox = supervisor->Status().Recoveries;
            openUnderBox = window->PageDialogOpen();
            box.accept();
        },
        3500);
    PageAlerts(QStringLiteral("请确认报警"));
    ASSERT_TRUE(WaitFor([&] { return requestsUnderBox >= 0 && !window->PageDialogOpen(); }, 20000));
    EXPECT_EQ(requestsUnderBox, 1);
    EXPECT_EQ(recoveriesUnderBox, 0u);
    EXPECT_TRUE(openUnderBox);
    Pump(2500); // the page answers again once its box is gone
    EXPECT_EQ(PageRequests(), 1);
    EXPECT_EQ(supervisor->Status().Recoveries, 0u);
}

// A dead page's box would present its stale values as live: it goes, and the page comes back in a new view.
TEST_F(PageDialogLifecycleTest, ARenderProcessKilledUnderAnOpenAlertBringsThePageBack)
{
    ShowFitted();
    AtOpenBox([&](QDialog &) {
        const qint64 pid = window->Browser()->page()->renderProcessPid();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    });
    PageAlerts(QStringLiteral("旧数据"));
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }));
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }));
    EXPECT_EQ(supervisor->Status().Recoveries, 1u);
    EXPECT_FALSE(window->PageDialogOpen());
    // The new view's page works: its own boxes open and close again.
    bool answered = false;
    AtOpenBox([&](QDialog &box) {
        answered = true;
        box.accept();
    });
    PageAlerts(QStringLiteral("新数据"));
    EXPECT_TRUE(WaitFor([&] { return answered && !window->PageDialogOpen(); }));
}

// The memory guard's reload does not wait for a person: under each kind of box the page is reloaded, the box goes
// with the old page, and the page is shown again.
TEST_F(PageDialogLifecycleTest, AMemoryReloadUnderAnOpenBoxClosesItAndBringsThePageBack)
{
    std::atomic<qint64> pssKiB = 100 * 1024; // read on the supervisor's lookout thread
    TSupervisorOptions options;
    options.MemoryLimitMB = 512;
    options.MemoryCheckMs = 50;
    options.ReadPssKiB = [&](qint64) { return pssKiB.load(); };
    ShowFitted(std::move(options));
    const char *boxes[] = {"alert('内存')", "window.answer = confirm('内存')", "window.answer = prompt('内存', '1')"};
    for (const char *box : boxes) {
        const int requests = PageRequests();
        const unsigned recoveries = supervisor->Status().Recoveries;
        bool openUnderBox = false;
        AtOpenBox([&](QDialog &) {
            openUnderBox = window->PageDialogOpen();
            pssKiB = 600 * 1024;
        });
        window->Browser()->page()->runJavaScript(QStringLiteral("setTimeout(() => { %1; }, 0); 0").arg(box));
        ASSERT_TRUE(WaitFor([&] { return PageRequests() == requests + 1; })) << box;
        pssKiB = 100 * 1024;
        EXPECT_TRUE(openUnderBox) << box;
        EXPECT_TRUE(WaitFor([&] { return OpenBox() == nullptr && !window->PageDialogOpen(); })) << box;
        ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; })) << box;
        EXPECT_EQ(supervisor->Status().Recoveries, recoveries + 1) << box;
        EXPECT_TRUE(WaitFor([&] { return window->Scaler().GuiInfo().GuiMode >= 0; })) << box; // fitted again
    }
}

TEST_F(PageDialogLifecycleTest, AReloginOrARecreatedViewUnderAnOpenAlertClosesIt)
{
    ShowFitted();
    AtOpenBox([&](QDialog &) { supervisor->Relogin(); });
    PageAlerts(QStringLiteral("一"));
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }));
    EXPECT_EQ(OpenBox(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }));

    AtOpenBox([&](QDialog &) {
        window->RecreateView(); // as the watchdog and the memory guard do
        window->LoadItem(*item);
    });
    PageAlerts(QStringLiteral("二"));
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 3; }));
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_TRUE(WaitFor([&] { return window->Browser()->url().toString() == item->PageURL(); }));
    EXPECT_FALSE(window->PageDialogOpen());
}

TEST_F(PageDialogLifecycleTest, APageThatOpensBoxAfterBoxIsOfferedABlockFromTheThirdOn)
{
    DialogSeam seam;
    ShowFitted();
    seam.Answer(true);
    seam.Answer(true);
    seam.Answer(true, QString(), true); // the third box's block is ticked
    window->Browser()->page()->runJavaScript(QStringLiteral(
        "setTimeout(() => { for (let i = 0; i < 50; ++i) alert('循环' + i); window.loopDone = true; }, 0); 0"));
    bool done = false;
    ASSERT_TRUE(WaitFor([&] {
        window->Browser()->page()->runJavaScript(QStringLiteral("window.loopDone === true"),
                                                 [&](const QVariant &value) { done = value.toBool(); });
        return done;
    }));
    const std::vector<DialogRecord> shown = seam.Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_FALSE(shown[0].OfferedBlock);
    EXPECT_FALSE(shown[1].OfferedBlock);
    EXPECT_TRUE(shown[2].OfferedBlock);

    // Another page of the item may open boxes again (once it has loaded: the old one's script would go with it).
    const unsigned loads = supervisor->Status().Loads;
    window->LoadItem(*item);
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().Loads > loads; }));
    PageAlerts(QStringLiteral("再来"));
    EXPECT_TRUE(WaitFor([&] { return seam.Shown().size() == 4; }));
    EXPECT_FALSE(seam.Shown()[3].OfferedBlock);
}

// A panel left with a stale box of its page can still be reloaded from the hall; the box goes with the old page.
TEST_F(PageDialogLifecycleTest, AFleetReloadUnderAPageBoxIsCarriedOutAndClosesIt)
{
    ShowFitted();
    TFleetWindowPanel panel(*mgr, *window);
    panel.SetSupervisor(supervisor.get());
    QString busy = QStringLiteral("unset");
    QString answer = QStringLiteral("unset");
    AtOpenBox([&](QDialog &) {
        busy = panel.BusyReason();
        answer = panel.Reload();
    });
    PageAlerts(QStringLiteral("无人应答"));
    ASSERT_TRUE(WaitFor([&] { return answer != QStringLiteral("unset"); }));
    EXPECT_TRUE(busy.isEmpty()) << busy.toStdString();
    EXPECT_TRUE(answer.isEmpty()) << answer.toStdString();
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }));
    EXPECT_EQ(OpenBox(), nullptr);
    EXPECT_FALSE(window->PageDialogOpen());
}

} // namespace
