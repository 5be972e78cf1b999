// Reads "QuvDesk_cfg.txt" from arbitrary bytes.
#include "items/ConfigFlags.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The parsed flags are dropped: only a crash or a sanitizer report counts as a finding.
    ParseConfigFlags(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}
