#pragma once

#include "DisplaySwitch.h"

#include <cstdint>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_output;
struct wl_registry;
struct zwlr_output_power_manager_v1;
struct zwlr_output_power_v1;

// Switches a wlroots compositor's outputs off and on through its output power protocol
// (zwlr_output_power_manager_v1), on Qt's display connection and an event queue of its own, as the idle inhibitor
// does. Every output at the start is switched; the compositor's answer (the mode each output reports) is read back.
class TWaylandDisplayPower : public TDisplaySwitch {
  public:
    // Null where the display is no Wayland one or its compositor does not offer the protocol.
    static std::unique_ptr<TWaylandDisplayPower> Create();
    ~TWaylandDisplayPower() override;

    QString Way() const override;
    void SetOn(bool on) override;
    // True unless an output reports that it is off.
    bool ReportedOn() const;

  private:
    struct TOutput {
        TWaylandDisplayPower *Owner = nullptr;
        uint32_t Name = 0; // the compositor's global
        uint32_t Version = 1;
        wl_output *Output = nullptr; // bound only where the compositor offers output power
        zwlr_output_power_v1 *Power = nullptr;
        bool On = true;
        bool Failed = false;
    };

    TWaylandDisplayPower() = default;
    static void OnGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void OnMode(void *data, zwlr_output_power_v1 *power, uint32_t mode);
    static void OnFailed(void *data, zwlr_output_power_v1 *power);

    wl_display *m_display = nullptr;
    wl_event_queue *m_queue = nullptr;
    zwlr_output_power_manager_v1 *m_manager = nullptr;
    std::vector<std::unique_ptr<TOutput>> m_outputs;
    bool m_dark = false;
};
