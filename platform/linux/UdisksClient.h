#pragma once
// A client of the udisks2 service on the D-Bus system bus (sd-bus): finds the
// service's object for a device node, and mounts and unmounts its file
// system as the calling user, under the service's own authorisation rules.
#include <memory>
#include <string>
#include <vector>

#include "platform/VolumeMounter.h"
#include "platform/linux/UdisksAnswers.h"

struct sd_bus;

namespace qv::linuxblk {

class UdisksClient {
public:
    // Opens the system bus and asks the service its version (which starts a
    // service the bus activates on demand); nullptr when either fails, with
    // what was found in probe.
    static std::unique_ptr<UdisksClient> connect(MountServiceProbe& probe);
    ~UdisksClient();
    UdisksClient(const UdisksClient&) = delete;
    UdisksClient& operator=(const UdisksClient&) = delete;

    // node: "/dev/sdc". Mount returns the mount point (the existing one when
    // the file system is mounted already).
    MountOutcome mount(const std::string& node);
    // Unmounts every mount of the node's file system; mountPoint tells the first it had.
    MountOutcome unmount(const std::string& node);

private:
    explicit UdisksClient(sd_bus* bus) : bus_(bus) {}
    // The object of node's file system; error set when there is none.
    MountOutcome findFileSystem(const std::string& node, std::string& objectPath,
                                std::vector<std::string>& mountPoints);
    sd_bus* bus_;
};

}  // namespace qv::linuxblk
