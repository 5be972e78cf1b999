// Splits arbitrary text as a URL and as reply lines; aborts when a split URL does not survive its own wire form
// or when lines do not survive being joined again.
#include "common/DebugPrint.h"
#include "common/TextLines.h"
#include "service/ParsedUrl.h"
#include "service/WinHttpClient.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        SetDebugPrintSink([](const QString &line) {
            for (const QChar c : line)
                if (c.unicode() < 0x20)
                    std::abort(); // a diagnostic must stay one line
        });
        return true;
    }();
    (void)quiet;

    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const TwhParsedURL url(text);
    if (url.IsValid()) {
        const TwhParsedURL again(QString::fromUtf8(url.WireURL));
        if (!again.IsValid() || again.Scheme != url.Scheme || again.HostName != url.HostName ||
            again.Port != url.Port || again.UrlPath != url.UrlPath || again.ExtraInfo != url.ExtraInfo)
            std::abort();
    }

    const QStringList lines = SplitTextLines(text);
    if (SplitTextLines(JoinTextLines(lines)) != lines)
        std::abort();

    if (size >= sizeof(int)) {
        int code = 0;
        std::memcpy(&code, data, sizeof code);
        KxWinHTTP::StatusText(code);
    }
    return 0;
}
