/*
 * Forces the X server's DPMS level over Qt's own xcb connection. Create gives null unless the
 * extension is present and capable; SetOn remembers in m_enabledBefore whether DPMS was enabled,
 * and the destructor lights the display through it.
 */
#include "DisplayPowerX11.h"

#include <QGuiApplication>

#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

template <typename T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

// xcb replies come from malloc and belong to the caller, hence free; a null reply makes an empty
// pointer.
template <typename T> TReply<T> Reply(T *reply)
{
    return TReply<T>(reply, &std::free);
}

} // namespace

std::unique_ptr<TX11DisplayPower> TX11DisplayPower::Create()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return nullptr;
    // This data belongs to the connection's cache and must not be freed, so it is not wrapped in
    // Reply.
    const xcb_query_extension_reply_t *dpms = xcb_get_extension_data(connection, &xcb_dpms_id);
    if (!dpms || !dpms->present)
        return nullptr;
    const auto capable = Reply(xcb_dpms_capable_reply(connection, xcb_dpms_capable(connection), nullptr));
    if (!capable || !capable->capable)
        return nullptr;
    return std::unique_ptr<TX11DisplayPower>(new TX11DisplayPower(connection));
}

TX11DisplayPower::~TX11DisplayPower()
{
    SetOn(true);
}

QString TX11DisplayPower::Way() const
{
    return QStringLiteral("DPMS of the X server");
}

void TX11DisplayPower::SetOn(bool on)
{
    if (on == !m_dark)
        return;
    if (!on) {
        const auto info = Reply(xcb_dpms_info_reply(m_connection, xcb_dpms_info(m_connection), nullptr));
        m_enabledBefore = info && info->state;
        if (!m_enabledBefore)
            xcb_dpms_enable(m_connection);
        xcb_dpms_force_level(m_connection, XCB_DPMS_DPMS_MODE_OFF);
    } else {
        // Forced before disabling, as the server accepts a level only while DPMS is enabled.
        xcb_dpms_force_level(m_connection, XCB_DPMS_DPMS_MODE_ON);
        if (!m_enabledBefore)
            xcb_dpms_disable(m_connection);
    }
    m_dark = !on;
    xcb_flush(m_connection);
}

bool TX11DisplayPower::ReportedOn() const
{
    const auto info = Reply(xcb_dpms_info_reply(m_connection, xcb_dpms_info(m_connection), nullptr));
    // No answer, or DPMS disabled, counts as lit.
    return !info || !info->state || info->power_level == XCB_DPMS_DPMS_MODE_ON;
}
