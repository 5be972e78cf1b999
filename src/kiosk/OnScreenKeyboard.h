#pragma once

#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QRect>

class QQuickWidget;
class QWidget;
class TTextFocusWatch;

// The built-in on-screen keyboard (OnScreenKeyboard=1): Qt Virtual Keyboard's panel, shown while a text field of
// the page or of a dialog has the focus, inside the window that holds the field: across the bottom of the kiosk's
// window, or below a dialog's contents (the dialog grows to hold it). So it lies above the full-screen kiosk and
// the dialog on every display stack (X11 with or without a window manager, Wayland), a modal dialog does not block
// it, and it never takes the focus from the field: its keys reach the field as the input method's text, and the
// hardware keyboard types on. Needs the input method chosen before the application starts
// (PrepareKeyboardInputMethod).
class TOnScreenKeyboard : public QObject {
    Q_OBJECT
  public:
    // home: the kiosk's window, which holds the keyboard (hidden) while no field has the focus.
    explicit TOnScreenKeyboard(QWidget &home, QObject *parent = nullptr);
    ~TOnScreenKeyboard() override;

    // True while the keyboard is on screen.
    bool IsShown() const;
    // The keyboard's widget, null until a field first had the focus.
    QWidget *Panel() const;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void Follow(bool takesText);
    bool CreatePanel();
    void ShowIn(QWidget &host);
    void Hide();
    void Place();
    int PanelHeight(int width) const;
    void GrowDialog(QWidget &dialog);
    void RestoreDialog();

    QPointer<QWidget> m_home;
    QPointer<QQuickWidget> m_panel;
    QPointer<QWidget> m_host; // the window the keyboard is shown in
    TTextFocusWatch *m_focus;
    bool m_failed = false;
    // A dialog as it was before it grew to hold the keyboard.
    QMargins m_dialogMargins;
    QRect m_dialogGeometry;
    bool m_dialogGrown = false;
};
