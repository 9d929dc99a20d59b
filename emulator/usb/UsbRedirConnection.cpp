/*
 * Carries usbredir packets between a socket and a UsbMassStorageDevice. The constructor registers
 * the Callbacks with the parser and sends the greeting; the peer's hello then triggers
 * announceDevice(). Each service() call lets the parser read, which runs the callbacks, and then
 * writes out the answers they queued. Failures and an unplug meet in end(), which sets over_ for
 * good; from then on service() returns false and control and bulk packets no longer reach the
 * device.
 */
#include "emulator/usb/UsbRedirConnection.h"

#include <sys/socket.h>
#include <usbredirparser.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace qv::emu::usb {
namespace {
constexpr const char* kVersion = "quenvault-emu usb";

// Index of an endpoint in the protocol's tables: IN endpoints from 16.
constexpr int endpointIndex(std::uint8_t address) { return ((address & 0x80) >> 3) | (address & 0x0F); }

// Lower case and without a prefix: 128 gives 80.
std::string hex(unsigned value) {
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}
}  // namespace

// The parser is a C library and takes plain function pointers, so these are static and find their
// connection through priv, which the constructor sets. Packet data passed to a callback is the
// callback's to free, on every path; the headers are not.
struct UsbRedirConnection::Callbacks {
    static UsbRedirConnection& self(void* priv) { return *static_cast<UsbRedirConnection*>(priv); }

    // Lower levels are more severe, so this keeps errors and warnings and drops informational and
    // debug messages.
    static void log(void* priv, int level, const char* message) {
        if (level <= usbredirparser_warning) self(priv).traceLine(std::string("usbredir: ") + message);
    }

    // The parser reads 0 as "nothing more for now" and -1 as an I/O error.
    static int read(void* priv, std::uint8_t* data, int count) {
        UsbRedirConnection& c = self(priv);
        // MSG_DONTWAIT keeps the call from blocking even on a blocking socket. The parser goes on
        // reading until it gets 0, so without the flag service() would hang once the input is used
        // up.
        const ssize_t n = ::recv(c.fd_, data, static_cast<std::size_t>(count), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
        // recv returning 0 is the peer's orderly close. It must become -1, or the parser would
        // take it for an idle socket. The precise reason is recorded here, before service() adds
        // its general one.
        c.end(n == 0 ? "the peer closed the connection" : std::string("read failed: ") + std::strerror(errno));
        return -1;
    }

    // Sends the whole buffer or ends the connection. It expects a blocking socket: a full send
    // buffer then makes send wait, whereas EAGAIN would take the failure path.
    static int write(void* priv, std::uint8_t* data, int count) {
        UsbRedirConnection& c = self(priv);
        int done = 0;
        while (done < count) {
            // A partial send resumes at data + done. MSG_NOSIGNAL turns a write to a closed peer
            // into an EPIPE error instead of a SIGPIPE that would kill the process.
            const ssize_t n = ::send(c.fd_, data + done, static_cast<std::size_t>(count - done), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                c.end(std::string("write failed: ") + std::strerror(errno));
                return -1;
            }
            done += static_cast<int>(n);
        }
        return done;
    }

    static void hello(void* priv, usb_redir_hello_header* header) {
        UsbRedirConnection& c = self(priv);
        // The version is a fixed-size field that need not end in a null, so strnlen bounds the
        // copy.
        c.traceLine(std::string("peer: ") +
                    std::string(header->version, strnlen(header->version, sizeof header->version)));
        // Announcing waits for the hello because the peer's capabilities decide the layout of the
        // packets that follow.
        c.announceDevice();
    }

    // The protocol has no reply to a reset, so nothing is sent.
    static void reset(void* priv) {
        UsbRedirConnection& c = self(priv);
        c.traceLine("bus reset");
        c.device_.busReset();
    }

    static void setConfiguration(void* priv, std::uint64_t id, usb_redir_set_configuration_header* header) {
        UsbRedirConnection& c = self(priv);
        const bool ok = c.device_.setConfiguration(header->configuration);
        c.traceLine("set configuration " + std::to_string(header->configuration) + (ok ? "" : " refused"));
        usb_redir_configuration_status_header status{};
        status.status = ok ? usb_redir_success : usb_redir_stall;
        // Read back from the device after the attempt: when the value was refused, the peer learns
        // the configuration still in force.
        status.configuration = c.device_.configuration();
        usbredirparser_send_configuration_status(c.parser_, id, &status);
    }

    static void getConfiguration(void* priv, std::uint64_t id) {
        UsbRedirConnection& c = self(priv);
        usb_redir_configuration_status_header status{};
        status.status = usb_redir_success;
        status.configuration = c.device_.configuration();
        usbredirparser_send_configuration_status(c.parser_, id, &status);
    }

    static void setAltSetting(void* priv, std::uint64_t id, usb_redir_set_alt_setting_header* header) {
        UsbRedirConnection& c = self(priv);
        const bool ok = c.device_.setInterface(header->interface, header->alt);
        usb_redir_alt_setting_status_header status{};
        status.status = ok ? usb_redir_success : usb_redir_stall;
        status.interface = header->interface;
        // After a refusal the peer is told alternate 0, the only one there is.
        status.alt = ok ? header->alt : 0;
        usbredirparser_send_alt_setting_status(c.parser_, id, &status);
    }

    static void getAltSetting(void* priv, std::uint64_t id, usb_redir_get_alt_setting_header* header) {
        UsbRedirConnection& c = self(priv);
        usb_redir_alt_setting_status_header status{};
        // Interface 0 exists only while the device is configured. The alternate stays 0 from the
        // initialization of status.
        const bool known = header->interface == 0 && c.device_.configuration() != 0;
        status.status = known ? usb_redir_success : usb_redir_inval;
        status.interface = header->interface;
        usbredirparser_send_alt_setting_status(c.parser_, id, &status);
    }

    static void control(void* priv, std::uint64_t id, usb_redir_control_packet_header* header, std::uint8_t* data,
                        int length) {
        UsbRedirConnection& c = self(priv);
        // The parser knows nothing of over_ and can deliver further packets within the same read.
        // They are skipped, but their data is still freed below.
        if (!c.over_) {
            const SetupPacket setup{header->requesttype, header->request, header->value, header->index, header->length};
            const ControlReply reply =
                c.device_.control(setup, std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
            c.traceLine("control " + hex(setup.requestType) + " " + hex(setup.request) + " value " + hex(setup.value) +
                        " index " + hex(setup.index) + " length " + std::to_string(setup.length) +
                        (reply.stall ? ": stall" : ": " + std::to_string(reply.data.size()) + " bytes"));
            // Starting from the request's header returns its endpoint and setup fields to the
            // peer; only status and length change. The id ties the answer to the request.
            usb_redir_control_packet_header answer = *header;
            answer.status = reply.stall ? usb_redir_stall : usb_redir_success;
            const bool toHost = (header->requesttype & 0x80) != 0;
            // To the host, the length counts the bytes returned; from the host, the bytes taken.
            // As the device stalls any request that brings data, an accepted one from the host
            // always reports 0.
            answer.length = static_cast<std::uint16_t>(toHost ? reply.data.size() : (reply.stall ? 0 : length));
            // The cast is needed because the library takes a non-const pointer. A host-to-device
            // answer carries no data, only the header.
            usbredirparser_send_control_packet(
                c.parser_, id, &answer,
                toHost && !reply.data.empty() ? const_cast<std::uint8_t*>(reply.data.data()) : nullptr,
                toHost ? static_cast<int>(reply.data.size()) : 0);
        }
        usbredirparser_free_packet_data(c.parser_, data);
    }

    static void bulk(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* header, std::uint8_t* data,
                     int length) {
        UsbRedirConnection& c = self(priv);
        if (!c.over_) {
            // Bulk lengths come in two 16-bit halves: high 1 and low 0 is 65,536 bytes.
            const std::uint32_t asked = (std::uint32_t{header->length_high} << 16) | header->length;
            usb_redir_bulk_packet_header answer = *header;
            std::vector<std::uint8_t> in;
            BulkStatus status;
            // Only the direction bit is examined here; the device itself stalls an endpoint number
            // it does not have.
            if (header->endpoint & 0x80) {
                BulkInReply reply = c.device_.bulkIn(header->endpoint, asked);
                status = reply.status;
                in = std::move(reply.data);
            } else {
                status = c.device_.bulkOut(header->endpoint,
                                           std::span<const std::uint8_t>(data, static_cast<std::size_t>(length)));
            }
            // No answer is queued for this packet, and end() makes the running service() call
            // return false.
            if (status == BulkStatus::Unplug) {
                c.end("the drive vanished");
            } else {
                // IN reports the bytes actually read, which may be fewer than asked. OUT is all or
                // nothing: the full length when done, otherwise 0.
                const std::uint32_t moved = header->endpoint & 0x80      ? static_cast<std::uint32_t>(in.size())
                                            : status == BulkStatus::Done ? static_cast<std::uint32_t>(length)
                                                                         : 0;
                answer.status = status == BulkStatus::Stall ? usb_redir_stall : usb_redir_success;
                // Splits the count as it arrived: 65,536 becomes low 0 and high 1.
                answer.length = static_cast<std::uint16_t>(moved & 0xFFFF);
                answer.length_high = static_cast<std::uint16_t>(moved >> 16);
                usbredirparser_send_bulk_packet(c.parser_, id, &answer, in.empty() ? nullptr : in.data(),
                                                static_cast<int>(in.size()));
            }
        }
        usbredirparser_free_packet_data(c.parser_, data);
    }

    // The device has no isochronous or interrupt endpoints and no streams.
    static void isoOrInterruptData(void* priv, std::uint64_t, void*, std::uint8_t* data, int) {
        usbredirparser_free_packet_data(self(priv).parser_, data);
    }
    // The parser's function pointers differ in header type, so each kind needs its own wrapper
    // around the shared handler.
    static void isoPacket(void* priv, std::uint64_t id, usb_redir_iso_packet_header* h, std::uint8_t* d, int n) {
        isoOrInterruptData(priv, id, h, d, n);
    }
    static void interruptPacket(void* priv, std::uint64_t id, usb_redir_interrupt_packet_header* h, std::uint8_t* d,
                                int n) {
        isoOrInterruptData(priv, id, h, d, n);
    }
    // The rules array is handed over to the callback, which must free it even though no filtering
    // is done.
    static void filter(void*, usbredirfilter_rule* rules, int) { std::free(rules); }
    // Refused with an answer rather than ignored, so the peer is not left waiting for a status.
    // The stop and interrupt requests below do the same.
    static void startIso(void* priv, std::uint64_t id, usb_redir_start_iso_stream_header* h) {
        usb_redir_iso_stream_status_header status{usb_redir_inval, h->endpoint};
        usbredirparser_send_iso_stream_status(self(priv).parser_, id, &status);
    }
    static void stopIso(void* priv, std::uint64_t id, usb_redir_stop_iso_stream_header* h) {
        usb_redir_iso_stream_status_header status{usb_redir_inval, h->endpoint};
        usbredirparser_send_iso_stream_status(self(priv).parser_, id, &status);
    }
    static void startInterrupt(void* priv, std::uint64_t id, usb_redir_start_interrupt_receiving_header* h) {
        usb_redir_interrupt_receiving_status_header status{usb_redir_inval, h->endpoint};
        usbredirparser_send_interrupt_receiving_status(self(priv).parser_, id, &status);
    }
    static void stopInterrupt(void* priv, std::uint64_t id, usb_redir_stop_interrupt_receiving_header* h) {
        usb_redir_interrupt_receiving_status_header status{usb_redir_inval, h->endpoint};
        usbredirparser_send_interrupt_receiving_status(self(priv).parser_, id, &status);
    }
    // The fields are endpoints, stream count and status, so the status comes last here, unlike in
    // the structures above.
    static void allocStreams(void* priv, std::uint64_t id, usb_redir_alloc_bulk_streams_header* h) {
        usb_redir_bulk_streams_status_header status{h->endpoints, 0, usb_redir_inval};
        usbredirparser_send_bulk_streams_status(self(priv).parser_, id, &status);
    }
    static void freeStreams(void* priv, std::uint64_t id, usb_redir_free_bulk_streams_header* h) {
        usb_redir_bulk_streams_status_header status{h->endpoints, 0, usb_redir_inval};
        usbredirparser_send_bulk_streams_status(self(priv).parser_, id, &status);
    }
    // Every packet is answered as it arrives: nothing is left to cancel.
    static void cancel(void*, std::uint64_t) {}
};

// Failures do not throw: they go through end(), so the caller sees them as service() returning
// false, with endReason() set.
UsbRedirConnection::UsbRedirConnection(int fd, UsbMassStorageDevice& device, std::ostream* trace)
    : fd_(fd), device_(device), trace_(trace) {
    parser_ = usbredirparser_create();
    if (parser_ == nullptr) {
        end("out of memory");
        return;
    }
    // Must be set before the parser runs any callback, since each one that uses the connection
    // casts this pointer back.
    parser_->priv = this;
    parser_->log_func = Callbacks::log;
    parser_->read_func = Callbacks::read;
    parser_->write_func = Callbacks::write;
    parser_->hello_func = Callbacks::hello;
    parser_->reset_func = Callbacks::reset;
    parser_->set_configuration_func = Callbacks::setConfiguration;
    parser_->get_configuration_func = Callbacks::getConfiguration;
    parser_->set_alt_setting_func = Callbacks::setAltSetting;
    parser_->get_alt_setting_func = Callbacks::getAltSetting;
    parser_->control_packet_func = Callbacks::control;
    parser_->bulk_packet_func = Callbacks::bulk;
    parser_->iso_packet_func = Callbacks::isoPacket;
    parser_->interrupt_packet_func = Callbacks::interruptPacket;
    parser_->filter_filter_func = Callbacks::filter;
    parser_->start_iso_stream_func = Callbacks::startIso;
    parser_->stop_iso_stream_func = Callbacks::stopIso;
    parser_->start_interrupt_receiving_func = Callbacks::startInterrupt;
    parser_->stop_interrupt_receiving_func = Callbacks::stopInterrupt;
    parser_->alloc_bulk_streams_func = Callbacks::allocStreams;
    parser_->free_bulk_streams_func = Callbacks::freeStreams;
    parser_->cancel_data_packet_func = Callbacks::cancel;
    // A capability counts only when both sides offer it. These let announceDevice() send the
    // device version and packet sizes, and let bulk() use the high half of the length.
    std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
    usbredirparser_caps_set_cap(caps, usb_redir_cap_connect_device_version);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_ep_info_max_packet_size);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_64bits_ids);
    usbredirparser_caps_set_cap(caps, usb_redir_cap_32bits_bulk_length);
    // Queues the hello; the write after it sends it. The flag makes this side the one that owns
    // the device.
    usbredirparser_init(parser_, kVersion, caps, USB_REDIR_CAPS_SIZE, usbredirparser_fl_usb_host);
    // When the write callback failed, it has already recorded its own reason, and that one stays.
    if (usbredirparser_do_write(parser_) != 0) end("cannot send the greeting");
}

UsbRedirConnection::~UsbRedirConnection() {
    // Null when creation failed in the constructor. The socket is left open for its owner.
    if (parser_ != nullptr) usbredirparser_destroy(parser_);
}

// Order matters: the protocol wants the interface and endpoint tables before the connect packet,
// on which the peer plugs the device in.
void UsbRedirConnection::announceDevice() {
    usb_redir_interface_info_header interfaces{};
    interfaces.interface_count = 1;
    interfaces.interface[0] = 0;
    interfaces.interface_class[0] = kInterfaceClassMassStorage;
    interfaces.interface_subclass[0] = kInterfaceSubclassScsi;
    interfaces.interface_protocol[0] = kInterfaceProtocolBulkOnly;
    usbredirparser_send_interface_info(parser_, &interfaces);

    usb_redir_ep_info_header endpoints{};
    // Type 0 means control, so a zeroed table would declare every slot a control endpoint. Filling
    // it with the invalid type leaves just the entries set below.
    std::memset(endpoints.type, usb_redir_type_invalid, sizeof endpoints.type);
    // Both directions of endpoint 0 have their own slot: 0x00 goes to 0, and 0x80 >> 3 gives 16.
    for (std::uint8_t control : {std::uint8_t{0x00}, std::uint8_t{0x80}}) {
        endpoints.type[endpointIndex(control)] = usb_redir_type_control;
        endpoints.max_packet_size[endpointIndex(control)] = kControlMaxPacket;
    }
    for (std::uint8_t bulk : {kBulkInEndpoint, kBulkOutEndpoint}) {
        endpoints.type[endpointIndex(bulk)] = usb_redir_type_bulk;
        endpoints.max_packet_size[endpointIndex(bulk)] = kBulkMaxPacket;
    }
    usbredirparser_send_ep_info(parser_, &endpoints);

    const UsbIdentity& identity = device_.identity();
    usb_redir_device_connect_header connect{};
    connect.speed = usb_redir_speed_high;
    connect.vendor_id = identity.vendorId;
    connect.product_id = identity.productId;
    connect.device_version_bcd = identity.deviceRelease;
    usbredirparser_send_device_connect(parser_, &connect);
    traceLine("device announced");
}

// Runs one round and does not wait for input, so the caller can call it whenever the socket is
// readable.
bool UsbRedirConnection::service() {
    if (over_) return false;
    // Callbacks run inside this call and may end the connection themselves, which is why over_ is
    // tested again before each later step.
    const int read = usbredirparser_do_read(parser_);
    // Just the I/O error ends the connection here; other results let the round go on to the write.
    if (!over_ && read == usbredirparser_read_io_error) end("read failed");
    if (!over_ && usbredirparser_has_data_to_write(parser_) > 0 && usbredirparser_do_write(parser_) != 0)
        end("write failed");
    return !over_;
}

// The first reason wins, so a general message from service() cannot replace the specific one from
// a callback.
void UsbRedirConnection::end(const std::string& reason) {
    if (over_) return;
    over_ = true;
    endReason_ = reason;
}

// Flushed line by line, so the trace is complete up to the last packet even if the process dies.
void UsbRedirConnection::traceLine(const std::string& line) {
    if (trace_ != nullptr) *trace_ << "usb: " << line << "\n" << std::flush;
}

}  // namespace qv::emu::usb
