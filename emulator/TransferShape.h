#pragma once
// How the controller checks the host's transfer against a command: its
// direction and its length in bytes.
#include <cstddef>

#include "platform/PassThrough.h"

namespace qv::emu {

inline bool noData(const ScsiRequest& r) { return r.data.empty(); }
inline bool dataIn(const ScsiRequest& r, std::size_t min, std::size_t max) {
    return r.direction == DataDirection::FromDevice && r.data.size() >= min && r.data.size() <= max;
}
inline bool dataOut(const ScsiRequest& r, std::size_t exact) {
    return r.direction == DataDirection::ToDevice && r.data.size() == exact;
}

}  // namespace qv::emu
