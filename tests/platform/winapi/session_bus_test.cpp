// SDL's start-up and the session's message bus: where there is none, none is launched.
#include "platform/winapi/native.h"

#include <SDL.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kAddress = "DBUS_SESSION_BUS_ADDRESS";

struct Folder {
    fs::path path;
    Folder()
    {
        char pattern[] = "/tmp/winapi-bus-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Folder() { fs::remove_all(path); }
};

// Sets (or, with nullopt, removes) a variable for the scope, as it was afterwards.
struct Variable {
    std::string name;
    std::optional<std::string> before;
    Variable(const char* n, std::optional<std::string> value) : name(n)
    {
        if (const char* v = std::getenv(n)) before = v;
        if (value) setenv(n, value->c_str(), 1);
        else unsetenv(n);
    }
    ~Variable()
    {
        if (before) setenv(name.c_str(), before->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

std::optional<std::string> Seen()
{
    std::optional<std::string> seen;
    winapi::native::StartWithoutMissingBus([&] {
        if (const char* v = std::getenv(kAddress)) seen = v;
    });
    return seen;
}

} // namespace

TEST(SessionBus, NamedDisabledOnlyWhileStartingWhereThereIsNone)
{
    Folder runtime;
    Variable place("XDG_RUNTIME_DIR", runtime.path.string());
    {
        // Neither named nor at its place (nor a plain file there): disabled while starting.
        Variable none(kAddress, std::nullopt);
        EXPECT_EQ(Seen(), std::optional<std::string>("disabled:"));
        EXPECT_EQ(std::getenv(kAddress), nullptr);
        std::ofstream(runtime.path / "bus") << "not a socket";
        EXPECT_EQ(Seen(), std::optional<std::string>("disabled:"));
        Variable empty(kAddress, std::string());
        EXPECT_EQ(Seen(), std::optional<std::string>("disabled:"));
        EXPECT_EQ(std::getenv(kAddress), std::string());
        fs::remove(runtime.path / "bus");
    }
    {
        // A bus at its usual place is left to be found.
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        const std::string path = (runtime.path / "bus").string();
        ASSERT_LT(path.size(), sizeof at.sun_path);
        path.copy(at.sun_path, path.size());
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        Variable none(kAddress, std::nullopt);
        EXPECT_EQ(Seen(), std::nullopt);
        close(s);
    }
    {
        // A bus the environment names stays named.
        Variable named(kAddress, std::string("unix:path=/nowhere/bus"));
        EXPECT_EQ(Seen(), std::optional<std::string>("unix:path=/nowhere/bus"));
    }
}

// On an X display, with no bus at all: SDL's start-up of events and video runs no program
// (the bus would be launched by a "dbus-launch" along PATH; one that leaves a mark is there).
TEST(SessionBus, StartingOnADisplayLaunchesNoBus)
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for the test";
    Folder bin, runtime;
    const fs::path mark = bin.path / "launched";
    {
        std::ofstream script(bin.path / "dbus-launch");
        script << "#!/bin/sh\ntouch '" << mark.string() << "'\nexit 1\n";
    }
    fs::permissions(bin.path / "dbus-launch", fs::perms::owner_all);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("DISPLAY", display, 1);
        setenv("PATH", (bin.path.string() + ":/usr/bin:/bin").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        unsetenv(kAddress);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        bool started = false;
        winapi::native::StartWithoutMissingBus(
            [&] { started = SDL_InitSubSystem(SDL_INIT_EVENTS | SDL_INIT_VIDEO) == 0; });
        _exit(started ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "SDL did not start on the display";
    EXPECT_FALSE(fs::exists(mark)) << "a bus was launched";
}
