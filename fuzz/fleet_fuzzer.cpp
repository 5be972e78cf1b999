// Reads arbitrary bytes as a fleet command, a panel's status and a reply; aborts when a command is taken without
// a known name or with arguments out of range, or when a refusal gives no reason.
#include "fleet/FleetProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray payload(reinterpret_cast<const char *>(data), qsizetype(size));

    const TParsedCommand parsed = ParseFleetCommand(payload);
    if (parsed.Command) {
        if (CommandName(parsed.Command->Cmd).isEmpty())
            std::abort();
        if (parsed.Command->Cmd == TFleetCommand::Zoom &&
            (parsed.Command->Percent < 25 || parsed.Command->Percent > 500))
            std::abort();
        if (parsed.Command->Cmd == TFleetCommand::Run && parsed.Command->Position < 0)
            std::abort();
    } else if (parsed.Error.isEmpty()) {
        std::abort();
    }
    (void)ReplyJson(parsed.Id, !parsed.Command, parsed.Error);

    if (const std::optional<TPanelStatus> status = ParseStatusJson(payload))
        (void)StatusJson(*status);
    (void)ParseReplyJson(payload);
    (void)SplitPanelTopic(DefaultTopicRoot, QString::fromUtf8(payload));
    return 0;
}
