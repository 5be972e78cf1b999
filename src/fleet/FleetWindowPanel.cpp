#include "FleetWindowPanel.h"

#include "BrowserWindow.h"
#include "DebugPrint.h"
#include "FleetLink.h"
#include "FleetNotice.h"
#include "FleetSettings.h"
#include "Item.h"
#include "PageLoadTracker.h"
#include "ItemManager.h"

#include <QApplication>
#include <QBuffer>
#include <QWebEngineView>

#include <cmath>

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
    return status;
}

QString TFleetWindowPanel::BusyReason() const
{
    // A command under an open dialog would act behind the operator's back; the dialog's answer comes first.
    if (const QWidget *dialog = QApplication::activeModalWidget())
        return QStringLiteral("a dialog is open on the panel (%1)").arg(dialog->windowTitle());
    if (QApplication::activePopupWidget())
        return QStringLiteral("a menu is open on the panel");
    return QString();
}

QString TFleetWindowPanel::Reload()
{
    if (!m_window.ShownItem())
        return QStringLiteral("no item is shown");
    m_window.ContextMenuCommand(TfrmChrom::CMD_FORCE_RELOAD);
    return QString();
}

void TFleetWindowPanel::Relogin(TCommandDone done)
{
    TpcItem *item = m_window.ShownItem();
    if (!item)
        return done(QStringLiteral("no item is shown"));
    LoginAndShow(*item, true, [this, done](const QString &error) {
        if (error.isEmpty())
            emit Relogged();
        done(error);
    });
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
    LoginAndShow(*item, false, done);
}

void TFleetWindowPanel::LoginAndShow(TpcItem &item, bool fresh, const TCommandDone &done)
{
    const auto login = [fresh](TpcItem &copy, TQuvHttpCache &http) {
        if (fresh)
            copy.ResetSession();
        return copy.Login(http);
    };
    // The manager keeps its items alive while the program runs, so the pointer outlives the login.
    TpcItem *target = &item;
    m_mgr.Logins.Start(
        item, this,
        [this, target, done](bool ok, const TpcItem &copy) {
            // As running an item does, but the reason goes back to the fleet instead of into an error box.
            if (!ok)
                return done(QStringLiteral("登录错误: ") + copy.ErrorText());
            target->SetSession(copy.Session());
            target->GroupInfo = copy.GroupInfo;
            m_window.LoadItem(*target);
            emit StatusChanged();
            done(QString());
        },
        login);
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

QByteArray TFleetWindowPanel::Screenshot(QString *error)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!m_window.grab().save(&buffer, "PNG")) {
        *error = QStringLiteral("the window could not be saved as PNG");
        return QByteArray();
    }
    return png;
}

TRunnerFleet::TRunnerFleet(TpcMgr &mgr, TfrmChrom &window)
    : m_mgr(mgr), m_panel(std::make_unique<TFleetWindowPanel>(mgr, window)),
      m_runState(std::make_unique<TPageLoadTracker>(window))
{
    QObject::connect(m_runState.get(), &TPageLoadTracker::Changed, m_panel.get(), &TFleetWindowPanel::SetRunState);
    QObject::connect(m_panel.get(), &TFleetWindowPanel::Relogged, m_runState.get(), &TPageLoadTracker::CountRelogin);
}

TRunnerFleet::~TRunnerFleet() = default;

void TRunnerFleet::Start()
{
    QString error;
    const std::optional<TFleetSettings> settings = ReadFleetSettings(m_mgr.Config, &error);
    if (!settings) {
        if (!error.isEmpty())
            DebugPrint(QStringLiteral("Fleet link off: %1").arg(error));
        return;
    }
    m_link = std::make_unique<TFleetLink>(*settings, *m_panel);
    if (!m_link->Start())
        DebugPrint(QStringLiteral("Fleet link off: %1").arg(m_link->Problem()));
}
