#include "CurlClient.h"
#include "FakeCloudProcess.h"
#include "WaitFor.h"
#include "X11Props.h"
#include "browser/BrowserWindow.h"
#include "common/MessageDialogs.h"
#include "items/ExitPin.h"
#include "items/ItemManager.h"
#include "runner/RunnerStartup.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <csignal>

#include <unistd.h>

namespace {

class RunnerTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(cloud.Started()) << cloud.ErrorOutput().toStdString(); }

    // Writes the data file beside the "program" with a Lumiface project per name/password pair.
    void WriteDataFile(const std::vector<std::pair<QString, QString>> &projects, qint32 type = ItemTypeLumiface,
                       bool autoFullScreen = false)
    {
        TpcMgr mgr(programDir.path());
        for (const auto &[name, password] : projects) {
            auto item = std::make_unique<TpcItem>();
            item->Name = QStringLiteral("看板 ") + name;
            item->RegName = name;
            item->RegPass = password;
            item->Type = type;
            item->AutoFullScreen = autoFullScreen;
            item->CustGUIServer = cloud.HttpBase();
            mgr.Add(std::move(item));
        }
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
    }

    int PageRequests() { return cloud.Requests(client, "/Gui"); }

    // Runs the runner in this process; onShown runs once its window shows a page, then the window is closed.
    int RunAndClose(const std::function<void(QWidget &window)> &onShown = {})
    {
        QTimer watcher;
        watcher.setInterval(50);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (widget->inherits("TfrmChrom") && widget->isVisible() && PageRequests() > 0) {
                    watcher.stop();
                    if (onShown)
                        onShown(*widget);
                    widget->close();
                }
            }
        });
        watcher.start();
        return RunRunner(programDir.path());
    }

    FakeCloudProcess cloud{QStringLiteral(FAKECLOUD_ACCOUNTS)};
    CurlClient client;
    QTemporaryDir programDir;
};

TEST_F(RunnerTest, ShowsTheDefaultItemAndEndsWithZeroWhenClosed)
{
    WriteDataFile(
        {{QStringLiteral("演示项目"), QStringLiteral("密码1")}, {QStringLiteral("plain"), QStringLiteral("p")}});
    DialogSeam seam;
    QString caption;
    EXPECT_EQ(RunAndClose([&](QWidget &window) { caption = window.windowTitle(); }), 0);
    EXPECT_EQ(caption, QStringLiteral("看板 演示项目")); // always the first item
    EXPECT_EQ(PageRequests(), 1);
    EXPECT_TRUE(seam.Shown().empty());
}

// The kiosk is full screen and on top to the window manager by the time its page is asked for.
TEST_F(RunnerTest, FullScreenItemIsAKioskFromTheStart)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}}, ItemTypeLumiface, true);
    DialogSeam seam;
    bool kiosk = false;
    QString caption;
    QString state;
    EXPECT_EQ(RunAndClose([&](QWidget &window) {
                  kiosk = WaitFor([&] { return HasFullScreenAndAbove(window.winId()); }, 3000);
                  state = XProp(window.winId(), "_NET_WM_STATE");
                  caption = window.windowTitle();
              }),
              0);
    EXPECT_TRUE(kiosk) << state.toStdString();
    EXPECT_EQ(caption, QStringLiteral("看板 演示项目"));
}

struct FailureCase {
    const char *name;
    std::function<void(RunnerTest &)> prepare;
    const char16_t *message;
};

class RunnerFailureTest : public RunnerTest, public ::testing::WithParamInterface<FailureCase> {
  public:
    void Write(const std::vector<std::pair<QString, QString>> &projects, qint32 type = ItemTypeLumiface)
    {
        WriteDataFile(projects, type);
    }
    void WriteRaw(const QByteArray &bytes)
    {
        QFile file(programDir.filePath(DataFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
};

TEST_P(RunnerFailureTest, TellsTheUserAndEnds)
{
    GetParam().prepare(*this);
    DialogSeam seam;
    EXPECT_EQ(RunRunner(programDir.path()), 0);
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Caption, QStringLiteral("错误"));
    EXPECT_EQ(seam.Shown()[0].Text, QString::fromUtf16(GetParam().message)) << seam.Shown()[0].Text.toStdString();
    EXPECT_EQ(PageRequests(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunnerFailureTest,
    ::testing::Values(
        FailureCase{"NoDataFile", [](RunnerTest &) {}, u"找不到配置文件 QuvDesk.dat"},
        FailureCase{"EmptyList", [](RunnerTest &t) { static_cast<RunnerFailureTest &>(t).Write({}); },
                    u"配置文件 QuvDesk.dat 中没有项目"},
        FailureCase{"NotAnArchive", [](RunnerTest &t) { static_cast<RunnerFailureTest &>(t).WriteRaw("garbage"); },
                    u"无法读取配置文件 QuvDesk.dat\n原因：XML parse error: No document element found at offset 7"},
        FailureCase{"WrongPassword",
                    [](RunnerTest &t) {
                        static_cast<RunnerFailureTest &>(t).Write({{QStringLiteral("演示项目"), QStringLiteral("x")}});
                    },
                    u"登录错误: 密码错误（代码 2）"},
        FailureCase{"UnknownType",
                    [](RunnerTest &t) {
                        static_cast<RunnerFailureTest &>(t).Write({{QStringLiteral("plain"), QStringLiteral("p")}},
                                                                  ItemTypeUnknown);
                    },
                    u"登录错误: 项目类型未知（类型 0），请在管理器中编辑此项目"}),
    [](const auto &info) { return std::string(info.param.name); });

// A locked kiosk (an exit PIN is set) does not end on what only a change can cure, since ending shows the desktop:
// the box comes once, the status page keeps the reason, and a fixed data file shows the page at once.
struct LockedCase {
    const char *name;
    std::vector<std::pair<QString, QString>> before; // the projects at the start
    const char16_t *reason;                          // what the box and the status page say
};

class LockedRunnerTest : public RunnerTest, public ::testing::WithParamInterface<LockedCase> {
  public:
    void WriteLocked(const std::vector<std::pair<QString, QString>> &projects)
    {
        WriteDataFile(projects);
        TpcMgr mgr(programDir.path());
        ASSERT_TRUE(mgr.Load(mgr.DefaultDataPath()) || projects.empty());
        mgr.SysSetting.ExitPin = HashExitPin(QStringLiteral("2468")).value();
        ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto));
    }
};

TEST_P(LockedRunnerTest, KeepsTheReasonOnScreenAndShowsTheFixedItem)
{
    WriteLocked(GetParam().before);
    DialogSeam seam;
    const QString reason = QString::fromUtf16(GetParam().reason);
    QString statusText;
    bool endedEarly = true;
    QTimer step;
    step.setInterval(50);
    int stage = 0;
    QObject::connect(&step, &QTimer::timeout, [&] {
        TfrmChrom *window = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("TfrmChrom") && widget->isVisible())
                window = static_cast<TfrmChrom *>(widget);
        if (!window || !window->Browser())
            return;
        if (stage == 0 && !seam.Shown().empty()) {
            stage = 1;
            window->Browser()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                     [&](const QVariant &text) { statusText = text.toString(); });
        } else if (stage == 1 && statusText.contains(reason)) {
            stage = 2;
            endedEarly = false;
            WriteLocked({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
        } else if (stage == 1) {
            window->Browser()->page()->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                                                     [&](const QVariant &text) { statusText = text.toString(); });
        } else if (stage == 2 && PageRequests() > 0) {
            step.stop();
            QCoreApplication::exit(0); // a locked window asks for the PIN when closed
        }
    });
    step.start();
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    rescue.start(60000);
    EXPECT_EQ(RunRunner(programDir.path()), 0) << "stage " << stage << ", logins " << cloud.Requests(client, "/login")
                                               << ", status page: " << statusText.toStdString();
    EXPECT_FALSE(endedEarly);
    ASSERT_EQ(seam.Shown().size(), 1u) << "one box, not one per try";
    EXPECT_TRUE(seam.Shown()[0].Text.contains(reason)) << seam.Shown()[0].Text.toStdString();
    EXPECT_EQ(PageRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedRunnerTest,
                         ::testing::Values(LockedCase{"EmptyList", {}, u"配置文件 QuvDesk.dat 中没有项目"},
                                           LockedCase{"WrongPassword",
                                                      {{QStringLiteral("演示项目"), QStringLiteral("x")}},
                                                      u"密码错误（代码 2）"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RunnerTest, RestoringTheMinimisedWindowDoesNotStartAgain)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    EXPECT_EQ(RunAndClose([&](QWidget &window) {
                  ASSERT_TRUE(WaitFor([&] { return cloud.Requests(client, "/Gui") == 1; }));
                  window.showMinimized();
                  Pump(500);
                  window.showNormal();
                  Pump(1500);
              }),
              0);
    EXPECT_EQ(PageRequests(), 1);
    EXPECT_EQ(cloud.Requests(client, "/login"), 1);
}

TEST_F(RunnerTest, ClosingTheWindowEndsWithZeroWhileThePagesWindowAndDevToolsAreOpen)
{
    WriteDataFile({{QStringLiteral("popup"), QStringLiteral("p")}});
    // Should the program stay, the windows are closed after a while so that the test fails instead of hanging.
    QTimer rescue;
    bool rescued = false;
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        rescued = true;
        QApplication::closeAllWindows();
    });
    EXPECT_EQ(RunAndClose([&](QWidget &widget) {
                  auto &window = static_cast<TfrmChrom &>(widget);
                  ASSERT_TRUE(WaitFor([&] { return cloud.Requests(client, "/Gui") == 1; }));
                  Pump(1000);
                  window.Browser()->page()->runJavaScript(QStringLiteral("document.getElementById('open').click()"));
                  ASSERT_TRUE(WaitFor([&] { return !window.PageHost().Popups().isEmpty(); }));
                  window.Commands().Run(TContextCommands::CMD_DEVTOOLS);
                  ASSERT_TRUE(WaitFor(
                      [&] { return window.Commands().DevTools() && window.Commands().DevTools()->isVisible(); }));
                  rescue.start(20000);
              }),
              0);
    EXPECT_FALSE(rescued);
}

TEST_F(RunnerTest, AServiceThatRefusesTheLoginAtStartEndsItAfterTheErrorBox)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    client.Get(cloud.HttpBase() + "/admin/refuse-logins?on=1"); // the service answered: permanent
    DialogSeam seam;
    EXPECT_EQ(RunRunner(programDir.path()), 0);
    ASSERT_EQ(seam.Shown().size(), 1u);
    EXPECT_EQ(seam.Shown()[0].Text, QStringLiteral("登录错误: 服务器拒绝登录：服务暂停（代码 4）"));
}

// The box names why there is nothing to show: a missing file, one this account may not read (mode 000, read as
// nobody when the test runs as root, whom modes do not stop), one without items.
TEST_F(RunnerTest, TheBoxNamesWhyTheDataFileGivesNothingToShow)
{
    TpcMgr mgr(programDir.path());
    mgr.Load(mgr.DefaultDataPath());
    EXPECT_EQ(NoItemText(mgr), QStringLiteral("找不到配置文件 QuvDesk.dat"));

    ASSERT_TRUE(mgr.Save(mgr.DefaultDataPath(), ObjArAuto)); // no items
    mgr.Load(mgr.DefaultDataPath());
    EXPECT_EQ(NoItemText(mgr), QStringLiteral("配置文件 QuvDesk.dat 中没有项目"));

    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    ASSERT_TRUE(QFile::setPermissions(mgr.DefaultDataPath(), QFile::Permissions()));
    ASSERT_TRUE(QFile::setPermissions(programDir.path(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther));
    const bool asNobody = geteuid() == 0;
    ASSERT_TRUE(!asNobody || seteuid(65534) == 0);
    mgr.Load(mgr.DefaultDataPath());
    ASSERT_TRUE(!asNobody || seteuid(0) == 0);
    const QString text = NoItemText(mgr);
    EXPECT_TRUE(text.startsWith(QStringLiteral("无法读取配置文件 "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Permission denied"))) << text.toStdString();
    QFile::setPermissions(mgr.DefaultDataPath(), QFile::ReadOwner | QFile::WriteOwner);
}

// Runs xdotool; a step that waits (--sync) is given up after a few seconds rather than hanging the test.
void Xdotool(const QStringList &arguments)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), arguments);
    if (!xdotool.waitForFinished(3000))
        xdotool.kill();
    xdotool.waitForFinished(1000);
}

// Waits for the program's error box, answers it as a person would and waits until the program ends.
void AnswerErrorBoxUntilEnd(QProcess &runner)
{
    QProcess search;
    ASSERT_TRUE(WaitFor(
        [&] {
            search.start(QStringLiteral("xdotool"), {"search", "--name", "^错误$"});
            search.waitForFinished(5000);
            return !search.readAllStandardOutput().trimmed().isEmpty();
        },
        30000));
    // The window manager may not have given the box the focus yet when the key goes out: press again until the
    // program ends.
    ASSERT_TRUE(WaitFor(
        [&] {
            Xdotool({"search", "--name", "^错误$", "windowactivate", "--sync"});
            Xdotool({"key", "Return"});
            return runner.waitForFinished(1000);
        },
        30000));
}

TEST_F(RunnerTest, RealProgramEndsWithZeroAfterItsErrorBoxIsAnswered)
{
    // The program beside an empty folder: no data file. Its error box is answered as a person would.
    const QString program = programDir.filePath(QStringLiteral("QuvDeskRun"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program));
    QProcess runner;
    runner.start(program, {});
    ASSERT_TRUE(runner.waitForStarted(10000));
    AnswerErrorBoxUntilEnd(runner);
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
}

// A second runner on the same display would fight the first for full screen and F11: it says so and ends.
TEST_F(RunnerTest, ASecondRunnerOnTheSameDisplayEndsWithTheReason)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    const QString program = programDir.filePath(QStringLiteral("QuvDeskRun"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program));
    QProcess first;
    first.start(program, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(WaitFor([&] { return PageRequests() > 0; }, 30000));

    QProcess second;
    second.start(program, {});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 4);
    EXPECT_TRUE(second.readAllStandardError().contains("another QuvDeskRun already runs on the display"));
    EXPECT_EQ(PageRequests(), 1); // it showed nothing
    EXPECT_EQ(first.state(), QProcess::Running);

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(15000));
    // Its claim ended with it: a runner may start there again.
    QProcess third;
    third.start(program, {});
    ASSERT_TRUE(WaitFor([&] { return PageRequests() == 2; }, 30000));
    third.kill();
    third.waitForFinished(10000);
}

// The X server's screen saver timeout as xset reports it, or -1.
int SaverTimeout()
{
    QProcess xset;
    xset.start(QStringLiteral("xset"), {QStringLiteral("q")});
    xset.waitForFinished(5000);
    const QRegularExpression timeout(QStringLiteral("timeout:\\s+(\\d+)"));
    const QRegularExpressionMatch match = timeout.match(QString::fromLatin1(xset.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A service manager's stop (SIGTERM) or Ctrl+C (SIGINT) ends the program as closing its window does: exit code 0
// and the screen saver as it was before. The process keeps its own name all the while, as ps and pgrep show it.
TEST_F(RunnerTest, StopSignalEndsWithZeroAndGivesTheScreenSaverBack)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}}, ItemTypeLumiface, true);
    const QString program = programDir.filePath(QStringLiteral("QuvDeskRun"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program));
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        QProcess::execute(QStringLiteral("xset"), {QStringLiteral("s"), QStringLiteral("300")});
        ASSERT_EQ(SaverTimeout(), 300);
        const int requests = PageRequests();
        QProcess runner;
        runner.start(program, {});
        ASSERT_TRUE(runner.waitForStarted(10000));
        ASSERT_TRUE(WaitFor([&] { return PageRequests() > requests && SaverTimeout() == 0; }, 30000));
        QFile comm(QStringLiteral("/proc/%1/comm").arg(runner.processId()));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        EXPECT_EQ(comm.readAll().trimmed(), "QuvDeskRun");

        kill(pid_t(runner.processId()), stop);
        ASSERT_TRUE(runner.waitForFinished(15000));
        EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(runner.exitCode(), 0);
        EXPECT_EQ(SaverTimeout(), 300);
        EXPECT_TRUE(runner.readAllStandardError().contains("QuvDeskRun ends on SIG"));
    }
}

// As root the engine does not start with its sandbox: the program names the fix on standard error and in a box.
TEST_F(RunnerTest, RootWithoutTheSandboxVariableIsToldTheFixAndEndsWithZero)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root is refused the engine's sandbox";
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    runner.setProcessEnvironment(env);
    const QString program = programDir.filePath(QStringLiteral("QuvDeskRun"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUVDESKRUN_PATH), program));
    runner.start(program, {});
    ASSERT_TRUE(runner.waitForStarted(10000));
    AnswerErrorBoxUntilEnd(runner);
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
    EXPECT_TRUE(runner.readAllStandardError().contains("QTWEBENGINE_DISABLE_SANDBOX=1"));
    EXPECT_EQ(PageRequests(), 0);
}

TEST_F(RunnerTest, MissingEngineEndsWithZeroBeforeAnyWindow)
{
    WriteDataFile({{QStringLiteral("演示项目"), QStringLiteral("密码1")}});
    QProcess runner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QTWEBENGINEPROCESS_PATH"), QStringLiteral("/nonexistent/QtWebEngineProcess"));
    runner.setProcessEnvironment(env);
    runner.start(QStringLiteral(QUVDESKRUN_PATH), {});
    ASSERT_TRUE(runner.waitForFinished(30000));
    EXPECT_EQ(runner.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runner.exitCode(), 0);
    EXPECT_EQ(PageRequests(), 0);
}

} // namespace
