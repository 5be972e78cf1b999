#include "FleetWindowPanel.h"

#include "FleetNotice.h"
#include "RemoteConfig.h"
#include "browser/BrowserWindow.h"
#include "common/DebugPrint.h"
#include "fleet/FleetLink.h"
#include "fleet/FleetSettings.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "supervisor/PageSupervisor.h"

#include <QApplication>
#include <QBuffer>
#include <QThreadPool>
#include <QWebEngineView>

#include <cmath>
#include <utility>

TFleetWindowPanel::TFleetWindowPanel(TpcMgr &mgr, TfrmChrom &window)
    : m_mgr(mgr), m_window(window), m_notice(new TFleetNotice(&window)), m_remote(new TRemoteConfig(mgr, this))
{
    const auto watchPage = [this] {
        connect(m_window.Browser(), &QWebEngineView::urlChanged, this, &TFleetPanel::StatusChanged);
    };
    if (m_window.Browser())
        watchPage();
    else
        connect(&m_window, &TfrmChrom::BrowserCreated, this, watchPage);
}

void TFleetWindowPanel::SetSupervisor(TPageSupervisor *supervisor)
{
    m_supervisor = supervisor;
    m_remote->SetSupervisor(supervisor);
    connect(supervisor, &TPageSupervisor::StatusChanged, this, &TFleetPanel::StatusChanged);
    emit StatusChanged();
}

TPanelStatus TFleetWindowPanel::Status() const
{
    TPanelStatus status; // "starting" until the supervisor reports
    if (m_supervisor) {
        const TSupervisorStatus &supervised = m_supervisor->Status();
        status.State = StateName(supervised.State);
        // The supervisor's reason for a recovery (a re-login, a hang) is no error; only a wait has one.
        if (supervised.State == TSupervisorState::Waiting)
            status.Error = supervised.ErrorText;
        status.Since = supervised.Since;
        status.Loads = int(supervised.Loads);
        status.Relogins = int(supervised.Relogins);
        status.Recoveries = int(supervised.Recoveries);
        if (const TpcItem *item = m_supervisor->Item()) {
            status.ItemName = item->Name;
            status.ItemType = TypeText(*item);
            if (m_window.Browser())
                status.Page = PageWithoutSession(m_window.Browser()->url().toString(), item->SessionID());
        }
    }
    if (m_window.Browser())
        status.ZoomPercent = qRound(m_window.Browser()->zoomFactor() * 100);
    status.Display = m_displayState ? m_displayState() : QStringLiteral("on");
    status.SealKey = m_remote->SealKey();
    return status;
}

QString TFleetWindowPanel::BusyReason() const
{
    // A command under an open dialog would act behind the operator's back; the dialog's answer comes first. A box
    // of the page is the page's: a command that replaces the page closes it, as a recovery does.
    if (const QWidget *dialog = QApplication::activeModalWidget(); dialog && !m_window.PageDialogOpen())
        return QStringLiteral("a dialog is open on the panel (%1)").arg(dialog->windowTitle());
    if (QApplication::activePopupWidget())
        return QStringLiteral("a menu is open on the panel");
    return QString();
}

QString TFleetWindowPanel::Reload()
{
    if (!m_supervisor)
        return QStringLiteral("the panel is still starting");
    m_supervisor->Reload();
    return QString();
}

void TFleetWindowPanel::Relogin(TCommandDone done)
{
    if (!m_supervisor)
        return done(QStringLiteral("the panel is still starting"));
    // The outcome is the supervisor's next settled state: the new page shown, or a wait with the reason.
    m_supervisor->Relogin(std::move(done));
}

void TFleetWindowPanel::RunItem(int position, TCommandDone done)
{
    TpcItem *item = m_mgr.Item(position);
    if (!item)
        return done(QStringLiteral("no item at position %1 (the data file holds %2)").arg(position).arg(m_mgr.Count()));
    if (!m_supervisor)
        return done(QStringLiteral("the panel is still starting"));
    // The manager keeps its items alive while the program runs, so the supervisor may hold on to it.
    m_supervisor->Show(*item, std::move(done));
}

QString TFleetWindowPanel::ShowMessage(const QString &text)
{
    m_notice->ShowText(text);
    return QString();
}

QString TFleetWindowPanel::Zoom(double percent)
{
    if (!m_window.Browser())
        return QStringLiteral("the browser is not ready");
    m_window.SetZoomLevel(std::log(percent / 100) / std::log(1.2));
    emit StatusChanged();
    return QString();
}

QString TFleetWindowPanel::Display(const QString &mode)
{
    if (!m_displayCommand)
        return QStringLiteral("the panel is still starting");
    return m_displayCommand(mode);
}

void TFleetWindowPanel::Screenshot(TScreenshotDone done)
{
    // The grab must be made here; the encoding goes to the pool, which the application waits for at its end.
    QThreadPool::globalInstance()->start([image = m_window.grab().toImage(), self = QPointer(this), done] {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        const bool saved = image.save(&buffer, "PNG");
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done, png, saved] {
                if (self)
                    done(saved ? png : QByteArray(),
                         saved ? QString() : QStringLiteral("the window could not be saved as PNG"));
            },
            Qt::QueuedConnection);
    });
}

void TFleetWindowPanel::StartRemoteConfig()
{
    m_remote->Start();
}

void TFleetWindowPanel::Configure(const TFleetCommand &command, TReplyDone done)
{
    m_remote->Carry(command, done);
}

TRunnerFleet::TRunnerFleet(TpcMgr &mgr, TfrmChrom &window)
    : m_mgr(mgr), m_panel(std::make_unique<TFleetWindowPanel>(mgr, window))
{
}

TRunnerFleet::~TRunnerFleet() = default;

void TRunnerFleet::Start()
{
    QString error;
    const std::optional<TFleetSettings> settings = ReadFleetSettings(m_mgr.Config, &error);
    if (!settings) {
        if (!error.isEmpty())
            LogWarning(LogFleet(), QStringLiteral("Fleet link off: %1").arg(error));
        return;
    }
    m_panel->StartRemoteConfig();
    m_link = std::make_unique<TFleetLink>(*settings, *m_panel);
    if (!m_link->Start())
        LogWarning(LogFleet(), QStringLiteral("Fleet link off: %1").arg(m_link->Problem()));
}
