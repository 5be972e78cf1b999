/*
 * Turns outputs off and on over Qt's Wayland connection with proxies on a private event queue, so
 * their events are handled only when the code here dispatches them. Create collects the globals in
 * one roundtrip, then binds each output with its power control, and gives null if the manager or
 * outputs are lacking. SetOn sends the mode and waits for the answers, which OnMode and OnFailed
 * store in each TOutput for ReportedOn to read.
 */
#include "DisplayPowerWayland.h"

#include "common/DebugPrint.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

#include "wlr-output-power-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <cstring>

namespace {

// The registry listener needs a handler for this event too. Outputs that go away stay in m_outputs
// until the destructor.
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}

} // namespace

std::unique_ptr<TWaylandDisplayPower> TWaylandDisplayPower::Create()
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return nullptr;
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    auto *display =
        native ? static_cast<wl_display *>(native->nativeResourceForIntegration(QByteArrayLiteral("wl_display")))
               : nullptr;
    if (!display)
        return nullptr;
    std::unique_ptr<TWaylandDisplayPower> power(new TWaylandDisplayPower);
    power->m_display = display;
    // Qt's thread reads the default queue; the globals and the modes come to this one, read here.
    power->m_queue = wl_display_create_queue(display);
    // A registry made from the wrapper is on the private queue from birth. Moving it there
    // afterwards would leave a moment in which Qt's thread could take its first events from the
    // default queue.
    auto *wrapper = static_cast<wl_display *>(wl_proxy_create_wrapper(display));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapper), power->m_queue);
    wl_registry *registry = wl_display_get_registry(wrapper);
    wl_proxy_wrapper_destroy(wrapper);
    static const wl_registry_listener listener = {&TWaylandDisplayPower::OnGlobal, OnGlobalRemove};
    wl_registry_add_listener(registry, &listener, power.get());
    wl_display_roundtrip_queue(display, power->m_queue);
    if (!power->m_manager || power->m_outputs.empty()) {
        // The registry goes first, since the destructor run by the return destroys the queue it
        // belongs to.
        wl_registry_destroy(registry);
        return nullptr;
    }
    static const zwlr_output_power_v1_listener powerListener = {&TWaylandDisplayPower::OnMode,
                                                                &TWaylandDisplayPower::OnFailed};
    // Bound only now because the manager may be announced after the outputs, and each power
    // control needs both.
    for (const auto &output : power->m_outputs) {
        // Version 3 can be released: the compositor then drops its side too, and names it no more in the events
        // of Qt's surfaces (entering an output), which would reach Qt with an output this side had destroyed.
        output->Output = static_cast<wl_output *>(
            wl_registry_bind(registry, output->Name, &wl_output_interface, std::min(output->Version, 3u)));
        output->Power = zwlr_output_power_manager_v1_get_output_power(power->m_manager, output->Output);
        // The listener keeps the bare TOutput pointer; each is allocated on its own, so growth of
        // the vector does not move it.
        zwlr_output_power_v1_add_listener(output->Power, &powerListener, output.get());
    }
    // Without the registry no later output is learned of, so one plugged in after this is not
    // switched.
    wl_registry_destroy(registry);
    wl_display_roundtrip_queue(display, power->m_queue); // each output's mode now
    return power;
}

TWaylandDisplayPower::~TWaylandDisplayPower()
{
    SetOn(true);
    for (const auto &output : m_outputs) {
        if (output->Power)
            zwlr_output_power_v1_destroy(output->Power);
        if (!output->Output)
            continue;
        if (wl_proxy_get_version(reinterpret_cast<wl_proxy *>(output->Output)) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
            wl_output_release(output->Output);
        else
            wl_output_destroy(output->Output);
    }
    if (m_manager)
        zwlr_output_power_manager_v1_destroy(m_manager);
    if (m_queue) {
        // Destroy and release requests are only buffered until flushed. The queue goes last, after
        // the proxies attached to it.
        wl_display_flush(m_display);
        wl_event_queue_destroy(m_queue);
    }
}

void TWaylandDisplayPower::OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface,
                                    uint32_t version)
{
    auto *self = static_cast<TWaylandDisplayPower *>(data);
    if (!self->m_manager && std::strcmp(interface, zwlr_output_power_manager_v1_interface.name) == 0) {
        self->m_manager = static_cast<zwlr_output_power_manager_v1 *>(
            wl_registry_bind(registry, name, &zwlr_output_power_manager_v1_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto output = std::make_unique<TOutput>();
        output->Owner = self;
        output->Name = name;
        output->Version = version;
        self->m_outputs.push_back(std::move(output));
    }
}

void TWaylandDisplayPower::OnMode(void *data, zwlr_output_power_v1 *, uint32_t mode)
{
    static_cast<TOutput *>(data)->On = mode == ZWLR_OUTPUT_POWER_V1_MODE_ON;
}

void TWaylandDisplayPower::OnFailed(void *data, zwlr_output_power_v1 *)
{
    auto *output = static_cast<TOutput *>(data);
    if (!output->Failed)
        LogWarning(LogKiosk(), QStringLiteral("Display power: the compositor refused the output's power control "
                                              "(another client holds it, or the output went away)"));
    output->Failed = true;
}

QString TWaylandDisplayPower::Way() const
{
    return QStringLiteral("the Wayland compositor's output power (zwlr_output_power_manager_v1)");
}

void TWaylandDisplayPower::SetOn(bool on)
{
    // m_dark holds what was last asked for, not what outputs report, so a repeated call sends
    // nothing.
    if (on == !m_dark)
        return;
    m_dark = !on;
    for (const auto &output : m_outputs) {
        if (!output->Failed)
            zwlr_output_power_v1_set_mode(output->Power,
                                          on ? ZWLR_OUTPUT_POWER_V1_MODE_ON : ZWLR_OUTPUT_POWER_V1_MODE_OFF);
    }
    // The compositor answers with each output's new mode.
    wl_display_roundtrip_queue(m_display, m_queue);
}

bool TWaylandDisplayPower::ReportedOn() const
{
    // Handles events already queued without reading the socket or waiting, so the result is as
    // fresh as the last read.
    wl_display_dispatch_queue_pending(m_display, m_queue);
    for (const auto &output : m_outputs) {
        // A refused output counts as on, whatever mode it last reported.
        if (!output->Failed && !output->On)
            return false;
    }
    return true;
}
