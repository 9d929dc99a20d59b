// The usbredir side of serve-usb against a peer that speaks the protocol as
// QEMU's usb-redir device does (a usbredirparser of the other role, on a
// socket pair): the device announced, a descriptor read, the configuration,
// one command through the bulk endpoints, and the unplug when the drive
// vanishes.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <usbredirparser.h>

#include <cstdlib>
#include <map>

#include "emulator/usb/ListenAddress.h"
#include "emulator/usb/UsbRedirConnection.h"
#include "tests/emulator_usb/UsbHost.h"

namespace qv::emu::usb::test {
namespace {

// The virtual machine's end: what it received, by packet id.
struct Peer {
    // Owned by this object: created in the constructor, destroyed in the destructor.
    usbredirparser* parser = nullptr;
    // Borrowed: the fixture opens the socket and closes it after this object is gone.
    int fd = -1;
    bool connected = false;
    usb_redir_device_connect_header device{};
    usb_redir_interface_info_header interfaces{};
    usb_redir_ep_info_header endpoints{};
    // Both maps are keyed by the id the test chose for its request, so the answer to request 4 is
    // data[4]. An id missing from status means that no answer came.
    std::map<std::uint64_t, std::vector<std::uint8_t>> data;
    std::map<std::uint64_t, std::uint8_t> status;

    // The parser hands back the plain pointer set in the constructor, so a Peer must stay at its
    // address for as long as its parser lives.
    static Peer& self(void* priv) { return *static_cast<Peer*>(priv); }
    // Returning 0 tells the parser that nothing more can be read for now. An empty socket, a
    // closed one and an error all look alike here, so the test's end never reports a broken
    // connection by itself.
    static int read(void* priv, std::uint8_t* buffer, int count) {
        const ssize_t n = ::recv(self(priv).fd, buffer, static_cast<std::size_t>(count), MSG_DONTWAIT);
        return n > 0 ? static_cast<int>(n) : 0;
    }
    static int write(void* priv, std::uint8_t* buffer, int count) {
        // Without MSG_NOSIGNAL, writing to a socket whose other end has closed would raise SIGPIPE
        // and end the whole test program.
        return static_cast<int>(::send(self(priv).fd, buffer, static_cast<std::size_t>(count), MSG_NOSIGNAL));
    }
    static void connect(void* priv, usb_redir_device_connect_header* h) {
        self(priv).connected = true;
        self(priv).device = *h;
    }
    static void disconnect(void* priv) { self(priv).connected = false; }
    static void hello(void*, usb_redir_hello_header*) {}
    static void log(void*, int, const char*) {}
    static void interfaceInfo(void* priv, usb_redir_interface_info_header* h) { self(priv).interfaces = *h; }
    static void epInfo(void* priv, usb_redir_ep_info_header* h) { self(priv).endpoints = *h; }
    static void configurationStatus(void* priv, std::uint64_t id, usb_redir_configuration_status_header* h) {
        self(priv).status[id] = h->status;
    }
    // The parser gives the data buffer to the callback, which has to release it with the parser's
    // own function. The bytes are copied into the map before that.
    static void control(void* priv, std::uint64_t id, usb_redir_control_packet_header* h, std::uint8_t* d, int n) {
        self(priv).status[id] = h->status;
        self(priv).data[id].assign(d, d + n);
        usbredirparser_free_packet_data(self(priv).parser, d);
    }
    static void bulk(void* priv, std::uint64_t id, usb_redir_bulk_packet_header* h, std::uint8_t* d, int n) {
        self(priv).status[id] = h->status;
        self(priv).data[id].assign(d, d + n);
        usbredirparser_free_packet_data(self(priv).parser, d);
    }

    // The callbacks and priv are set before usbredirparser_init. The capabilities go out in the
    // hello, and an optional feature is used only if both ends announce it: the packet size of an
    // endpoint, checked below, needs one of them. The final 0 leaves out the flag for the USB host
    // role, which makes this the virtual machine's end.
    explicit Peer(int socket) : fd(socket) {
        parser = usbredirparser_create();
        parser->priv = this;
        parser->read_func = read;
        parser->write_func = write;
        parser->log_func = log;
        parser->hello_func = hello;
        parser->device_connect_func = connect;
        parser->device_disconnect_func = disconnect;
        parser->interface_info_func = interfaceInfo;
        parser->ep_info_func = epInfo;
        parser->configuration_status_func = configurationStatus;
        parser->control_packet_func = control;
        parser->bulk_packet_func = bulk;
        std::uint32_t caps[USB_REDIR_CAPS_SIZE] = {};
        for (int cap : {usb_redir_cap_connect_device_version, usb_redir_cap_ep_info_max_packet_size,
                        usb_redir_cap_64bits_ids, usb_redir_cap_32bits_bulk_length})
            usbredirparser_caps_set_cap(caps, cap);
        usbredirparser_init(parser, "test peer", caps, USB_REDIR_CAPS_SIZE, 0);
    }
    ~Peer() { usbredirparser_destroy(parser); }
};

class UsbRedir : public ::testing::Test, protected PluggedDrive {
protected:
    // The peer uses fds[0] and the connection under test fds[1].
    int fds[2] = {-1, -1};
    std::unique_ptr<Peer> peer;
    std::unique_ptr<UsbRedirConnection> connection;

    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        peer = std::make_unique<Peer>(fds[0]);
        connection = std::make_unique<UsbRedirConnection>(fds[1], device, nullptr);
    }
    void TearDown() override {
        // Both objects work on these descriptors without the fixture giving them up, so they are
        // destroyed first and the sockets closed last.
        connection.reset();
        peer.reset();
        ::close(fds[0]);
        ::close(fds[1]);
    }

    // Lets both ends send and read what is pending; the connection's verdict.
    bool exchange() {
        // Everything runs on one thread, so the two ends take turns. One round does not do, as the
        // hellos have to cross before the device is announced, and answers need a further turn to
        // come back.
        bool alive = true;
        for (int round = 0; round < 4; ++round) {
            usbredirparser_do_write(peer->parser);
            // The call stands to the left of && so that the connection is serviced in every round,
            // even after it has reported its end. One false makes the whole result false.
            alive = connection->service() && alive;
            usbredirparser_do_read(peer->parser);
        }
        return alive;
    }

    // The bytes are taken by value because the parser wants a pointer to writable data. The length
    // field set here has 16 bits, which is ample for the 31 bytes of a command wrapper.
    void bulkOut(std::uint64_t id, std::vector<std::uint8_t> bytes) {
        usb_redir_bulk_packet_header h{};
        h.endpoint = kBulkOutEndpoint;
        h.length = static_cast<std::uint16_t>(bytes.size());
        usbredirparser_send_bulk_packet(peer->parser, id, &h, bytes.data(), static_cast<int>(bytes.size()));
    }
    // A request to read carries a length and no data. What was read arrives later in the bulk
    // callback under the same id.
    void bulkIn(std::uint64_t id, std::uint16_t length) {
        usb_redir_bulk_packet_header h{};
        h.endpoint = kBulkInEndpoint;
        h.length = length;
        usbredirparser_send_bulk_packet(peer->parser, id, &h, nullptr, 0);
    }
};

TEST_F(UsbRedir, AnnouncesTheDeviceAndCarriesACommand) {
    ASSERT_TRUE(exchange());
    ASSERT_TRUE(peer->connected);
    const DriveState state = *drive->snapshot();
    EXPECT_EQ(peer->device.speed, usb_redir_speed_high);
    EXPECT_EQ(peer->device.vendor_id, std::stoi(state.usbVendorId, nullptr, 16));
    EXPECT_EQ(peer->interfaces.interface_count, 1u);
    EXPECT_EQ(peer->interfaces.interface_class[0], 0x08);
    // The endpoint tables have 32 places: 0 to 15 for the OUT endpoints and 16 to 31 for the IN
    // ones. So 0x81 is at 16 + 1 = 17 and 0x02 at 2.
    EXPECT_EQ(peer->endpoints.type[17], usb_redir_type_bulk) << "endpoint 0x81";
    EXPECT_EQ(peer->endpoints.type[2], usb_redir_type_bulk) << "endpoint 0x02";
    EXPECT_EQ(peer->endpoints.max_packet_size[17], 512);

    usb_redir_control_packet_header get{};
    get.endpoint = 0x80;
    get.requesttype = 0x80;
    get.request = 6;
    get.value = 0x0100;
    get.length = 64;
    usbredirparser_send_control_packet(peer->parser, 1, &get, nullptr, 0);
    usb_redir_set_configuration_header configure{1};
    usbredirparser_send_set_configuration(peer->parser, 2, &configure);
    // Ids 3, 4 and 5 are the three stages of one INQUIRY to unit 1: the wrapper, 36 bytes of data
    // and the 13 bytes of status. They are queued together behind the configuration, and have to
    // be handled in that order, since the bulk endpoints stall before it.
    bulkOut(3, cbwBytes(9, 36, true, 1, {0x12, 0, 0, 0, 36, 0}));
    bulkIn(4, 36);
    bulkIn(5, 13);
    ASSERT_TRUE(exchange());

    EXPECT_EQ(peer->data[1].size(), 18u);
    EXPECT_EQ(peer->status[2], usb_redir_success);
    EXPECT_EQ(peer->status[3], usb_redir_success);
    ASSERT_EQ(peer->data[4].size(), 36u);
    EXPECT_EQ(std::string(peer->data[4].begin() + 16, peer->data[4].begin() + 29), "Secured Drive");
    ASSERT_EQ(peer->data[5].size(), 13u);
    EXPECT_EQ(peer->data[5][12], 0) << "passed";
}

TEST_F(UsbRedir, TheDriveVanishingEndsTheConnectionUnanswered) {
    ASSERT_TRUE(exchange());
    usb_redir_set_configuration_header configure{1};
    usbredirparser_send_set_configuration(peer->parser, 1, &configure);
    ASSERT_TRUE(exchange());
    // The fault is set directly, without a countdown, so the next wrapper already finds the drive
    // gone.
    ASSERT_TRUE(drive->update([](DriveState& s) { s.faults.vanished = true; }).ok);
    bulkOut(2, cbwBytes(1, 0, false, 0, {0x00, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(exchange());
    EXPECT_EQ(connection->endReason(), "the drive vanished");
    // count is used because status[2] would insert the entry whose absence is being checked.
    EXPECT_EQ(peer->status.count(2), 0u);
}

// The junk is followed by the end of the stream, so the connection has to finish within the eight
// calls. The reason expected is the closing, not the junk before it.
TEST_F(UsbRedir, GarbageFromThePeerIsNoCrash) {
    ASSERT_TRUE(exchange());
    std::vector<std::uint8_t> junk(4096);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 131 + 17);
    ASSERT_EQ(::send(fds[0], junk.data(), junk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(junk.size()));
    ::shutdown(fds[0], SHUT_WR);
    bool alive = true;
    for (int i = 0; i < 8 && alive; ++i) alive = connection->service();
    EXPECT_FALSE(alive);
    EXPECT_EQ(connection->endReason(), "the peer closed the connection");
}

TEST(ListenAddress, UnixPathsAndHostPorts) {
    auto unixSocket = parseListenAddress("unix:/run/qv/usb.sock");
    ASSERT_TRUE(unixSocket);
    EXPECT_TRUE(unixSocket->unixSocket);
    EXPECT_EQ(unixSocket->path, "/run/qv/usb.sock");
    auto tcp = parseListenAddress("127.0.0.1:4000");
    ASSERT_TRUE(tcp);
    EXPECT_EQ(tcp->host, "127.0.0.1");
    EXPECT_EQ(tcp->port, 4000);
    auto v6 = parseListenAddress("[::1]:4000");
    ASSERT_TRUE(v6);
    // The brackets keep the colons of an IPv6 address apart from the one before the port, and are
    // not part of the host.
    EXPECT_EQ(v6->host, "::1");
    // In turn: an empty path, no colon, an empty host, an empty port, port 0, a port above 65535,
    // a port that is not all digits, and empty brackets.
    for (const char* bad : {"unix:", "4000", ":4000", "host:", "host:0", "host:65536", "host:40a0", "[]:1"})
        EXPECT_FALSE(parseListenAddress(bad)) << bad;
}

}  // namespace
}  // namespace qv::emu::usb::test
