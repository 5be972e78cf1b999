/*
 * Checks that the mouse pointer disappears after a spell without motion, comes back when the mouse
 * moves and stays hidden on touch. Real motion comes from xdotool and the pointer's image is read
 * back from the X server, so those checks see what the screen shows. The touch case instead sends
 * made-up events to a window and asks the hider itself.
 */
#include "kiosk/CursorHider.h"
#include "KioskTestSupport.h"

#include <QMouseEvent>
#include <QProcess>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace {

// Whether the X server shows a pointer that can be seen, read through XFixes on a connection of the test's own.
class XCursor {
  public:
    XCursor() : m_connection(xcb_connect(nullptr, nullptr))
    {
        // XFixes expects a client to negotiate the version before its other requests; the reply's
        // content is not needed, but it must be freed.
        std::free(xcb_xfixes_query_version_reply(m_connection, xcb_xfixes_query_version(m_connection, 4, 0), nullptr));
    }
    ~XCursor() { xcb_disconnect(m_connection); }

    bool Visible()
    {
        xcb_xfixes_get_cursor_image_reply_t *image =
            xcb_xfixes_get_cursor_image_reply(m_connection, xcb_xfixes_get_cursor_image(m_connection), nullptr);
        if (!image)
            return false;
        const uint32_t *pixels = xcb_xfixes_get_cursor_image_cursor_image(image);
        const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image);
        bool visible = false;
        // Pixels are ARGB with alpha in the top byte: 0xFF000000 gives 255 and counts as visible,
        // while an image whose alphas are all 0 is a hidden pointer.
        for (int i = 0; i < count && !visible; ++i)
            visible = (pixels[i] >> 24) != 0;
        std::free(image);
        return visible;
    }

  private:
    xcb_connection_t *m_connection;
};

bool MovePointer(int x, int y)
{
    return QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(x), QString::number(y)}) == 0;
}

class CursorHiderTest : public KioskTestBase {};

TEST_F(CursorHiderTest, HiddenAfterTheTimeWithoutMotionAndBackOnMotion)
{
    mgr->Config = ParseConfigFlags("HideCursorSeconds=1\n");
    Open();
    XCursor cursor;
    ASSERT_TRUE(MovePointer(640, 400));
    ASSERT_TRUE(WaitFor([&] { return cursor.Visible(); }, 3000));
    QElapsedTimer idle;
    idle.start();
    ASSERT_TRUE(WaitFor([&] { return !cursor.Visible(); }, 5000));
    // The stopwatch starts after the motion was seen, so it may read less than the configured
    // second; half of it still rules out an immediate hide.
    EXPECT_GT(idle.elapsed(), 500);
    ASSERT_TRUE(MovePointer(700, 420));
    EXPECT_TRUE(WaitFor([&] { return cursor.Visible(); }, 3000));
    EXPECT_TRUE(WaitFor([&] { return !cursor.Visible(); }, 5000));
}

TEST_F(CursorHiderTest, TouchDoesNotShowThePointerAndZeroKeepsIt)
{
    TfrmChrom window;
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    {
        TCursorHider hider(1);
        ASSERT_TRUE(WaitFor([&] { return hider.IsHidden(); }, 3000));
        const QPointF at(10, 10);
        // Marked as synthesized by the system, like a move made from a touch. The second event
        // lacks just this mark, so the source alone decides the outcome.
        QMouseEvent fromTouch(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier, Qt::MouseEventSynthesizedBySystem);
        QCoreApplication::sendEvent(window.windowHandle(), &fromTouch);
        EXPECT_TRUE(hider.IsHidden());
        QMouseEvent fromMouse(QEvent::MouseMove, at, at, window.mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(window.windowHandle(), &fromMouse);
        EXPECT_FALSE(hider.IsHidden());
    }
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // nothing left behind

    mgr->Config = ParseConfigFlags("HideCursorSeconds=0\n");
    Open();
    XCursor cursor;
    ASSERT_TRUE(MovePointer(600, 300));
    Pump(1500);
    EXPECT_TRUE(cursor.Visible());
}

} // namespace
