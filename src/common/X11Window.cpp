/*
 * Wraps xcb requests for atoms, properties, window trees and manager messages in plain calls. The
 * queries block until the server replies, and a failed reply becomes an empty result, the null
 * atom or the window reached so far. Only X11Connection deals with another display system, so
 * callers check its result for null before passing it on.
 */
#include "X11Window.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

} // namespace

xcb_connection_t *X11Connection()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t X11Atom(xcb_connection_t *c, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t X11Root(xcb_connection_t *c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

std::vector<uint32_t> X11Property32(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length counts 32-bit units, so at most 1024 values come back.
    XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
    // An unset property replies with format 0. One of another type replies without value bytes,
    // which gives an empty vector below.
    if (!reply || reply->format != 32)
        return {};
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

bool X11ManagerSupports(xcb_connection_t *c, const char *hint)
{
    const xcb_window_t root = X11Root(c);
    const xcb_atom_t check = X11Atom(c, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<uint32_t> child = X11Property32(c, root, check, XCB_ATOM_WINDOW);
    // A running manager's check window carries the same property naming itself. If the window is
    // gone, the second read is empty and the comparison fails.
    if (child.empty() || X11Property32(c, child[0], check, XCB_ATOM_WINDOW) != child)
        return false;
    const xcb_atom_t wanted = X11Atom(c, hint);
    for (uint32_t atom : X11Property32(c, root, X11Atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM)) {
        if (atom == wanted)
            return true;
    }
    return false;
}

void X11AskManager(xcb_connection_t *c, xcb_window_t window, const char *type, const std::vector<uint32_t> &data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = X11Atom(c, type);
    // The message has room for five 32-bit values; unused ones stay zero and further ones are
    // dropped.
    for (size_t i = 0; i < data.size() && i < 5; ++i)
        event.data.data32[i] = data[i];
    // These masks address the clients that listen for changes to the root's children, the window
    // manager among them.
    xcb_send_event(c, 0, X11Root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&event));
    // xcb buffers requests, so without the flush the message could wait until some later call.
    xcb_flush(c);
}

xcb_window_t X11TopLevel(xcb_connection_t *c, xcb_window_t window)
{
    const xcb_window_t root = X11Root(c);
    for (int depth = 0; depth < 16; ++depth) { // a manager nests frames a few levels deep at most
        XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
        if (!tree || tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
    return window;
}

std::vector<xcb_window_t> X11Stacking(xcb_connection_t *c)
{
    XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, X11Root(c)), nullptr));
    if (!tree)
        return {};
    // The array lies inside the reply, so it is copied before tree frees it.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    return std::vector<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.get()));
}
