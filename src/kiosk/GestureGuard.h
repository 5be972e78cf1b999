#pragma once

#include <QObject>

class TfrmChrom;

// Keeps the page's design in full screen: pinch zoom (two fingers moving on a touch screen, a touchpad's pinch,
// Ctrl with the wheel) does not reach the page unless the shown item offers manual zoom.
class TGestureGuard : public QObject {
    Q_OBJECT
  public:
    explicit TGestureGuard(TfrmChrom &window);
    ~TGestureGuard() override;

    // True while zoom gestures are held back: full screen and an item without manual zoom.
    bool Active() const;
    // True for an event that would zoom the page by a gesture.
    static bool IsZoomGesture(const QEvent &event);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    TfrmChrom &m_window;
};
