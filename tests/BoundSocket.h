// A local socket bound at a path, for tests of what a writer does with a name that is one.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace ZizTest {

// Bound at path while it lives; fd -1 when it cannot be made.
struct BoundSocket {
    explicit BoundSocket(const std::filesystem::path& path)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (path.string().size() >= sizeof address.sun_path)
            return;
        std::strcpy(address.sun_path, path.c_str());
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~BoundSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;
    int fd = -1;
};

} // namespace ZizTest
