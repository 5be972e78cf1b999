/*
 * Takes F11 in one of two ways, chosen by the Qt platform, and reports both through Activated. On
 * xcb, Register grabs the key on the root window and installs this object as a native event
 * filter, which picks the presses out of the event stream. Elsewhere a QShortcut on the parent
 * widget does the work. Unregister undoes either way, and m_registered covers the grab alone.
 */
#include "HotKey.h"

#include <QGuiApplication>
#include <QShortcut>
#include <QWidget>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

struct THotKey::X11 {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_keycode_t keycode = 0;
};

namespace {

// Caps Lock and Num Lock must not stop the key from counting, so each of their combinations is grabbed.
const uint16_t LockCombinations[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

} // namespace

THotKey::THotKey(QObject *parent) : QObject(parent) {}

THotKey::~THotKey()
{
    Unregister();
    delete m_x11;
}

bool THotKey::Register()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return RegisterWindowKey();
    auto *x11App = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11App || !x11App->connection() || !x11App->display())
        return false;
    if (!m_x11)
        m_x11 = new X11;
    m_x11->connection = x11App->connection();
    m_x11->root = xcb_setup_roots_iterator(xcb_get_setup(m_x11->connection)).data->root;
    m_x11->keycode = XKeysymToKeycode(x11App->display(), XK_F11);
    // Keycode 0 means that the keyboard mapping has no F11; as a grab it would mean any key.
    if (m_x11->keycode == 0)
        return false;
    bool taken = false;
    for (uint16_t modifiers : LockCombinations) {
        // The checked form lets xcb_request_check wait for the server's answer, so a refusal is
        // known here and not as a later event.
        xcb_void_cookie_t cookie = xcb_grab_key_checked(m_x11->connection, 1, m_x11->root, modifiers, m_x11->keycode,
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(m_x11->connection, cookie)) {
            taken = true; // BadAccess: another client holds F11
            std::free(error);
        }
    }
    m_registered = true; // so that Unregister releases the combinations we did get
    // One refusal out of the four fails the whole: with three grabbed, F11 would work or not
    // depending on the lock keys.
    if (taken) {
        Unregister();
        return false;
    }
    qApp->installNativeEventFilter(this);
    return true;
}

bool THotKey::RegisterWindowKey()
{
    auto *window = qobject_cast<QWidget *>(parent());
    if (!window)
        return false;
    // Made and connected once, then only switched on and off, so a second Register does not make
    // one press count twice.
    if (!m_windowKey) {
        m_windowKey = new QShortcut(QKeySequence(Qt::Key_F11), window, nullptr, nullptr, Qt::WindowShortcut);
        connect(m_windowKey, &QShortcut::activated, this, &THotKey::Activated);
    }
    m_windowKey->setEnabled(true);
    return true;
}

void THotKey::Unregister()
{
    if (m_windowKey)
        m_windowKey->setEnabled(false);
    if (!m_registered || !m_x11)
        return;
    for (uint16_t modifiers : LockCombinations)
        xcb_ungrab_key(m_x11->connection, m_x11->keycode, m_x11->root, modifiers);
    // xcb buffers requests; unflushed, the release could wait while F11 stays taken.
    xcb_flush(m_x11->connection);
    m_registered = false;
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool THotKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_registered || eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    // The top bit only marks an event sent by another client: 0x82 becomes 2, XCB_KEY_PRESS.
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (press->detail != m_x11->keycode || press->event != m_x11->root)
        return false;
    // Returning true after this keeps Qt from handling the press as well.
    emit Activated();
    return true;
}
