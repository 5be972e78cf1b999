// The hall page in the browser engine, served by a real broker from its WebSocket listener (http_dir) and speaking
// MQTT over that WebSocket, beside panels whose links run in this process.
#include "FleetTestSupport.h"
#include "MosquittoBroker.h"
#include "fleet/FleetLink.h"

#include <QBuffer>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// What a hostile client of the broker can put into a status: markup that would run if it were ever read as HTML.
const QString Injected =
    QStringLiteral("<img src=x onerror=\"document.title='owned'\"><b>无法连接服务器（#12029）</b>");

// Each test gets its own broker, a watcher on the whole quvdesk topic tree and a browser view.
// AddPanel starts panels in this process, Open loads the page, and the remaining helpers read or
// operate the page through scripts, so a test sees what a person at the page would see.
class HallPageTest : public ::testing::Test {
  protected:
    // A skip or a failed ASSERT in SetUp keeps the test body from running. The broker's problem is
    // looked at before the watcher, which could not connect to a broker that did not start.
    void SetUp() override
    {
        if (qEnvironmentVariableIsSet("QUV_NO_NETNS"))
            GTEST_SKIP() << "Debian 12's Mosquitto binds its WebSocket listener to every address: this test runs only "
                            "in a private network namespace ("
                         << qgetenv("QUV_NO_NETNS").constData() << ")";
        if (!broker.Problem().isEmpty())
            GTEST_SKIP() << broker.Problem().toStdString();
        // AddPanel waits on this watcher for a panel's first status, so it has to be connected
        // before a panel is added.
        ASSERT_TRUE(watcher.WaitConnected());
        view.resize(1000, 700);
        view.show();
    }

    // A panel whose link runs here, in those groups, optionally one that takes signed commands only.
    FakePanel &AddPanel(const QString &id, const QString &state, const QStringList &groups = {},
                        bool signedOnly = false)
    {
        // Held by pointer because the link and the caller both keep a reference to the panel: the
        // object stays at its address when the vector grows.
        auto panel = std::make_unique<FakePanel>();
        // The status is filled in before the link starts, so the first one published already
        // carries the wanted state.
        panel->Now = ShownStatus();
        panel->Now.State = state;
        TFleetSettings settings;
        settings.Mqtt.Broker = *ParseBrokerUrl(broker.Url(), nullptr);
        settings.PanelId = id;
        settings.TopicRoot = QStringLiteral("quvdesk");
        settings.Groups = groups;
        // A key file that cannot be read takes no command at all; the status says signed commands only all the same.
        settings.CommandKeyFile = signedOnly ? QStringLiteral("/nonexistent/admins.pub") : QString();
        auto link = std::make_unique<TFleetLink>(settings, *panel);
        // Once the watcher has received the status it has passed through the broker, so a page
        // opened after AddPanel can count on it. These are EXPECTs because a fatal ASSERT needs a
        // function that returns void.
        EXPECT_TRUE(link->Start());
        EXPECT_FALSE(watcher.Next(link->Topics().Status()).isEmpty());
        links.push_back(std::move(link));
        panels.push_back(std::move(panel));
        return *panels.back();
    }

    // The page learns the broker's WebSocket address from its own query string. Until the document
    // has loaded, the selector finds nothing and the wait goes on, for up to 20 s; on failure the
    // page's own connection text is printed.
    void Open()
    {
        view.load(QUrl(broker.HttpUrl() + QStringLiteral("/index.html?broker=") + broker.WebSocketUrl() +
                       QStringLiteral("/mqtt")));
        ASSERT_TRUE(WaitFor([&] { return Eval("document.querySelector('.connection.up') !== null") == true; }, 20000))
            << "the page did not connect: "
            << Eval("document.getElementById('connection').textContent").toString().toStdString();
    }

    // The value of a script in the page, once it has answered (undefined after 10 s).
    QVariant Eval(const QString &script)
    {
        bool done = false;
        QVariant result;
        // runJavaScript returns at once and delivers the value later through the callback, so the
        // wait below is what turns it into a plain function call.
        view.page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        WaitFor([&] { return done; });
        return result;
    }

    QString Tile(const QString &panel, const QString &selector, const QString &property = QStringLiteral("textContent"))
    {
        return Eval(QStringLiteral("(() => { const e = document.querySelector('.tile[data-panel=\"%1\"] %2'); "
                                   "return e ? String(e.%3) : '<none>'; })()")
                        .arg(panel, selector, property))
            .toString();
    }

    // Polls until the whole text is equal, not just part of it; false when the time runs out. Use
    // it for whatever arrives through the broker, and Tile alone for what came with it.
    bool WaitTile(const QString &panel, const QString &selector, const QString &expected,
                  const QString &property = QStringLiteral("textContent"))
    {
        return WaitFor([&] { return Tile(panel, selector, property) == expected; });
    }

    // Sets a select of the page as a person would.
    void Choose(const QString &select, const QString &value)
    {
        // Setting value from a script fires no change event, so the event is dispatched by hand.
        // The outer braces give s a scope of its own; without them a second call would declare the
        // same const again in the page.
        Eval(QStringLiteral("{ const s = document.getElementById('%1'); s.value = '%2'; "
                            "s.dispatchEvent(new Event('change')); }")
                 .arg(select, value));
    }

    // The selector lands inside a single-quoted script string, so attribute values in it must use
    // double quotes.
    void Click(const QString &selector) { Eval(QStringLiteral("document.querySelector('%1').click()").arg(selector)); }

    // Declared first because the watcher's initializer asks the broker for its address; members
    // are built in this order and destroyed in reverse.
    MosquittoBroker broker{{.HttpDir = QStringLiteral(QUV_HALL_DIR)}};
    TopicWatcher watcher{broker.Url(), {QStringLiteral("quvdesk/#")}};
    // Declared before the links so that it is destroyed after them: each link was given a
    // reference to its panel.
    std::vector<std::unique_ptr<FakePanel>> panels;
    std::vector<std::unique_ptr<TFleetLink>> links;
    QWebEngineView view;
};

// Two panels run live and a third exists only as retained messages. The first half checks what the
// page shows on opening, the second half how it follows a change, the filter and the sort order.
TEST_F(HallPageTest, ATilePerPanelShowsItsStateAsAColourAndItsTextsAsText)
{
    AddPanel(QStringLiteral("hall1-01"), QStringLiteral("shown"), {QStringLiteral("line1")});
    FakePanel &waiting = AddPanel(QStringLiteral("hall1-02"), QStringLiteral("waiting"));
    // Both texts are set before Change(), so they are in place when the link is told of the
    // change.
    waiting.Now.Error = Injected;
    waiting.Now.ItemName = Injected;
    waiting.Change();
    // A panel that went away: its last status stays retained, its online is "0".
    TPanelStatus last = ShownStatus();
    // Both are published retained, because the page subscribes later and the broker hands retained
    // messages to new subscribers. The tile must read "offline" whatever state the status carries:
    // online "0" outweighs it.
    watcher.Publish(QStringLiteral("quvdesk/hall1-03/status"), StatusJson(last), true);
    watcher.Publish(QStringLiteral("quvdesk/hall1-03/online"), "0", true);
    Open();

    const struct {
        const char *panel;
        const char *state;
        const char *colour; // the tile's left border
    } table[] = {
        {"hall1-01", "shown", "rgb(46, 157, 79)"},
        {"hall1-02", "waiting", "rgb(208, 138, 0)"},
        {"hall1-03", "offline", "rgb(138, 143, 152)"},
    };
    for (const auto &row : table) {
        const QString panel = QString::fromLatin1(row.panel);
        // Waiting for the state text first means the colour is read from a tile that already shows
        // that state. The computed style comes as "rgb(r, g, b)" however the style sheet writes
        // the colour.
        ASSERT_TRUE(WaitTile(panel, QStringLiteral(".state"), QLatin1String(row.state)))
            << row.panel << ": " << Tile(panel, QStringLiteral(".state")).toStdString();
        EXPECT_EQ(Eval(QStringLiteral("getComputedStyle(document.querySelector('.tile[data-panel=\"%1\"]'))"
                                      ".borderLeftColor")
                           .arg(panel))
                      .toString(),
                  QLatin1String(row.colour))
            << row.panel;
    }
    // The item line is the item's name followed by its type in parentheses; the injected name
    // further down gets the same ending.
    EXPECT_EQ(Tile(QStringLiteral("hall1-01"), QStringLiteral(".item")), QStringLiteral("二号车间 (Lumiface)"));
    EXPECT_TRUE(Tile(QStringLiteral("hall1-01"), QStringLiteral(".since")).contains(QStringLiteral("since ")));
    EXPECT_EQ(Tile(QStringLiteral("hall1-01"), QStringLiteral(".groups")), QStringLiteral("groups: line1"));
    // The broker client's markup stands as text: no element made of it, nothing of it run.
    EXPECT_EQ(Tile(QStringLiteral("hall1-02"), QStringLiteral(".error")), Injected);
    EXPECT_EQ(Tile(QStringLiteral("hall1-02"), QStringLiteral(".item")), Injected + QStringLiteral(" (Lumiface)"));
    // Injected holds one b and one img, so either would be counted had it become an element. The
    // page's own thumbnail image is left out of the count.
    EXPECT_EQ(Eval(QStringLiteral("document.querySelectorAll('.tile b, .tile img:not(.thumbnail)').length")).toInt(),
              0);
    // The image's onerror handler would have set this title.
    EXPECT_NE(Eval(QStringLiteral("document.title")).toString(), QStringLiteral("owned"));

    // Live: a change of state recolours the tile; the filter and the sort order follow.
    waiting.Now.State = QStringLiteral("recovering");
    waiting.Change();
    // The empty selector addresses the tile itself. The whole className is compared, so the class
    // of the former state must be gone too.
    EXPECT_TRUE(WaitTile(QStringLiteral("hall1-02"), QString(), QStringLiteral("tile state-recovering"),
                         QStringLiteral("className")));
    Choose(QStringLiteral("filter-state"), QStringLiteral("offline"));
    // dispatchEvent runs the page's handler before it returns, so the tiles can be read right
    // after Choose without waiting. The script joins the panel ids in document order.
    EXPECT_EQ(Eval(QStringLiteral("[...document.querySelectorAll('#tiles .tile')].map(t => t.dataset.panel).join()"))
                  .toString(),
              QStringLiteral("hall1-03"));
    Choose(QStringLiteral("filter-state"), QString());
    Choose(QStringLiteral("sort"), QStringLiteral("state"));
    // The states are now recovering, offline and shown for 02, 03 and 01. In alphabetical order
    // offline would come first, giving 03, 02, 01; the expected order puts recovering ahead, so it
    // is a ranking and not a sort by name.
    EXPECT_EQ(Eval(QStringLiteral("[...document.querySelectorAll('#tiles .tile')].map(t => t.dataset.panel).join()"))
                  .toString(),
              QStringLiteral("hall1-02,hall1-03,hall1-01"));
}

// Follows a command the whole way round: a button publishes it, the watcher sees it on the topic,
// the link passes it to the FakePanel, which records it in Calls, and the reply appears in the
// tile.
TEST_F(HallPageTest, ButtonsSendCommandsToAPanelOrAGroupAndShowTheReplies)
{
    FakePanel &panel = AddPanel(QStringLiteral("hall1-01"), QStringLiteral("shown"), {QStringLiteral("line1")});
    // The width of 320 is what the thumbnail is checked against further down.
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0, 120, 200));
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    picture.save(&png, "PNG");
    panel.Png = png.data();
    Open();
    ASSERT_TRUE(WaitTile(QStringLiteral("hall1-01"), QStringLiteral(".state"), QStringLiteral("shown")));

    const QString tile = QStringLiteral(".tile[data-panel=\"hall1-01\"]");
    Click(tile + QStringLiteral(" button[data-cmd=reload]"));
    // The message is taken from the broker, so this checks what the page sent, apart from what the
    // panel made of it.
    const QJsonObject command = QJsonDocument::fromJson(watcher.Next(QStringLiteral("quvdesk/hall1-01/cmd"))).object();
    EXPECT_EQ(command.value(QStringLiteral("cmd")).toString(), QStringLiteral("reload"));
    EXPECT_TRUE(command.value(QStringLiteral("id")).toString().startsWith(QStringLiteral("hall-")));
    // Comparing the whole list also shows that the command was carried out once and that nothing
    // else was.
    EXPECT_TRUE(WaitFor([&] { return panel.Calls == QStringList{QStringLiteral("reload")}; })) << "not carried out";
    EXPECT_TRUE(
        WaitTile(QStringLiteral("hall1-01"), QStringLiteral(".reply"), QStringLiteral("reload (hall1-01): ok")));

    // A refusal comes back with the panel's reason, as text.
    panel.Answer = Injected;
    // The message button sends the text of the input in the same tile, so the input is filled
    // first.
    Eval(QStringLiteral("document.querySelector('%1 input.message').value = '换班'").arg(tile));
    Click(tile + QStringLiteral(" button[data-cmd=message]"));
    EXPECT_TRUE(WaitTile(QStringLiteral("hall1-01"), QStringLiteral(".reply"),
                         QStringLiteral("message (hall1-01): ") + Injected));
    // Index 1 is the second call, after the reload. value() gives an empty string when there is no
    // such call, so the check fails instead of reading past the end.
    EXPECT_EQ(panel.Calls.value(1), QStringLiteral("message 换班"));
    // With no reason set the panel answers "ok" again, which the group command at the end expects.
    panel.Answer.clear();

    Click(tile + QStringLiteral(" button[data-cmd=screenshot]"));
    // naturalWidth is the size of the decoded picture, not of its box on the page, so 320 shows
    // that the panel's PNG arrived and could be read.
    EXPECT_TRUE(WaitFor([&] {
        return Tile(QStringLiteral("hall1-01"), QStringLiteral(".thumbnail"), QStringLiteral("naturalWidth")) ==
               QStringLiteral("320");
    })) << "no thumbnail";

    // The group bar commands the group chosen in the filter.
    ASSERT_TRUE(WaitFor(
        [&] { return Eval(QStringLiteral("document.getElementById('filter-group').options.length")).toInt() == 2; }));
    // A select cannot take a value it has no option for, hence the wait above until the panel's
    // group has joined the list.
    Choose(QStringLiteral("filter-group"), QStringLiteral("line1"));
    Click(QStringLiteral("#group-bar button[data-cmd=relogin]"));
    // A group command is one message on the group's topic, not one for each panel.
    EXPECT_EQ(QJsonDocument::fromJson(watcher.Next(QStringLiteral("quvdesk/group/line1/cmd")))
                  .object()
                  .value(QStringLiteral("cmd"))
                  .toString(),
              QStringLiteral("relogin"));
    // The reply names the group as its target and shows the command under its label, re-login, not
    // under the relogin that was sent.
    EXPECT_TRUE(
        WaitTile(QStringLiteral("hall1-01"), QStringLiteral(".reply"), QStringLiteral("re-login (group line1): ok")));
}

// One ordinary and one signed-only panel, in different groups, so that the group bar can be
// checked with and without the signed one.
TEST_F(HallPageTest, APanelThatTakesSignedCommandsOnlyIsReadOnlyAndSaysSo)
{
    AddPanel(QStringLiteral("hall1-01"), QStringLiteral("shown"), {QStringLiteral("line1")});
    AddPanel(QStringLiteral("hall1-02"), QStringLiteral("shown"), {QStringLiteral("line2")}, true);
    Open();
    ASSERT_TRUE(WaitTile(QStringLiteral("hall1-02"), QStringLiteral(".state"), QStringLiteral("shown")));
    EXPECT_TRUE(Tile(QStringLiteral("hall1-02"), QStringLiteral(".note")).contains(QStringLiteral("signed commands")));
    EXPECT_EQ(Tile(QStringLiteral("hall1-02"), QStringLiteral("button[data-cmd=reload]"), QStringLiteral("disabled")),
              QStringLiteral("true"));
    EXPECT_EQ(Tile(QStringLiteral("hall1-01"), QStringLiteral("button[data-cmd=reload]"), QStringLiteral("disabled")),
              QStringLiteral("false"));
    // Every panel includes the signed one: the bar is read-only; for line1 alone it is not.
    const auto barDisabled = [&] {
        return Eval(QStringLiteral("document.querySelector('#group-bar button[data-cmd=reload]').disabled")).toBool();
    };
    EXPECT_TRUE(barDisabled());
    EXPECT_TRUE(Eval(QStringLiteral("document.getElementById('group-note').textContent"))
                    .toString()
                    .contains(QStringLiteral("signed commands")));
    // line1 holds hall1-01 alone, which takes unsigned commands, so the bar becomes usable again.
    Choose(QStringLiteral("filter-group"), QStringLiteral("line1"));
    EXPECT_FALSE(barDisabled());
}

// A broker that takes no anonymous client: the page asks for the login and connects with it.
class HallLoginTest : public ::testing::Test {
  protected:
    // The test types this same name and password into the page's form. No watcher or panel is
    // needed, since only the page's own connection is checked.
    MosquittoBroker broker{{.User = QStringLiteral("admin"),
                            .Password = QStringLiteral("Hall-Admin-1"),
                            .HttpDir = QStringLiteral(QUV_HALL_DIR)}};
    QWebEngineView view;
};

// The page first connects without a login, is refused and shows its form; the script fills the
// form in and submits it, and the connection must then come up.
TEST_F(HallLoginTest, TheBrokersRefusalAsksForTheLoginWhichThenConnects)
{
    if (qEnvironmentVariableIsSet("QUV_NO_NETNS"))
        GTEST_SKIP() << "the WebSocket listener binds every address: private network namespaces only";
    if (!broker.Problem().isEmpty())
        GTEST_SKIP() << broker.Problem().toStdString();
    view.show();
    view.load(QUrl(broker.HttpUrl() + QStringLiteral("/index.html?broker=") + broker.WebSocketUrl() +
                   QStringLiteral("/mqtt")));
    // Does the same as Eval of HallPageTest, which this fixture does not derive from.
    const auto eval = [&](const QString &script) {
        bool done = false;
        QVariant result;
        view.page()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            done = true;
        });
        WaitFor([&] { return done; });
        return result;
    };
    const auto connection = [&] { return eval(QStringLiteral("document.getElementById('connection').className")); };
    ASSERT_TRUE(
        WaitFor([&] { return eval(QStringLiteral("document.getElementById('login').hidden")) == false; }, 20000))
        << "no login asked for; connection: " << connection().toString().toStdString();
    EXPECT_EQ(connection().toString(), QStringLiteral("connection down"));
    // requestSubmit fires the form's submit event as a press of its button would; submit() would
    // bypass the page's handler.
    eval(QStringLiteral("document.getElementById('user').value = 'admin'; "
                        "document.getElementById('password').value = 'Hall-Admin-1'; "
                        "document.getElementById('login').requestSubmit()"));
    EXPECT_TRUE(WaitFor([&] { return connection() == QStringLiteral("connection up"); }, 20000));
    // Read once the connection is up: by then the page must have emptied the field.
    EXPECT_EQ(eval(QStringLiteral("document.getElementById('password').value")).toString(), QString())
        << "the password stays in the form";
}

} // namespace
