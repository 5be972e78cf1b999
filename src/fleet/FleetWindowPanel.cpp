#include "FleetWindowPanel.h"

#include "browser/BrowserWindow.h"
#include "common/DebugPrint.h"
#include "FleetLink.h"
#include "FleetNotice.h"
#include "FleetSettings.h"
#include "items/Item.h"
#include "items/ItemManager.h"
#include "supervisor/PageSupervisor.h"
#include "RunStateTracker.h"

#include <QApplication>
#include <QBuffer>
#include <QThreadPool>
#include <QWebEngineView>

#include <cmath>
#include <utility>

TFleetWindowPanel::TFleetWindowPanel(TpcMgr &mgr, TfrmChrom &window)
    : m_mgr(mgr), m_window(window), m_notice(new TFleetNotice(&window))
{
    const auto watchPage = [this] {
        connect(m_window.Browser(), &QWebEngineView::urlChanged, this, &TFleetPanel::StatusChanged);
    };
    if (m_window.Browser())
        watchPage();
    else
        connect(&m_window, &TfrmChrom::BrowserCreated, this, watchPage);
}

void TFleetWindowPanel::SetRunState(const TRunState &state)
{
    m_state = state;
    emit StatusChanged();
    const bool shown = state.State == QLatin1String("shown");
    if (!shown && state.State != QLatin1String("waiting"))
        return;
    for (const TCommandDone &done : std::exchange(m_reloginsAwaited, {}))
        done(shown ? QString() : QStringLiteral("the panel waits to try again: %1").arg(state.Error));
}

TPanelStatus TFleetWindowPanel::Status() const
{
    TPanelStatus status;
    status.State = m_state.State;
    status.Error = m_state.Error;
    status.Since = m_state.Since;
    status.Loads = m_state.Loads;
    status.Relogins = m_state.Relogins;
    status.Recoveries = m_state.Recoveries;
    if (const TpcItem *item = m_window.ShownItem()) {
        status.ItemName = item->Name;
        status.ItemType = TypeText(*item);
        if (m_window.Browser())
            status.Page = PageWithoutSession(m_window.Browser()->url().toString(), item->SessionID());
    }
    if (m_window.Browser())
        status.ZoomPercent = qRound(m_window.Browser()->zoomFactor() * 100);
    status.Display = m_displayState ? m_displayState() : QStringLiteral("on");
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
    // The outcome is the supervisor's next settled state: the new page shown, or a wait with the reason. A login
    // already under way stands for this one.
    m_reloginsAwaited.push_back(std::move(done));
    m_supervisor->Relogin();
}

void TFleetWindowPanel::RunItem(int position, TCommandDone done)
{
    TpcItem *item = m_mgr.Item(position);
    if (!item)
        return done(QStringLiteral("no item at position %1 (the data file holds %2)").arg(position).arg(m_mgr.Count()));
    if (!item->SessionID().isEmpty()) {
        m_window.LoadItem(*item);
        emit StatusChanged();
        return done(QString());
    }
    LoginAndShow(*item, done);
}

void TFleetWindowPanel::LoginAndShow(TpcItem &item, const TCommandDone &done)
{
    // The manager keeps its items alive while the program runs, so the pointer outlives the login.
    TpcItem *target = &item;
    m_mgr.Logins.Start(item, this, [this, target, done](bool ok, const TpcItem &copy) {
        // As running an item does, but the reason goes back to the fleet instead of into an error box.
        if (!ok)
            return done(QStringLiteral("登录错误: ") + copy.ErrorText());
        target->SetSession(copy.Session());
        target->GroupInfo = copy.GroupInfo;
        m_window.LoadItem(*target); // the supervisor follows the item whose page loads
        emit StatusChanged();
        done(QString());
    });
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

TRunnerFleet::TRunnerFleet(TpcMgr &mgr, TfrmChrom &window)
    : m_mgr(mgr), m_panel(std::make_unique<TFleetWindowPanel>(mgr, window)),
      m_runState(std::make_unique<TRunStateTracker>(window))
{
    QObject::connect(m_runState.get(), &TRunStateTracker::Changed, m_panel.get(), &TFleetWindowPanel::SetRunState);
}

TRunnerFleet::~TRunnerFleet() = default;

void TRunnerFleet::Supervise(TPageSupervisor &supervisor)
{
    m_panel->SetSupervisor(&supervisor);
    m_runState->Follow(supervisor);
}

void TRunnerFleet::Start()
{
    QString error;
    const std::optional<TFleetSettings> settings = ReadFleetSettings(m_mgr.Config, &error);
    if (!settings) {
        if (!error.isEmpty())
            LogWarning(LogFleet(), QStringLiteral("Fleet link off: %1").arg(error));
        return;
    }
    m_link = std::make_unique<TFleetLink>(*settings, *m_panel);
    if (!m_link->Start())
        LogWarning(LogFleet(), QStringLiteral("Fleet link off: %1").arg(m_link->Problem()));
}
