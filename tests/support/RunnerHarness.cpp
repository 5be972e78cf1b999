/*
 * Provides a service that can vanish and return, and a runner inside the calling process to watch
 * meanwhile. The service's ports are drawn once, while every Start makes a new process on them.
 * The runner's state is read from its supervisor, and WaitPageBack turns the event loop until that
 * state shows a fresh load.
 */
#include "RunnerHarness.h"

#include "FreePort.h"

#include <QCoreApplication>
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
    // Without this, Running() would be true for a process that never came up.
    m_process.reset();
    return false;
}

bool TStandInService::Stop()
{
    const bool clean = !m_process || m_process->Terminate(10000);
    // Destroying the object also kills a service that outlasted the 10 s.
    m_process.reset();
    return clean;
}

QString TStandInService::HttpBase() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_httpPort);
}

TRunnerInProcess::TRunnerInProcess(const QString &folder) : mgr(folder), window(&mgr), startup(mgr, window)
{
    // Connected before the notifier starts, so that no change goes unheard.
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
    // Taken at the call, so the page still on screen does not count: from 3 loads, only a fourth
    // ends the wait.
    const quint32 loads = Supervisor() ? Supervisor()->Status().Loads : 0;
    const bool back = WaitFor(
        [&] {
            if (watch)
                watch();
            // A fitted page implies the state Shown, which State() reports only from an existing
            // supervisor, so the pointer can be used unchecked.
            return PageFitted() && Supervisor()->Status().Loads > loads;
        },
        timeoutMs);
    return back ? since.nsecsElapsed() / 1e9 : -1;
}
