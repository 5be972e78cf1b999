/*
 * Turns F11 into Pressed while the window is visible, with m_state deciding when the key is taken
 * and given back.
 */
#include "FullScreenKey.h"

#include "HotKey.h"
#include "common/MessageDialogs.h"
#include "items/Item.h"

#include <QWidget>

TFullScreenKey::TFullScreenKey(QWidget &window) : m_window(window), m_hotKey(new THotKey(&window))
{
    connect(m_hotKey, &THotKey::Activated, this, [this] {
        if (m_window.isVisible())
            emit Pressed();
    });
}

TFullScreenKey::~TFullScreenKey()
{
    // The window owns the key object, which can outlive this one and would go on holding F11.
    m_hotKey->Unregister();
}

void TFullScreenKey::ItemShown(const TpcItem &item)
{
    if (!item.SwitchFullScreen || m_state != HotKeyNone)
        return;
    if (m_hotKey->Register()) {
        m_state = HotKeyRegistered;
    } else {
        m_state = HotKeyFailed;
        ShowInfo(QStringLiteral("无法注册F11快捷键!"), &m_window);
    }
}

void TFullScreenKey::WindowClosed()
{
    // HotKeyFailed stays, so later items neither try again nor repeat the box.
    if (m_state == HotKeyRegistered) {
        m_hotKey->Unregister();
        m_state = HotKeyNone;
    }
}
