#pragma once

#include <QObject>

#include <optional>

class QWidget;
class TWaylandIdleInhibitor;

// Keeps the screen on while the kiosk shows a page: on X11 the server's screen saver is switched off and suspended
// and DPMS disabled (the screensaver and DPMS extensions); on Wayland the compositor is asked to keep idle off while
// the window is on screen (idle-inhibit protocol); on a desktop session the freedesktop ScreenSaver service is asked
// to inhibit idle. Release puts back what was there. Where neither answers, that is said once in
// the debug output.
class TScreenKeeper : public QObject {
    Q_OBJECT
  public:
    explicit TScreenKeeper(QObject *parent = nullptr);
    ~TScreenKeeper() override;

    // Keeps the screen on while the page shows in window (on Wayland the inhibit belongs to a window's surface);
    // false when no display stack here can do it.
    bool Hold(QWidget *window = nullptr);
    // Restores the screen saver, DPMS and idle as they were before Hold.
    void Release();

  private:
    bool HoldX11();
    void ReleaseX11();
    bool HoldDBus();
    void ReleaseDBus();

    struct SavedSaver {
        quint16 timeout;
        quint16 interval;
        quint8 preferBlanking;
        quint8 allowExposures;
    };
    bool m_holding = false;
    bool m_x11Held = false;
    std::optional<SavedSaver> m_savedSaver;
    bool m_dpmsWasEnabled = false;
    std::optional<quint32> m_inhibitCookie;
    TWaylandIdleInhibitor *m_wayland = nullptr;
};
