/*
 * Checks where a kiosk's page may lead and whether it may open file dialogs, first as a plain
 * function over a table of addresses, then in a real browser window. The window tests serve a
 * small page, make the kiosk locked or unlocked by storing an exit PIN hash or not, and act on the
 * page with a mouse click or a script. The effects come later, so the tests wait for a debug line,
 * a dialog or a finished load before they judge. Debug lines are gathered through a sink that is
 * set before the window opens and removed in tear-down.
 */
#include "KioskTestSupport.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"
#include "items/ExitPin.h"
#include "kiosk/KioskPagePolicy.h"

#include <QFileDialog>
#include <QProcess>
#include <QUrl>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// The name ends up in the GoogleTest test name, so it must be unique in the table and made of
// letters, digits or underscores.
struct AddressCase {
    const char *name;
    const char *url;
    bool allowed;
};

class KioskAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(KioskAddress, OnlyTheItemsServersAndTheAllowedHosts)
{
    const QStringList servers{QStringLiteral("https://gui.example.cn:443"), QStringLiteral("http://10.0.0.7:80")};
    // One string holds both separators, stray spaces, capitals and empty entries; docs.example.cn
    // and help.example.cn must still match.
    const QStringList allowed = ParseAllowedHosts(QStringLiteral(" Docs.Example.cn;  help.example.cn,,"));
    EXPECT_EQ(IsKioskAddress(QUrl(QString::fromUtf8(GetParam().url)), servers, allowed), GetParam().allowed);
}

// The refused cases mark the edges. gui.example.cn.evil.com begins with a server's host but is a
// different host, so a prefix match would be wrong. view-source and ftp are refused even on
// gui.example.cn, so the scheme counts as well as the host.
INSTANTIATE_TEST_SUITE_P(Addresses, KioskAddress,
                         ::testing::Values(AddressCase{"ItemServer", "https://gui.example.cn/Gui?SID=1", true},
                                           AddressCase{"ItemServerOtherPort", "http://GUI.example.cn:8080/x", true},
                                           AddressCase{"PageServer", "http://10.0.0.7/ni", true},
                                           AddressCase{"AllowedHost", "https://docs.example.cn/manual", true},
                                           AddressCase{"SecondAllowedHost", "http://help.example.cn/", true},
                                           AddressCase{"OtherServer", "https://evil.example.com/", false},
                                           AddressCase{"LookalikeSuffix", "https://gui.example.cn.evil.com/", false},
                                           AddressCase{"StatusPage", "data:text/html;charset=UTF-8,x", true},
                                           AddressCase{"Blank", "about:blank", true},
                                           AddressCase{"File", "file:///etc/passwd", false},
                                           AddressCase{"ViewSource", "view-source:https://gui.example.cn/", false},
                                           AddressCase{"Ftp", "ftp://gui.example.cn/", false},
                                           AddressCase{"NoHost", "http:///x", false}),
                         [](const auto &info) { return std::string(info.param.name); });

const QString Pin = QStringLiteral("2468");

// The page of a kiosk whose item is served on 127.0.0.1, with a file field filling its upper half and a download.
class PagePolicyTest : public KioskTestBase {
  protected:
    void SetUp() override
    {
        KioskTestBase::SetUp();
        service.Reply("/Gui",
                      "<html><body style='margin:0'>"
                      "<input type='file' id='f' style='position:fixed;left:0;top:0;width:100%;height:50%'>"
                      "<a id='d' href='/report.csv' download='report.csv'>下载</a></body></html>",
                      200, "text/html; charset=utf-8");
        service.Reply("/report.csv", "a,b\n1,2\n", 200, "text/csv");
        SetDebugPrintSink([this](const QString &line) { debugLines << line; });
    }
    // The sink's lambda points at this fixture; left in place, a later debug line would be
    // appended to a destroyed object.
    void TearDown() override { SetDebugPrintSink({}); }

    // The flags and the PIN hash must be in mgr before Open, since the window is made from them.
    // An unset ExitPin is what makes the kiosk an unlocked one.
    void OpenWith(bool locked, const char *config = "")
    {
        mgr->Config = ParseConfigFlags(config);
        if (locked)
            mgr->SysSetting.ExitPin = *HashExitPin(Pin);
        Open(true);
        window->activateWindow();
        Pump(500);
    }

    // Searches all lines gathered since set-up or the last clear, so an old line can satisfy a
    // later wait.
    bool Logged(const QString &part) const
    {
        return std::any_of(debugLines.begin(), debugLines.end(), [&](const QString &l) { return l.contains(part); });
    }

    // Finds a chooser among the program's own top-level widgets, skipping hidden ones. The dialog
    // stays owned by whoever opened it, and null means none is showing.
    static QFileDialog *OpenFileDialog()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }

    // A person's tap on the file field (a chooser opens only on a real gesture).
    void TapFileField()
    {
        // The field fills the page's upper half, so a quarter of the height down is its middle: in
        // a window 800 high, the field spans 0 to 400 and the tap lands at 200.
        const QRect area = window->geometry();
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(area.center().x()),
                                                      QString::number(area.top() + area.height() / 4),
                                                      QStringLiteral("click"), QStringLiteral("1")});
    }

    // Returns before the script has run, so a caller has to wait for the effect.
    void Run(const QString &script) { window->Browser()->page()->runJavaScript(script); }

    // Records the hosts the main frame really went to from now on (loaded, or failed on the network), not the
    // navigations the window stopped.
    void WatchLoads()
    {
        QObject::connect(window->Browser()->page(), &QWebEnginePage::loadingChanged, &pollers,
                         [this](const QWebEngineLoadingInfo &info) {
                             // A failed load counts too, so the tests need no server listening on
                             // the other loopback addresses.
                             if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                                 info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                                 loadedHosts << info.url().host();
                         });
    }

    // Keeps the port and path of the test's own server, so that the host is the only difference
    // the policy can act on.
    QString OtherServer(const char *host) const
    {
        return QStringLiteral("http://%1:%2/Gui").arg(QLatin1String(host)).arg(QUrl(service.Base()).port());
    }

    QStringList loadedHosts;

    QStringList debugLines;
    DialogSeam seam;
};

TEST_F(PagePolicyTest, ALockedKioskOpensNoFileBrowser)
{
    OpenWith(true);
    TapFileField();
    // This line proves that the tap reached the page. Without it, a click that missed would also
    // leave no dialog, and the check below would pass for nothing.
    ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("A file field of the page asked for a file")); }, 10000));
    Pump(500);
    EXPECT_EQ(OpenFileDialog(), nullptr);

    Run(QStringLiteral("document.getElementById('d').click()"));
    ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("refused over the kiosk: report.csv")); }, 10000));
    EXPECT_TRUE(seam.Shown().empty()); // no save dialog was asked for
}

TEST_F(PagePolicyTest, UnlockedFullScreenKeepsTheFileDialogs)
{
    OpenWith(false);
    bool chooserShown = false;
    QTimer poll;
    // The timer fires even while the chooser runs an event loop of its own, so the dialog is
    // rejected from inside and cannot block the test.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QFileDialog *dialog = OpenFileDialog()) {
            chooserShown = true;
            dialog->reject();
        }
    });
    poll.start(50);
    TapFileField();
    EXPECT_TRUE(WaitFor([&] { return chooserShown; }, 10000));
    Run(QStringLiteral("document.getElementById('d').click()"));
    EXPECT_TRUE(WaitFor([&] { return seam.Shown().size() == 1; }, 10000)); // the save dialog, answered Cancel
}

TEST_F(PagePolicyTest, ALockedKioskStaysOnTheItemsServersAndTheAllowedHosts)
{
    OpenWith(true, "AllowedHosts=127.0.0.3\n");
    WatchLoads();
    Run(QStringLiteral("location.href = '%1'").arg(OtherServer("127.0.0.2")));
    ASSERT_TRUE(WaitFor([&] { return Logged(QStringLiteral("outside the item's servers; dropped")); }, 10000));
    // Gives a load that was wrongly let through time to show up before its absence is checked.
    Pump(300);
    EXPECT_EQ(window->Browser()->url().host(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(loadedHosts.contains(QStringLiteral("127.0.0.2")));

    // The refusal above logged "dropped"; kept, it would fail the last check of this test.
    debugLines.clear();
    Run(QStringLiteral("location.href = '%1'").arg(OtherServer("127.0.0.3")));
    EXPECT_TRUE(WaitFor([&] { return loadedHosts.contains(QStringLiteral("127.0.0.3")); }, 10000));
    EXPECT_FALSE(Logged(QStringLiteral("dropped")));
}

TEST_F(PagePolicyTest, WithoutAPinThePageMayLeadAnywhere)
{
    OpenWith(false);
    WatchLoads();
    Run(QStringLiteral("location.href = '%1'").arg(OtherServer("127.0.0.2")));
    EXPECT_TRUE(WaitFor([&] { return loadedHosts.contains(QStringLiteral("127.0.0.2")); }, 10000));
    EXPECT_FALSE(Logged(QStringLiteral("dropped")));
}

} // namespace
