#pragma once

// Small requests to the X server and its window manager, through Qt's xcb connection.
#include <QtGlobal>

#include <xcb/xcb.h>

#include <vector>

// The application's X11 connection; null on another display system.
xcb_connection_t *X11Connection();
// The atom of a name, interned when needed.
xcb_atom_t X11Atom(xcb_connection_t *c, const char *name);
// The root window of the default screen.
xcb_window_t X11Root(xcb_connection_t *c);
// The values of a property of 32-bit items (atoms, windows, cardinals); empty when unset.
std::vector<uint32_t> X11Property32(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);
// A window manager that keeps the freedesktop hints runs and supports hint (an old check window left by a manager
// that ended does not count).
bool X11ManagerSupports(xcb_connection_t *c, const char *hint);
// Sends a client message about window to the root window, as the freedesktop hints ask a manager for a change.
void X11AskManager(xcb_connection_t *c, xcb_window_t window, const char *type, const std::vector<uint32_t> &data);
// The child of the root window that holds window: the manager's frame around it, or the window itself.
xcb_window_t X11TopLevel(xcb_connection_t *c, xcb_window_t window);
// The root's children, bottom first.
std::vector<xcb_window_t> X11Stacking(xcb_connection_t *c);
