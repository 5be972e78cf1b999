// Judges arbitrary reply bodies as the logins do; the first byte picks the exchange's result code.
#include "common/TextLines.h"
#include "items/LoginReply.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const int results[] = {200, 200, 200, 404, 503, -12029, 0};
    const int result = results[data[0] % (sizeof results / sizeof results[0])];
    const QStringList lines =
        SplitTextLines(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    JudgeLoginReply(result, QStringLiteral("status"), lines, QStringLiteral("unknown"));
    ReplyValue(lines, QStringLiteral("SID"));
    DelimitedText(lines);
    return 0;
}
