#pragma once

#include <QObject>

class QWidget;
class THotKey;
class TpcItem;

// F11 as the full-screen switch of an item that asks for one (SwitchFullScreen): taken system-wide when such an item
// is shown, with a box once when another program holds it, and given back when the window closes, so that F11
// belongs to other programs while no item is shown; the next item takes it anew.
class TFullScreenKey : public QObject {
    Q_OBJECT
  public:
    enum { HotKeyNone = 0, HotKeyRegistered = 1, HotKeyFailed = 2 };

    // window owns the key (on Wayland F11 is its key) and the box.
    explicit TFullScreenKey(QWidget &window);
    ~TFullScreenKey() override;

    // An item is shown in the window.
    void ItemShown(const TpcItem &item);
    // The window closed.
    void WindowClosed();
    int State() const { return m_state; }

  signals:
    // F11 was pressed while the window is visible.
    void Pressed();

  private:
    QWidget &m_window;
    THotKey *m_hotKey;
    int m_state = HotKeyNone;
};
