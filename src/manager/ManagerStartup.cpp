#include "ManagerStartup.h"

#include "DeskMgrWindow.h"
#include "browser/Application.h"
#include "browser/BrowserWindow.h"
#include "browser/WindowSupervision.h"
#include "common/NetChangeNotifier.h"
#include "items/ItemManager.h"
#include "kiosk/FullScreenPopups.h"
#include "kiosk/KioskMenu.h"
#include "supervisor/PageSupervisor.h"

#include <QApplication>

int RunManager(const QString &programDir, const TwhOptions &httpOptions)
{
    // The menu entry's name: Wayland's app_id, so that a shell puts the window under its entry (X11 matches the
    // entry's StartupWMClass with the window's instance name, the program's).
    QGuiApplication::setDesktopFileName(QStringLiteral("quvdesk-manager"));
    return RunShowingErrors([&] {
        TpcMgr mgr(programDir, httpOptions);
        // Closing the browser window only hides it: its page, hotkey and notifier stay for the next item.
        TfrmChrom chrom(&mgr);
        // No lockdown here, but a full-screen window is a kiosk all the same: its menu and its page's windows.
        new TKioskMenu(chrom, mgr.Config);
        chrom.PageHost().SetPopupPolicy(new TFullScreenPopups(chrom, mgr.Config));
        TNetChangeNotifier addresses(NetChangeDelayMs);
        QObject::connect(&addresses, &TNetChangeNotifier::AddressesChanged, &chrom, &TfrmChrom::NetworkChanged);
        addresses.Start();
        // The item run here is kept on screen as in the runner, but a hung page never ends the manager.
        TSupervisorOptions supervision;
        supervision.EndsProgram = false;
        TPageSupervisor supervisor(chrom, mgr.Logins, supervision);
        SuperviseWindow(chrom, supervisor);
        TfrmDeskMgr mainWindow(mgr, supervisor); // the items it runs are shown through the supervisor
        // The main window ends the program, even while the browser window or pages' windows are open.
        QObject::connect(&mainWindow, &TfrmDeskMgr::Closed, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        mainWindow.show();
        return QApplication::exec();
    });
}
