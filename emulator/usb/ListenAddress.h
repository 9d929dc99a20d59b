#pragma once
// Where serve-usb waits for its peer: "unix:PATH" (a Unix socket) or
// "HOST:PORT" (TCP; HOST a name or a numeric address, IPv6 in brackets).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::emu::usb {

struct ListenAddress {
    bool unixSocket = false;
    std::string path;  // unix
    std::string host;  // TCP
    std::uint16_t port = 0;
};

std::optional<ListenAddress> parseListenAddress(std::string_view text);

// A listening socket, or -1 with *error set. A Unix socket path that already
// names a socket is replaced; any other file there is left alone.
int openListener(const ListenAddress& address, std::string* error);

}  // namespace qv::emu::usb
