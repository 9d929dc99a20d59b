// Any bytes a drive may hold in its security slot: decoding must stay inside
// the block and the record's fields, and the decoded lengths inside their caps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "security/PasswordMatch.h"
#include "security/SecurityBlockCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::array<std::uint8_t, 32> key = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    qv::SecurityRecord record;
    std::copy_n(data, std::min(size, record.securityBlock.size()), record.securityBlock.begin());
    qv::DecodeSecurityBlock(record, key);
    if (record.passwordLength > 32 || record.hintLength > 64 || record.reservedLength > 64) std::abort();
    const std::uint8_t typed[] = {'p', 'a', 's', 's'};
    (void)qv::passwordsMatch(record, typed);

    // What was decoded encodes again whenever it came from a current block.
    if (record.versionMarker == qv::kVersionCurrent) {
        qv::SecurityRecord again = record;
        if (!qv::EncodeSecurityBlock(again, key,
                                     qv::BlockLayout{static_cast<std::uint8_t>(record.randomByte % 255u), 1}))
            std::abort();
    }
    return 0;
}
