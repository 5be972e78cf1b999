#include "RunnerHarness.h"

#include "FreePort.h"
#include "items/ConfigFlags.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

TStandInService::TStandInService() : m_httpPort(FreeLocalPort()), m_httpsPort(FreeLocalPort()) {}

TStandInService::~TStandInService() = default;

bool TStandInService::Start()
{
    m_process = std::make_unique<FakeCloudProcess>(
        QStringLiteral(FAKECLOUD_ACCOUNTS), QStringList{QStringLiteral("--http-port"), QString::number(m_httpPort),
                                                        QStringLiteral("--https-port"), QString::number(m_httpsPort)});
    if (m_process->Started())
        return true;
    std::fprintf(stderr, "the stand-in service did not start: %s\n", qPrintable(m_process->ErrorOutput()));
    m_process.reset();
    return false;
}

bool TStandInService::Stop()
{
    const bool clean = !m_process || m_process->Terminate(10000);
    m_process.reset();
    return clean;
}

QString TStandInService::HttpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

bool WriteRunnerFolder(const QString &folder, const QString &server, const QByteArray &config)
{
    TpcMgr writer(folder);
    auto item = std::make_unique<TpcItem>();
    item->Name = QStringLiteral("看板 演示项目");
    item->RegName = QStringLiteral("演示项目");
    item->RegPass = QStringLiteral("密码1");
    item->Type = ItemTypeLumiface;
    item->AutoKeepLog = true;
    item->CustGUIServer = server;
    writer.Add(std::move(item));
    QFile file(QDir(folder).filePath(ConfigFileName));
    return writer.Save(writer.DefaultDataPath(), ObjArAuto) && file.open(QIODevice::WriteOnly) &&
           file.write(config) == config.size();
}

TRunnerInProcess::TRunnerInProcess(const QString &folder) : mgr(folder), window(&mgr), startup(mgr, window)
{
    QObject::connect(&addresses, &TNetChangeNotifier::AddressesChanged, &window, &TfrmChrom::NetworkChanged);
    addresses.Start();
    window.show();
}

TSupervisorState TRunnerInProcess::State() const
{
    return Supervisor() ? Supervisor()->Status().State : TSupervisorState::Starting;
}

bool TRunnerInProcess::PageFitted() const
{
    return State() == TSupervisorState::Shown && window.Scaler().GuiInfo().GuiMode >= 0 && window.Browser() &&
           window.Browser()->url().path() == QStringLiteral("/Gui");
}

double TRunnerInProcess::WaitPageBack(const QElapsedTimer &since, const std::function<void()> &watch, int timeoutMs)
{
    const quint32 loads = Supervisor() ? Supervisor()->Status().Loads : 0;
    const bool back = WaitFor(
        [&] {
            if (watch)
                watch();
            return PageFitted() && Supervisor()->Status().Loads > loads;
        },
        timeoutMs);
    return back ? since.nsecsElapsed() / 1e9 : -1;
}
