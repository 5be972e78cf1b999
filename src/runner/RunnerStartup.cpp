#include "RunnerStartup.h"

#include "DisplayClaim.h"
#include "FleetWindowPanel.h"
#include "browser/Application.h"
#include "browser/WindowSupervision.h"
#include "common/DebugPrint.h"
#include "common/MessageDialogs.h"
#include "common/NetChangeNotifier.h"
#include "common/TerminationSignals.h"
#include "items/DataFileWatcher.h"
#include "kiosk/DisplayPower.h"
#include "kiosk/KioskPanel.h"
#include "supervisor/StatusPage.h"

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
    m_itemRetry.setSingleShot(true);
    connect(&m_itemRetry, &QTimer::timeout, this, &TRunnerStartup::DataFileChanged);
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
        m_options = SupervisorOptionsFromConfig(m_mgr.Config);
        if (DataLoaded)
            DataLoaded();
    }
}

void TRunnerStartup::PrepareWindow()
{
    LoadOnce();
    // Full screen before the first show, so the window manager takes it as a kiosk from its first frame.
    const TpcItem *item = m_mgr.Item(0);
    // A locked kiosk without an item keeps the desktop covered while it waits for one.
    if ((item ? item->AutoFullScreen : KeepsRunning()) && !m_window.IsFullScreen())
        m_window.ToggleFullScreen();
    // The login runs off this thread, so it goes out now, while the browser engine starts here.
    if (item)
        StartSupervisor();
}

void TRunnerStartup::FormShow()
{
    LoadOnce();
    if (m_mgr.Count() == 0) {
        if (!KeepsRunning()) {
            ShowError(NoItemText(m_mgr), &m_window);
            m_window.close();
            return;
        }
        WatchDataFile();
        WaitForItems();
        ShowError(NoItemText(m_mgr), &m_window); // over the status page, until it is answered
        return;
    }
    StartSupervisor();
}

bool TRunnerStartup::KeepsRunning() const
{
    return !m_mgr.SysSetting.ExitPin.isEmpty() && !m_options.NoRetry;
}

void TRunnerStartup::WatchDataFile()
{
    if (m_fileWatch)
        return;
    m_fileWatch = std::make_unique<TDataFileWatcher>(m_mgr.DataPath);
    connect(m_fileWatch.get(), &TDataFileWatcher::Changed, this, &TRunnerStartup::DataFileChanged);
}

void TRunnerStartup::WaitForItems()
{
    const int retryMs = m_options.ChangeRetryMs;
    const QDateTime now = QDateTime::currentDateTime();
    LogWarning(LogGeneral(), QStringLiteral("Waiting for an item in the data file: ") + NoItemText(m_mgr));
    m_window.ShowStatusPage(RenderStatusPage({QStringLiteral("QuvDesk"), QStringLiteral("正在等待配置文件中的项目…"),
                                              NoItemText(m_mgr), now.addMSecs(retryMs), ++m_itemAttempts},
                                             now));
    m_itemRetry.start(retryMs);
}

void TRunnerStartup::DataFileChanged()
{
    const bool waitsForItems = !m_supervisor;
    if (!waitsForItems && !m_supervisor->WaitsForChange())
        return; // the page shown stays; the file is read at the next start
    m_mgr.Reload();
    m_options = SupervisorOptionsFromConfig(m_mgr.Config); // read again with the data file
    if (m_mgr.Count() == 0) {
        if (waitsForItems)
            WaitForItems();
        return;
    }
    LogInfo(LogData(), QStringLiteral("The data file changed; showing its default item"));
    if (waitsForItems) {
        m_itemRetry.stop();
        StartSupervisor(); // full screen as it waited: leaving it would ask for the exit PIN
    } else {
        m_supervisor->Show(*m_mgr.Item(0));
    }
}

void TRunnerStartup::StartSupervisor()
{
    if (m_supervisor)
        return;
    TSupervisorOptions options = m_options;
    options.KeepsRunning = KeepsRunning();
    if (options.KeepsRunning)
        WatchDataFile();
    m_supervisor = std::make_unique<TPageSupervisor>(m_window, m_mgr.Logins, std::move(options));
    SuperviseWindow(m_window, *m_supervisor);
    emit SupervisorStarted(m_supervisor.get());
    m_supervisor->Show(*m_mgr.Item(0));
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
