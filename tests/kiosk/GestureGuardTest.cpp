/*
 * Checks that zooming by hand on a kiosk page is refused unless the shown item allows it. One test
 * drives a real full-screen window: xdotool sends Ctrl with the wheel through the X server, and
 * the browser's zoom factor is read before and after. The other hands made-up wheel and touch
 * events straight to the classifier, with no window.
 */
#include "kiosk/GestureGuard.h"
#include "KioskTestSupport.h"

#include <QProcess>
#include <QTouchEvent>
#include <QWebEngineView>
#include <QWheelEvent>

namespace {

class GestureGuardTest : public KioskTestBase {
  protected:
    // Ctrl with the wheel over the page, as a touchpad's pinch arrives on X11.
    void PinchWithWheel()
    {
        // xdotool's input goes through the X server, so the window has to be active and settled
        // before it is sent.
        window->activateWindow();
        ASSERT_TRUE(WaitFor([&] { return window->isActiveWindow(); }, 5000));
        Pump(500);
        // On X11 button 4 is one wheel step up, so this is two zoom-in steps. Ctrl is released in
        // the same command, or it would stay held for later input.
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), {"mousemove", "600", "400", "keydown", "ctrl", "click",
                                                                "4", "click", "4", "keyup", "ctrl"}),
                  0);
        Pump(1000);
    }
};

TEST_F(GestureGuardTest, FullScreenPageKeepsItsZoomUnlessTheItemOffersZoom)
{
    Open();
    const qreal zoom = window->Browser()->zoomFactor();
    PinchWithWheel();
    EXPECT_EQ(window->Browser()->zoomFactor(), zoom);

    // Set after the page was loaded, so the change has to count without loading the item again.
    item.UseZoom = true;
    PinchWithWheel();
    EXPECT_GT(window->Browser()->zoomFactor(), zoom);
}

TEST(GestureGuard, ZoomGestures)
{
    const QPointF at(5, 5);
    const QWheelEvent plainWheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                                 false);
    const QWheelEvent ctrlWheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase,
                                false);
    EXPECT_FALSE(TGestureGuard::IsZoomGesture(plainWheel));
    EXPECT_TRUE(TGestureGuard::IsZoomGesture(ctrlWheel));

    QEventPoint first(1, QEventPoint::Updated, at, at);
    QEventPoint second(2, QEventPoint::Updated, at + QPointF(50, 0), at + QPointF(50, 0));
    // Two fingers are down but neither has moved, so there is no pinch yet.
    QEventPoint still(2, QEventPoint::Stationary, at, at);
    const QTouchEvent pinch(QEvent::TouchUpdate, nullptr, Qt::NoModifier, {first, second});
    const QTouchEvent oneFinger(QEvent::TouchUpdate, nullptr, Qt::NoModifier, {first});
    const QTouchEvent twoDown(QEvent::TouchBegin, nullptr, Qt::NoModifier, {first, still});
    EXPECT_TRUE(TGestureGuard::IsZoomGesture(pinch));
    EXPECT_FALSE(TGestureGuard::IsZoomGesture(oneFinger)); // scrolling and taps go on
    EXPECT_FALSE(TGestureGuard::IsZoomGesture(twoDown));
}

} // namespace
