#pragma once
// Mounts on Linux: through udisks2 where it runs on the system bus, so that
// the desktop's mount folder and file manager follow; where it does not, the
// program mounts nothing and leaves mounting to the system. Either way the
// kernel's mount table tells where a volume is mounted, and /proc who holds it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/VolumeMounter.h"
#include "platform/linux/UdisksAnswers.h"

namespace qv::linuxblk {

class UdisksClient;

class LinuxVolumeMounter final : public VolumeMounter {
public:
    LinuxVolumeMounter();
    ~LinuxVolumeMounter() override;

    std::string mechanism() const override;
    bool available() const override;
    MountOutcome mount(const std::string& volume) override;
    MountOutcome unmount(const std::string& volume) override;
    std::vector<std::string> mountPoints(const std::string& volume) override;
    std::vector<ProcessHolder> holdersOf(const std::string& mountPoint) override;

private:
    // Connects on first use: a command that only reads mount points needs no bus.
    UdisksClient* client() const;
    mutable bool probed_ = false;
    mutable MountServiceChoice choice_;
    mutable std::unique_ptr<UdisksClient> client_;
};

}  // namespace qv::linuxblk
