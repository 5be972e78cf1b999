#include "CurlClient.h"
#include "PageTestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>

#include <vector>

namespace {

// A page server on 127.0.0.1 that takes connections and answers nothing, until it is told to answer 404.
class SilentServer {
  public:
    SilentServer()
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                m_held.push_back(socket);
                if (m_answers)
                    Answer(*socket);
            }
        });
        m_listening = m_server.listen(QHostAddress::LocalHost);
    }

    bool Listening() const { return m_listening; }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    int Connections() const { return int(m_held.size()); }
    // From now on every request, also one already waiting, gets a 404.
    void StartAnswering()
    {
        m_answers = true;
        for (QTcpSocket *socket : m_held)
            Answer(*socket);
    }

  private:
    static void Answer(QTcpSocket &socket)
    {
        socket.write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        socket.disconnectFromHost();
    }

    QTcpServer m_server;
    std::vector<QTcpSocket *> m_held; // owned by the server
    bool m_listening = false;
    bool m_answers = false;
};

class PageLoadTimeoutTest : public PageTestBase {
  protected:
    CurlClient client;
};

// A page server that takes the connection and never answers leaves no empty window for good: the load fails after
// LoadTimeoutMs, the status page says so, and the page comes back through a new login once the server answers.
TEST_F(PageLoadTimeoutTest, APageThatNeverLoadsShowsTheStatusPageAndComesBackWhenTheServerAnswers)
{
    SilentServer silent;
    ASSERT_TRUE(silent.Listening());
    auto item = LoggedIn(QStringLiteral("fit"));
    TpcSession session = item->Session();
    session.PageServer = silent.Base(); // the session's page lives on the server that keeps silent
    item->SetSession(session);

    TSupervisorOptions options;
    options.LoadTimeoutMs = 1500;
    options.BackoffFirstMs = 300;
    Show(*item, 1024, 768, std::move(options));
    ASSERT_TRUE(WaitFor([&] { return silent.Connections() >= 1; }));
    EXPECT_EQ(supervisor->Status().State, TSupervisorState::Starting);
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Waiting; }, 10000));
    EXPECT_EQ(supervisor->Status().ErrorText, QStringLiteral("页面加载超时"));
    QString text;
    ASSERT_TRUE(WaitFor([&] {
        window->Browser()->page()->toPlainText([&](const QString &plain) { text = plain; });
        return text.contains(QStringLiteral("页面加载超时"));
    })) << text.toStdString();
    EXPECT_EQ(cloud->Requests(client, "/Gui"), 0);

    // The server answers again: the check of it succeeds, a login brings a page of the service, which loads.
    silent.StartAnswering();
    ASSERT_TRUE(WaitFor([&] { return supervisor->Status().State == TSupervisorState::Shown; }, 20000));
    EXPECT_EQ(cloud->Requests(client, "/Gui"), 1);
    EXPECT_EQ(window->Browser()->url().toString(), item->PageURL());
    EXPECT_FALSE(item->PageURL().startsWith(silent.Base()));
}

} // namespace
