/*
 * Mounts and unmounts file systems by calling udisks2 over one sd-bus connection, which the client
 * owns from connect until its destructor. Both operations first go through findFileSystem, which
 * turns a device node into the service's object and its present mount points, and call the service
 * only when the state must change. sd-bus reports failure as a negative errno, a named D-Bus error
 * or both; the failure helpers fold these into one MountOutcome.
 */
#include "platform/linux/UdisksClient.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qv::linuxblk {

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/UDisks2/Manager";
constexpr const char* kManagerInterface = "org.freedesktop.UDisks2.Manager";
constexpr const char* kFileSystemInterface = "org.freedesktop.UDisks2.Filesystem";
// Mounting may wait for the user to authorise it through a polkit agent.
constexpr std::uint64_t kCallTimeoutUs = 120ULL * 1000 * 1000;

// sd-bus objects released at the end of a scope.
struct Error {
    sd_bus_error value = SD_BUS_ERROR_NULL;
    ~Error() { sd_bus_error_free(&value); }
    // An empty name means that no D-Bus error was recorded; the callers test for failure this way.
    std::string name() const { return value.name != nullptr ? value.name : ""; }
    std::string text() const { return value.message != nullptr ? value.message : ""; }
};

// Owns one reference to a message. Strings and arrays read from a message point into it, so they
// must be copied before it goes out of scope.
struct Message {
    sd_bus_message* value = nullptr;
    ~Message() { sd_bus_message_unref(value); }
};

// A named D-Bus error comes before the numeric result, as it says more. Without a name the result
// is read as a negative errno: -110 gives the system's text for error 110, and a result that is
// not negative is told as EIO.
MountOutcome failure(const Error& error, int result) {
    MountOutcome outcome;
    if (!error.name().empty()) {
        outcome.error = udisksErrorKind(error.name(), error.text());
        outcome.message = error.text().empty() ? error.name() : error.text();
    } else {
        outcome.error = MountError::Failed;
        outcome.message = std::strerror(result < 0 ? -result : EIO);
    }
    return outcome;
}

// For failures found by this client itself; the mount point stays empty.
MountOutcome failure(MountError kind, std::string message) { return {kind, {}, std::move(message), {}}; }

// Calls a file system's Mount or Unmount with no options; the call's result.
int callFileSystem(sd_bus* bus, const std::string& object, const char* method, Error& error, Message& reply) {
    Message call;
    int result =
        sd_bus_message_new_method_call(bus, &call.value, kUdisksService, object.c_str(), kFileSystemInterface, method);
    // Both methods take a dictionary of options; the 0 is its number of entries, and the argument
    // cannot be left out. Each step runs only if the one before succeeded, so result keeps the
    // first failure.
    if (result >= 0) result = sd_bus_message_append(call.value, "a{sv}", 0);
    if (result >= 0) result = sd_bus_call(bus, call.value, kCallTimeoutUs, &error.value, &reply.value);
    return result;
}

// An array of byte strings, each ending in a zero byte (a file system's MountPoints).
std::vector<std::string> readByteStrings(sd_bus_message* reply) {
    std::vector<std::string> strings;
    if (sd_bus_message_enter_container(reply, 'a', "ay") <= 0) return strings;
    for (;;) {
        const void* data = nullptr;
        std::size_t size = 0;
        // Returns 0 at the end of the outer array and a negative number on a malformed message;
        // both end the loop with the strings read so far.
        if (sd_bus_message_read_array(reply, 'y', &data, &size) <= 0) break;
        std::string text(static_cast<const char*>(data), size);
        while (!text.empty() && text.back() == '\0') text.pop_back();
        // The bytes of "/mnt/a" arrive with a closing zero, seven in all, and leave six. An entry
        // that is empty or has a zero byte inside is no usable path and is dropped.
        if (text.find('\0') == std::string::npos && !text.empty()) strings.push_back(std::move(text));
    }
    sd_bus_message_exit_container(reply);
    return strings;
}

// The service's object paths for a device node (Manager.ResolveDevice).
std::vector<std::string> resolveDevice(sd_bus* bus, const std::string& node, Error& error) {
    Message reply;
    std::vector<std::string> objects;
    // The arguments are two dictionaries: the first has 1 entry, "path" with the node as a string,
    // and the second, the options, has 0. The counts must match the values that follow, since the
    // call takes them unchecked.
    const int result = sd_bus_call_method(bus, kUdisksService, kManagerPath, kManagerInterface, "ResolveDevice",
                                          &error.value, &reply.value, "a{sv}a{sv}", 1, "path", "s", node.c_str(), 0);
    // The list is empty both on failure and when no object matches; the caller tells them apart by
    // error.
    if (result < 0) return objects;
    if (sd_bus_message_enter_container(reply.value, 'a', "o") <= 0) return objects;
    const char* path = nullptr;
    while (sd_bus_message_read(reply.value, "o", &path) > 0) objects.emplace_back(path);
    sd_bus_message_exit_container(reply.value);
    return objects;
}

}  // namespace

// Fills exactly the part of the probe that chooseMountService needs: busError, the service's
// error, or the version. The bus is closed again on the path where the service fails.
std::unique_ptr<UdisksClient> UdisksClient::connect(MountServiceProbe& probe) {
    sd_bus* bus = nullptr;
    if (const int opened = sd_bus_open_system(&bus); opened < 0) {
        // sd-bus returns the errno negated; the probe holds it as a positive number.
        probe.busError = -opened;
        return nullptr;
    }
    // A mount may need the user's consent: polkit may ask through the user's agent.
    sd_bus_set_allow_interactive_authorization(bus, 1);
    Error error;
    char* version = nullptr;
    // Reading the version doubles as the test that the service is there and willing to answer.
    if (sd_bus_get_property_string(bus, kUdisksService, kManagerPath, kManagerInterface, "Version", &error.value,
                                   &version) < 0) {
        // A failure without a name still needs one here, because an empty serviceErrorName would
        // be taken for an answer.
        probe.serviceErrorName = error.name().empty() ? "org.freedesktop.DBus.Error.NoReply" : error.name();
        probe.serviceErrorText = error.text();
        sd_bus_flush_close_unref(bus);
        return nullptr;
    }
    probe.version = version != nullptr ? version : "";
    std::free(version);  // sd-bus hands the string over, allocated with malloc
    // The constructor is private, so std::make_unique cannot reach it. From here on the client
    // closes the bus.
    return std::unique_ptr<UdisksClient>(new UdisksClient(bus));
}

// Sends what is still queued before the connection is closed and released.
UdisksClient::~UdisksClient() { sd_bus_flush_close_unref(bus_); }

MountOutcome UdisksClient::findFileSystem(const std::string& node, std::string& objectPath,
                                          std::vector<std::string>& mountPoints) {
    // The area's file system fills the unit; a unit someone partitioned carries it in its first partition.
    MountOutcome last = failure(MountError::NotFound, "udisks2 does not know " + node);
    // For "/dev/sdc" this tries "/dev/sdc" and then "/dev/sdc1"; the first object with a file
    // system wins.
    for (const std::string& candidate : {node, node + "1"}) {
        Error error;
        const std::vector<std::string> objects = resolveDevice(bus_, candidate, error);
        // An error such as a refused authorisation or a lost service would meet the second
        // candidate too, so it is returned at once. Only the kind NoFileSystem lets the search go
        // on.
        if (!error.name().empty() && udisksErrorKind(error.name(), error.text()) != MountError::NoFileSystem) {
            return failure(error, -EIO);
        }
        for (const std::string& object : objects) {
            Error propertyError;
            Message reply;
            // One read does two jobs: it succeeds only on an object with a file system, and it
            // brings the mount points along.
            if (sd_bus_get_property(bus_, kUdisksService, object.c_str(), kFileSystemInterface, "MountPoints",
                                    &propertyError.value, &reply.value, "aay") < 0) {
                // Replaces the "does not know" outcome, so the caller learns that the device was
                // found but holds nothing to mount.
                last = failure(MountError::NoFileSystem, candidate + " carries no file system udisks2 can mount");
                continue;
            }
            objectPath = object;
            mountPoints = readByteStrings(reply.value);
            return {};
        }
    }
    return last;
}

MountOutcome UdisksClient::mount(const std::string& node) {
    std::string object;
    std::vector<std::string> points;
    if (MountOutcome found = findFileSystem(node, object, points); !found.ok()) return found;
    // An existing mount is reported without a call to the service, so mounting twice is no error.
    if (!points.empty()) return {MountError::None, points.front(), {}, {}};
    Error error;
    Message reply;
    const int result = callFileSystem(bus_, object, "Mount", error, reply);
    if (result < 0) return failure(error, result);
    const char* point = nullptr;
    // point lies in reply's memory, which lasts until this method returns.
    if (sd_bus_message_read(reply.value, "s", &point) < 0 || point == nullptr) {
        return failure(MountError::Failed, "udisks2 did not tell the mount point");
    }
    return {MountError::None, point, {}, {}};
}

MountOutcome UdisksClient::unmount(const std::string& node) {
    std::string object;
    std::vector<std::string> points;
    if (MountOutcome found = findFileSystem(node, object, points); !found.ok()) return found;
    // Nothing is mounted, so there is nothing to do, and that counts as success with an empty
    // mount point.
    if (points.empty()) return {};
    Error error;
    Message reply;
    const int result = callFileSystem(bus_, object, "Unmount", error, reply);
    MountOutcome outcome = result < 0 ? failure(error, result) : MountOutcome{};
    // The service tells a file system that was not mounted as a failure: done all the same.
    if (error.name() == "org.freedesktop.UDisks2.Error.NotMounted") outcome = {};
    // Set on failure too: points was read before the call, so the caller can name the place that
    // is still mounted.
    outcome.mountPoint = points.front();
    return outcome;
}

}  // namespace qv::linuxblk
