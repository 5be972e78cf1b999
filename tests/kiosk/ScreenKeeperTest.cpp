/*
 * Checks that the X screen saver and DPMS are switched off while the kiosk is shown and put back
 * afterwards. Each test first sets known values on the server over its own connection, lets the
 * kiosk or a bare keeper act, then reads the values back. The keeper's requests travel on another
 * connection, so their effect is waited for.
 */
#include "kiosk/ScreenKeeper.h"
#include "KioskTestSupport.h"

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace {

// The X server's screen saver timeout and DPMS state, read through a connection of the test's own.
class XServerSettings {
  public:
    XServerSettings() : m_connection(xcb_connect(nullptr, nullptr)) {}
    ~XServerSettings() { xcb_disconnect(m_connection); }

    bool HasDpms() { return xcb_get_extension_data(m_connection, &xcb_dpms_id)->present; }

    int SaverTimeout()
    {
        xcb_get_screen_saver_reply_t *reply =
            xcb_get_screen_saver_reply(m_connection, xcb_get_screen_saver(m_connection), nullptr);
        // A failed request reads as -1, which equals none of the timeouts the tests expect.
        const int timeout = reply ? reply->timeout : -1;
        std::free(reply);
        return timeout;
    }

    bool DpmsEnabled()
    {
        // A missing extension and a switched-off one both read as false, so the tests compare with
        // HasDpms() where DPMS should be on.
        if (!HasDpms())
            return false;
        xcb_dpms_info_reply_t *info = xcb_dpms_info_reply(m_connection, xcb_dpms_info(m_connection), nullptr);
        const bool enabled = info && info->state;
        std::free(info);
        return enabled;
    }

    void Set(int timeout, bool dpms)
    {
        xcb_set_screen_saver(m_connection, int16_t(timeout), 600, XCB_BLANKING_PREFERRED, XCB_EXPOSURES_ALLOWED);
        // xcb shuts down a connection that sends a request of a missing extension, hence the check
        // before either call.
        if (HasDpms() && dpms)
            xcb_dpms_enable(m_connection);
        else if (HasDpms())
            xcb_dpms_disable(m_connection);
        Sync();
    }

  private:
    // Requests are buffered. Waiting for the reply to a harmless one sends them all and shows that
    // the server has handled those before it.
    void Sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
};

class ScreenKeeperTest : public KioskTestBase {};

TEST_F(ScreenKeeperTest, ScreenSaverAndDpmsOffWhileShownAndRestoredAfter)
{
    XServerSettings server;
    // Xvfb has no DPMS extension; the screen saver is checked anyway.
    const bool dpms = server.HasDpms();
    server.Set(300, true);
    Open();
    ASSERT_TRUE(WaitFor([&] { return server.SaverTimeout() == 0 && !server.DpmsEnabled(); }, 5000))
        << server.SaverTimeout() << " " << server.DpmsEnabled();
    panel.reset(); // the runner ends; its requests reach the server on a connection of their own
    EXPECT_TRUE(WaitFor([&] { return server.SaverTimeout() == 300 && server.DpmsEnabled() == dpms; }, 5000))
        << server.SaverTimeout();
}

TEST_F(ScreenKeeperTest, DpmsLeftOffStaysOffAndKeyZeroTouchesNothing)
{
    XServerSettings server;
    const bool dpms = server.HasDpms();
    // DPMS is off beforehand, so a keeper that simply enabled it on release would be caught; 120
    // differs from the 300 used below.
    server.Set(120, false);
    {
        TScreenKeeper keeper;
        ASSERT_TRUE(keeper.Hold());
        EXPECT_TRUE(WaitFor([&] { return server.SaverTimeout() == 0; }, 5000));
    }
    EXPECT_TRUE(WaitFor([&] { return server.SaverTimeout() == 120; }, 5000));
    EXPECT_FALSE(server.DpmsEnabled());

    server.Set(300, true);
    mgr->Config = ParseConfigFlags("KeepScreenOn=0\n");
    Open();
    // No change is expected, so there is nothing to wait for; the pause gives an unwanted one time
    // to happen.
    Pump(300);
    EXPECT_EQ(server.SaverTimeout(), 300);
    EXPECT_EQ(server.DpmsEnabled(), dpms);
}

} // namespace
