#pragma once
// Who is at the other end of a local socket: the user whose process made it.
// The helper's standard input is the socket pair its program made, so this
// names the user the helper works for, whatever pkexec did to its own ids.
#include <string>

namespace qv::linuxblk {

// The name of the user behind the peer of the socket fd (SO_PEERCRED: for a
// socket pair, the process that called socketpair). "" when fd is not a
// local socket or that user has no name in the user database.
std::string socketPeerUserName(int fd);

}  // namespace qv::linuxblk
