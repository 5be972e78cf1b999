#include "KioskWindowKeeper.h"

#include "browser/FullScreenMode.h"
#include "common/DebugPrint.h"
#include "common/X11Window.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t AllDesktops = 0xFFFFFFFF;
constexpr uint32_t IconicState = 3; // ICCCM's WM_STATE
constexpr uint32_t WithdrawnState = 0;
constexpr uint32_t NetWmStateRemove = 0;
constexpr uint32_t NetWmStateAdd = 1;
constexpr uint32_t FromPager = 2; // the source of a request that a person made
// Motif hints: flags, functions, decorations, input mode, status.
constexpr uint32_t MwmHintsFunctions = 1;
constexpr uint32_t MwmFunctionsWithoutIconify = 2 | 4 | 32; // resize, move, close (which asks for the PIN)
constexpr int FollowUpMs = 300;                             // looks again when a correction has not shown by then
constexpr int StreakMs = 2000;                              // corrections of one escape come within this
constexpr int MaxStreakChecks = 10; // more than this many in a streak: the manager insists, so wait for its end

bool Contains(const std::vector<uint32_t> &values, uint32_t value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

bool IsViewable(xcb_connection_t *c, xcb_window_t window)
{
    auto *reply = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace

struct TKioskWindowKeeper::Atoms {
    explicit Atoms(xcb_connection_t *c)
        : Root(X11Root(c)), WmState(X11Atom(c, "WM_STATE")), NetWmState(X11Atom(c, "_NET_WM_STATE")),
          FullScreen(X11Atom(c, "_NET_WM_STATE_FULLSCREEN")), Above(X11Atom(c, "_NET_WM_STATE_ABOVE")),
          Sticky(X11Atom(c, "_NET_WM_STATE_STICKY")), Hidden(X11Atom(c, "_NET_WM_STATE_HIDDEN")),
          NetWmDesktop(X11Atom(c, "_NET_WM_DESKTOP")), CurrentDesktop(X11Atom(c, "_NET_CURRENT_DESKTOP")),
          ShowingDesktop(X11Atom(c, "_NET_SHOWING_DESKTOP")), Motif(X11Atom(c, "_MOTIF_WM_HINTS"))
    {
    }
    xcb_window_t Root;
    xcb_atom_t WmState, NetWmState, FullScreen, Above, Sticky, Hidden, NetWmDesktop, CurrentDesktop, ShowingDesktop,
        Motif;
};

TKioskWindowKeeper::TKioskWindowKeeper(QWidget &window, std::function<bool()> holds)
    : QObject(&window), m_window(window), m_holds(std::move(holds)), m_c(X11Connection())
{
    if (!m_c)
        return; // another display stack: its compositor decides, the kiosk shell keeps the window
    m_atoms = new Atoms(m_c);
    m_checkSoon.setSingleShot(true);
    m_checkSoon.setInterval(0);
    connect(&m_checkSoon, &QTimer::timeout, this, &TKioskWindowKeeper::Check);
    m_followUp.setSingleShot(true);
    connect(&m_followUp, &QTimer::timeout, this, &TKioskWindowKeeper::Check);
    m_window.installEventFilter(this);
    qApp->installNativeEventFilter(this);
    CheckSoon();
}

TKioskWindowKeeper::~TKioskWindowKeeper()
{
    if (m_c)
        qApp->removeNativeEventFilter(this);
    delete m_atoms;
}

void TKioskWindowKeeper::Update()
{
    if (m_c)
        CheckSoon();
}

void TKioskWindowKeeper::CheckSoon()
{
    if (!m_checkSoon.isActive())
        m_checkSoon.start();
}

xcb_window_t TKioskWindowKeeper::Window() const
{
    const QWindow *handle = m_window.windowHandle();
    return handle && handle->handle() ? xcb_window_t(handle->winId()) : xcb_window_t(XCB_WINDOW_NONE);
}

bool TKioskWindowKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != &m_window)
        return false;
    switch (event->type()) {
    case QEvent::WinIdChange:
        NewNativeWindow();
        break;
    case QEvent::Show: // sent before the window is mapped: the manager takes the hints with it
        MarkIfHolding();
        CheckSoon();
        break;
    case QEvent::WindowStateChange:
    case QEvent::Hide:
        CheckSoon();
        break;
    default:
        break;
    }
    return false;
}

bool TKioskWindowKeeper::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_holding || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const xcb_window_t window = Window();
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        const Atoms &a = *m_atoms;
        if ((notify->window == a.Root && (notify->atom == a.ShowingDesktop || notify->atom == a.CurrentDesktop)) ||
            (notify->window == window && (notify->atom == a.WmState || notify->atom == a.NetWmState ||
                                          notify->atom == a.NetWmDesktop || notify->atom == a.Motif)))
            CheckSoon();
        break;
    }
    case XCB_UNMAP_NOTIFY:
        if (reinterpret_cast<const xcb_unmap_notify_event_t *>(event)->window == window) {
            m_sawUnmap = true;
            CheckSoon();
        }
        break;
    case XCB_MAP_NOTIFY: // also the first map of a native window that the view's first frame made anew
        if (reinterpret_cast<const xcb_map_notify_event_t *>(event)->window == window) {
            m_sawUnmap = false;
            CheckSoon();
        }
        break;
    case XCB_CONFIGURE_NOTIFY: // moved or resized: only a bypassing window has nobody else to keep its place
        if (reinterpret_cast<const xcb_configure_notify_event_t *>(event)->window == window)
            CheckSoon();
        break;
    default:
        break;
    }
    return false;
}

void TKioskWindowKeeper::NewNativeWindow()
{
    m_qtMotif.reset();
    m_sawUnmap = false;
    MarkIfHolding();
    CheckSoon();
}

void TKioskWindowKeeper::MarkIfHolding()
{
    if (Window() && m_holds()) {
        m_holding = true;
        MarkUnmapped(Window());
        KeepNoIconify(Window());
    }
}

void TKioskWindowKeeper::Check()
{
    const xcb_window_t window = Window();
    if (!window || !m_window.isVisible() || !m_holds()) {
        if (m_holding)
            Release(window);
        return;
    }
    if (!m_holding)
        Hold(window);
    // A manager that undoes every correction gets none until the streak is over, so no loop runs with it.
    if (m_streak.isValid() && m_streak.elapsed() < StreakMs && m_streakChecks >= MaxStreakChecks) {
        if (!m_reportedStubborn) {
            m_reportedStubborn = true;
            LogWarning(LogKiosk(),
                       QStringLiteral("The window manager keeps changing the locked kiosk window back: it is put "
                                      "back at most every %1 ms")
                           .arg(StreakMs));
        }
        m_followUp.start(int(StreakMs - m_streak.elapsed()));
        return;
    }
    KeepNoIconify(window);
    const bool bypassing = m_window.windowHandle()->flags() & Qt::X11BypassWindowManagerHint;
    if (!(bypassing ? KeepBypassing(window) : KeepManaged(window))) {
        m_followUp.stop();
        m_streak.invalidate();
        return;
    }
    if (!m_streak.isValid() || m_streak.elapsed() >= StreakMs) {
        m_streak.start();
        m_streakChecks = 0;
    }
    ++m_streakChecks;
    m_followUp.start(FollowUpMs); // a request the manager took late, or not at all, is made again
}

void TKioskWindowKeeper::Hold(xcb_window_t window)
{
    m_holding = true;
    if (!IsViewable(m_c, window) && X11Property32(m_c, window, m_atoms->WmState, m_atoms->WmState).empty())
        MarkUnmapped(window);
}

void TKioskWindowKeeper::Release(xcb_window_t window)
{
    m_holding = false;
    m_followUp.stop();
    m_streak.invalidate();
    if (!window)
        return;
    RestoreMotifHints(window);
    const Atoms &a = *m_atoms;
    const std::vector<uint32_t> wmState = X11Property32(m_c, window, a.WmState, a.WmState);
    if (wmState.empty() || wmState[0] == WithdrawnState) {
        xcb_delete_property(m_c, window, a.NetWmDesktop);
        std::vector<uint32_t> state = X11Property32(m_c, window, a.NetWmState, XCB_ATOM_ATOM);
        state.erase(std::remove(state.begin(), state.end(), a.Sticky), state.end());
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, a.NetWmState, XCB_ATOM_ATOM, 32, uint32_t(state.size()),
                            state.data());
        xcb_flush(m_c);
        return;
    }
    // Back on the desktop a person sees, as any other window.
    const std::vector<uint32_t> current = X11Property32(m_c, a.Root, a.CurrentDesktop, XCB_ATOM_CARDINAL);
    if (Supported("_NET_WM_DESKTOP") && !current.empty())
        X11AskManager(m_c, window, "_NET_WM_DESKTOP", {current[0], FromPager});
    if (Supported("_NET_WM_STATE_STICKY"))
        X11AskManager(m_c, window, "_NET_WM_STATE", {NetWmStateRemove, a.Sticky, 0, FromPager});
}

void TKioskWindowKeeper::MarkUnmapped(xcb_window_t window)
{
    const Atoms &a = *m_atoms;
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, a.NetWmDesktop, XCB_ATOM_CARDINAL, 32, 1, &AllDesktops);
    // Qt merges its own states into what it finds, so these stay when it maps the window.
    std::vector<uint32_t> state = X11Property32(m_c, window, a.NetWmState, XCB_ATOM_ATOM);
    std::vector<uint32_t> wanted{a.Sticky, a.FullScreen};
    if (m_window.windowHandle()->flags() & Qt::WindowStaysOnTopHint)
        wanted.push_back(a.Above);
    for (uint32_t atom : wanted) {
        if (!Contains(state, atom))
            state.push_back(atom);
    }
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, a.NetWmState, XCB_ATOM_ATOM, 32, uint32_t(state.size()),
                        state.data());
    xcb_flush(m_c);
}

bool TKioskWindowKeeper::KeepManaged(xcb_window_t window)
{
    const Atoms &a = *m_atoms;
    const std::vector<uint32_t> wmState = X11Property32(m_c, window, a.WmState, a.WmState);
    if (wmState.empty() || wmState[0] == WithdrawnState) {
        if (!m_sawUnmap || IsViewable(m_c, window))
            return false; // not yet taken by the manager
        // Unmapped by another client: the manager let the window go. Mapped again, it takes it as new.
        MarkUnmapped(window);
        xcb_map_window(m_c, window);
        xcb_flush(m_c);
        return true;
    }
    bool off = false;
    const std::vector<uint32_t> state = X11Property32(m_c, window, a.NetWmState, XCB_ATOM_ATOM);
    if (wmState[0] == IconicState || Contains(state, a.Hidden)) {
        xcb_map_window(m_c, window); // asks for the normal state again (ICCCM)
        off = true;
    }
    const std::vector<uint32_t> showing = X11Property32(m_c, a.Root, a.ShowingDesktop, XCB_ATOM_CARDINAL);
    if (!showing.empty() && showing[0] != 0) {
        X11AskManager(m_c, a.Root, "_NET_SHOWING_DESKTOP", {0});
        off = true;
    }
    if (Supported("_NET_WM_DESKTOP")) {
        const std::vector<uint32_t> desktop = X11Property32(m_c, window, a.NetWmDesktop, XCB_ATOM_CARDINAL);
        if (desktop.empty() || desktop[0] != AllDesktops) {
            X11AskManager(m_c, window, "_NET_WM_DESKTOP", {AllDesktops, FromPager});
            off = true;
        }
    }
    if (Supported("_NET_WM_STATE_STICKY") && !Contains(state, a.Sticky)) {
        X11AskManager(m_c, window, "_NET_WM_STATE", {NetWmStateAdd, a.Sticky, 0, FromPager});
        off = true;
    }
    // On top as Qt asks: a modal dialog over the kiosk drops it for a while.
    const bool wantsAbove = m_window.windowHandle()->flags() & Qt::WindowStaysOnTopHint;
    if (!Contains(state, a.FullScreen) || (wantsAbove && !Contains(state, a.Above))) {
        X11AskManager(m_c, window, "_NET_WM_STATE", {NetWmStateAdd, a.FullScreen, wantsAbove ? a.Above : 0, FromPager});
        off = true;
    }
    if (off)
        BringToFront(m_window);
    return off;
}

bool TKioskWindowKeeper::KeepBypassing(xcb_window_t window)
{
    // A native window made anew without a word to the widget lacks the hints; nobody reads them before a pager.
    const std::vector<uint32_t> desktop = X11Property32(m_c, window, m_atoms->NetWmDesktop, XCB_ATOM_CARDINAL);
    if (desktop.empty() || desktop[0] != AllDesktops)
        MarkUnmapped(window);
    bool off = false;
    if (m_sawUnmap && !IsViewable(m_c, window)) {
        xcb_map_window(m_c, window);
        off = true;
    }
    if (const QScreen *screen = m_window.screen(); screen && m_window.geometry() != screen->geometry()) {
        m_window.setGeometry(screen->geometry());
        off = true;
    }
    if (off) {
        m_window.raise();
        m_window.activateWindow();
        RaiseOwnDialogs(); // nobody else keeps them above a bypassing window
        xcb_flush(m_c);
    }
    return off;
}

void TKioskWindowKeeper::KeepNoIconify(xcb_window_t window)
{
    const xcb_atom_t motif = m_atoms->Motif;
    const std::vector<uint32_t> current = X11Property32(m_c, window, motif, motif);
    if (m_qtMotif && current == m_ownMotif)
        return;
    // Qt wrote its hints (it does whenever the window's flags change): kept to give back, and replaced.
    m_qtMotif = current;
    m_ownMotif = current;
    m_ownMotif.resize(5, 0);
    m_ownMotif[0] |= MwmHintsFunctions;
    m_ownMotif[1] = MwmFunctionsWithoutIconify;
    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, uint32_t(m_ownMotif.size()),
                        m_ownMotif.data());
    xcb_flush(m_c);
}

void TKioskWindowKeeper::RestoreMotifHints(xcb_window_t window)
{
    if (!m_qtMotif)
        return;
    const xcb_atom_t motif = m_atoms->Motif;
    // Hints Qt wrote since are newer than the ones kept.
    if (X11Property32(m_c, window, motif, motif) == m_ownMotif) {
        if (m_qtMotif->empty())
            xcb_delete_property(m_c, window, motif);
        else
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, motif, motif, 32, uint32_t(m_qtMotif->size()),
                                m_qtMotif->data());
        xcb_flush(m_c);
    }
    m_qtMotif.reset();
    m_ownMotif.clear();
}

bool TKioskWindowKeeper::Supported(const char *hint) const
{
    return X11ManagerSupports(m_c, hint);
}

void TKioskWindowKeeper::RaiseOwnDialogs()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget != &m_window && widget->isVisible() && widget->windowType() != Qt::Popup &&
            widget->windowType() != Qt::ToolTip)
            widget->raise();
    }
}
