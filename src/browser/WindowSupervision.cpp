/*
 * Connects the signals of the window and of its context commands to the supervisor's slots, so
 * that loads, failures, session expiry and heartbeats reach it without either class calling the
 * other here.
 */
#include "WindowSupervision.h"

#include "BrowserWindow.h"
#include "supervisor/PageSupervisor.h"

// Call this once for each pair: a second call would deliver each event twice. Qt drops the
// connections when either object is destroyed.
void SuperviseWindow(TfrmChrom &window, TPageSupervisor &supervisor)
{
    QObject::connect(&window, &TfrmChrom::ItemPageLoaded, &supervisor, &TPageSupervisor::PageLoaded);
    QObject::connect(&window, &TfrmChrom::ItemPageFailed, &supervisor, &TPageSupervisor::PageLoadFailed);
    QObject::connect(&window, &TfrmChrom::SessionExpired, &supervisor, &TPageSupervisor::SessionExpired);
    QObject::connect(&window, &TfrmChrom::RendererEnded, &supervisor, &TPageSupervisor::RendererEnded);
    QObject::connect(&window, &TfrmChrom::HeartbeatAnswered, &supervisor, &TPageSupervisor::Heartbeat);
    QObject::connect(&window, &TfrmChrom::AddressesChanged, &supervisor, &TPageSupervisor::NetworkChanged);
    QObject::connect(&window.Commands(), &TContextCommands::ForceReloadRequested, &supervisor,
                     &TPageSupervisor::Reload);
    QObject::connect(&window, &TfrmChrom::PageDialogChanged, &supervisor, &TPageSupervisor::PageDialogChanged);
}
