#include "RunnerStartup.h"

#include "browser/Application.h"
#include "common/DebugPrint.h"
#include "DisplayClaim.h"
#include "fleet/FleetWindowPanel.h"
#include "kiosk/DisplayPower.h"
#include "kiosk/KioskPanel.h"
#include "common/MessageDialogs.h"
#include "common/NetChangeNotifier.h"
#include "common/TerminationSignals.h"
#include "browser/WindowSupervision.h"

#include <QApplication>

#include <cstring>

QString NoItemText(const TpcMgr &mgr)
{
    if (mgr.LastError == QLatin1String(NoSuchFileReason))
        return QStringLiteral("找不到配置文件 QuvDesk.dat");
    if (!mgr.LastError.isEmpty())
        return QStringLiteral("无法读取配置文件 QuvDesk.dat\n原因：") + mgr.LastError;
    return QStringLiteral("配置文件 QuvDesk.dat 中没有项目");
}

TRunnerStartup::TRunnerStartup(TpcMgr &mgr, TfrmChrom &window) : m_mgr(mgr), m_window(window)
{
    // Queued, so the window is on screen while the start-up runs; once, at the first show: restoring a minimised
    // window shows it again without starting anew.
    connect(&window, &TfrmChrom::FormShown, this, &TRunnerStartup::FormShow,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

TRunnerStartup::~TRunnerStartup() = default;

void TRunnerStartup::LoadOnce()
{
    if (!m_loaded) {
        m_loaded = true;
        m_mgr.Load(m_mgr.DefaultDataPath());
        if (DataLoaded)
            DataLoaded();
    }
}

void TRunnerStartup::PrepareWindow()
{
    LoadOnce();
    // Full screen before the first show, so the window manager takes it as a kiosk from its first frame.
    const TpcItem *item = m_mgr.Item(0);
    if (item && item->AutoFullScreen && !m_window.IsFullScreen())
        m_window.ToggleFullScreen();
    // The login runs off this thread, so it goes out now, while the browser engine starts here.
    if (item)
        StartSupervisor();
}

void TRunnerStartup::FormShow()
{
    LoadOnce();
    if (m_mgr.Count() == 0) {
        ShowError(NoItemText(m_mgr), &m_window);
        m_window.close();
        return;
    }
    StartSupervisor();
}

void TRunnerStartup::StartSupervisor()
{
    if (m_supervisor)
        return;
    m_supervisor = std::make_unique<TPageSupervisor>(m_window, m_mgr.Logins, SupervisorOptionsFromConfig(m_mgr.Config));
    SuperviseWindow(m_window, *m_supervisor);
    emit SupervisorStarted(m_supervisor.get());
    m_supervisor->Start(*m_mgr.Item(0));
}

int RunRunner(const QString &programDir, const TwhOptions &httpOptions)
{
    return RunShowingErrors([&] {
        TDisplayClaim claim;
        if (QString why; !claim.Take(&why)) {
            LogWarning(LogGeneral(), QStringLiteral("QuvDeskRun ends: ") + why);
            return ExitCodeDisplayTaken;
        }
        // A stop ends as a closed window does: the objects below put back the screen saver and say "offline".
        TTerminationSignals stop([](int signal) {
            LogInfo(LogGeneral(), QStringLiteral("QuvDeskRun ends on SIG") + QString::fromLatin1(sigabbrev_np(signal)));
            QCoreApplication::exit(0); // leaves open boxes' loops too
        });
        TpcMgr mgr(programDir, httpOptions);
        TfrmChrom window(&mgr);
        TNetChangeNotifier addresses(NetChangeDelayMs);
        QObject::connect(&addresses, &TNetChangeNotifier::AddressesChanged, &window, &TfrmChrom::NetworkChanged);
        addresses.Start();
        TRunnerStartup startup(mgr, window);
        TKioskPanel kiosk(mgr, window);
        TRunnerFleet fleet(mgr, window);
        startup.DataLoaded = [&kiosk, &fleet] {
            kiosk.Start();
            TDisplayPower *display = kiosk.DisplayPower();
            fleet.Panel().SetDisplay([display] { return display->StateText(); },
                                     [display](const QString &mode) { return display->Command(mode); });
            QObject::connect(display, &TDisplayPower::Changed, &fleet.Panel(), &TFleetPanel::StatusChanged);
            fleet.Start();
        };
        QObject::connect(&startup, &TRunnerStartup::SupervisorStarted, &fleet.Panel(),
                         [&fleet](TPageSupervisor *supervisor) { fleet.Supervise(*supervisor); });
        startup.PrepareWindow();
        window.show();
        return QApplication::exec(); // 0 however the window was closed or a stop came; the page's hang ends it with its
                                     // own code
    });
}
