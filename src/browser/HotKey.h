#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QShortcut;

// F11 as a system-wide hotkey: a key grab on the X11 root window, so F11 reaches us whichever window has focus.
// Other display stacks (Wayland) let no client take a key for the whole system: there F11 is a key of the window
// that is the hotkey's parent.
class THotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit THotKey(QObject *parent = nullptr);
    ~THotKey() override;

    // Grabs F11 on X11, else makes it a key of the parent window; false when another X11 client holds the grab,
    // or there is no parent window.
    bool Register();
    // Releases the grab (also when it was never made).
    void Unregister();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  signals:
    // F11 was pressed.
    void Activated();

  private:
    bool RegisterWindowKey();

    struct X11;
    QShortcut *m_windowKey = nullptr;
    X11 *m_x11 = nullptr;
    bool m_registered = false;
};
