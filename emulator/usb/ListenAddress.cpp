#include "emulator/usb/ListenAddress.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace qv::emu::usb {
namespace {
constexpr int kBacklog = 1;

int fail(std::string* error, const std::string& what, int fd = -1) {
    if (error) *error = what + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return -1;
}

int listenUnix(const std::string& path, std::string* error) {
    sockaddr_un sa{};
    if (path.empty() || path.size() >= sizeof sa.sun_path) {
        if (error) *error = "unusable socket path: " + path;
        return -1;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(error, "socket");
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return fail(error, "cannot bind " + path, fd);
    if (::listen(fd, kBacklog) != 0) return fail(error, "cannot listen on " + path, fd);
    return fd;
}

int listenTcp(const ListenAddress& address, std::string* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.port);
    if (const int rc = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
        if (error) *error = "cannot resolve " + address.host + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    std::string lastError = "no address for " + address.host;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
            lastError = std::string("cannot listen on ") + address.host + ":" + port + ": " + std::strerror(errno);
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0 && error) *error = lastError;
    return fd;
}
}  // namespace

std::optional<ListenAddress> parseListenAddress(std::string_view text) {
    ListenAddress address;
    if (text.starts_with("unix:")) {
        address.unixSocket = true;
        address.path = std::string(text.substr(5));
        if (address.path.empty()) return std::nullopt;
        return address;
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size()) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return std::nullopt;
    const std::string_view port = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    address.host = std::string(host);
    address.port = static_cast<std::uint16_t>(value);
    return address;
}

int openListener(const ListenAddress& address, std::string* error) {
    return address.unixSocket ? listenUnix(address.path, error) : listenTcp(address, error);
}

}  // namespace qv::emu::usb
