#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

// F11 as a system-wide hotkey: a key grab on the X11 root window, so F11 reaches us whichever window has focus.
class THotKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
  public:
    explicit THotKey(QObject *parent = nullptr);
    ~THotKey() override;

    // Grabs F11; false when there is no X11 display or another client holds the grab.
    bool Register();
    // Releases the grab (also when it was never made).
    void Unregister();

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

  signals:
    // F11 was pressed.
    void Activated();

  private:
    struct X11;
    X11 *m_x11 = nullptr;
    bool m_registered = false;
};
