#pragma once
// A stand-in for a unit's node: a temporary regular file, removed at the end.
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/linux/DiskSessionLocks.h"

namespace qv::linuxblk {

class StandIn {
public:
    StandIn() {
        char name[] = "/tmp/qv-lock-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
    }
    ~StandIn() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// A stand-in file for a unit's node: a regular file has no device number.
inline DiskSessionLocks::Node file(const std::string& path) { return {path, std::nullopt}; }

}  // namespace qv::linuxblk
