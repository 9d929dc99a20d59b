// The user at the other end of a local socket.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/linux/PeerUser.h"

namespace qv::linuxblk {
namespace {

TEST(PeerUser, TheUserWhoMadeTheSocketPairIsNamed) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const passwd* self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(socketPeerUserName(pair[0]), self->pw_name);
    close(pair[0]);
    close(pair[1]);
    // A pipe or a file has no peer: nobody is named, so no mount is undone.
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    EXPECT_EQ(socketPeerUserName(pipeEnds[0]), "");
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_EQ(socketPeerUserName(-1), "");
}

}  // namespace
}  // namespace qv::linuxblk
