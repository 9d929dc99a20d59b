// The hint bytes come from the drive's security block: any bytes must turn
// into text without reading outside them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/Utf16Text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> exact(data, data + size);  // exact size, so an over-read is caught
    const std::string text = qv::utf16leToUtf8(exact);
    (void)text;
    return 0;
}
