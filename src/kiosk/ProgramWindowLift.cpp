/*
 * Follow starts a timer for one process, and on each tick Look walks the X stacking order for
 * viewable windows that carry its process id. A window found for the first time is tied to the
 * kiosk's window and raised; later it is raised again only if it has sunk below the kiosk.
 * m_lifted remembers the windows already treated and is emptied for each new process.
 */
#include "ProgramWindowLift.h"

#include "common/X11Window.h"

#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>

namespace {

bool IsViewable(xcb_connection_t *c, xcb_window_t window)
{
    // The reply is null when the window vanished in the meantime, which counts as not viewable.
    // The caller owns xcb replies and releases them with free.
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr), &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// The children of a window, bottom first.
std::vector<xcb_window_t> Children(xcb_connection_t *c, xcb_window_t window)
{
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
    if (!tree)
        return {};
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}

} // namespace

TProgramWindowLift::TProgramWindowLift(QWidget &over, QObject *parent) : QObject(parent), m_over(&over)
{
    m_look.setInterval(LookMs);
    connect(&m_look, &QTimer::timeout, this, &TProgramWindowLift::Look);
}

void TProgramWindowLift::Follow(qint64 pid)
{
    m_pid = pid;
    m_looks = 0;
    m_lifted.clear();
    m_look.setInterval(LookMs);
    if (pid > 0 && X11Connection())
        m_look.start();
    else
        m_look.stop();
}

void TProgramWindowLift::Look()
{
    xcb_connection_t *const c = X11Connection();
    QWindow *over = m_over ? m_over->windowHandle() : nullptr;
    // Without a native kiosk window there is nothing to lift over; the timer stays off until the
    // next Follow.
    if (!c || !over) {
        m_look.stop();
        return;
    }
    // The first looks come at LookMs, then the pace changes once to KeepMs; Follow sets it back.
    if (++m_looks == Looks)
        m_look.setInterval(KeepMs);
    const xcb_atom_t pidAtom = X11Atom(c, "_NET_WM_PID");
    const xcb_window_t kiosk = xcb_window_t(over->winId());
    const xcb_window_t kioskTop = X11TopLevel(c, kiosk);
    const bool managed = X11ManagerSupports(c, "_NET_WM_STATE_ABOVE");
    bool kioskBelow = false; // the stacking reached the kiosk: what follows is above it
    // A program's window is a child of the root, or of the frame its window manager put around it.
    for (const xcb_window_t top : X11Stacking(c)) {
        if (top == kioskTop) {
            kioskBelow = true;
            continue;
        }
        std::vector<xcb_window_t> candidates = Children(c, top);
        candidates.push_back(top);
        for (const xcb_window_t window : candidates) {
            if (X11Property32(c, window, pidAtom, XCB_ATOM_CARDINAL) != std::vector<uint32_t>{uint32_t(m_pid)} ||
                !IsViewable(c, window))
                continue;
            // insert() reports true only for a window not seen before, so the hints are written
            // once.
            if (m_lifted.insert(window).second) {
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1,
                                    &kiosk);
                if (managed)
                    X11AskManager(c, window, "_NET_WM_STATE", {1, X11Atom(c, "_NET_WM_STATE_ABOVE"), 0, 1});
            } else if (kioskBelow) {
                continue; // still above the kiosk
            }
            // A window can be stacked only among its siblings, so the top-level one, perhaps the
            // manager's frame, is raised. With the program listed before the kiosk, kioskBelow is
            // still false and this runs.
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c, top, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            // xcb buffers requests, and no reply is awaited here that would send them.
            xcb_flush(c);
        }
    }
}
