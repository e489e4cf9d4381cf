// An X server of the test's own, so that it can be taken away, and a window manager on it.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include "tests/app/DemoProcess.h"

namespace demotest {

#if ZIZ_HAVE_X11
class XConnection;

// Xvfb on a display number of its own. The numbers tried are ZIZ_TEST_DISPLAYS ("first-last")
// or 231-298; a number counts as taken only once the server's lock file names this server, so
// that two tests starting at once never share one.
class OwnXServer {
public:
    explicit OwnXServer(const char* screen = "800x600x24");
    ~OwnXServer();
    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;
    bool Running() const { return pid > 0; }
    void Stop();
    std::string name;

private:
    pid_t pid = -1;
};

// A window manager on a display, with a configuration folder of its own: it reparents the
// windows into frames and follows _NET_WM_STATE_FULLSCREEN. Openbox unless named otherwise
// ("fluxbox", "icewm").
class OwnWindowManager {
public:
    static bool Installed(const std::string& program = "openbox");
    // Waits until the window manager has taken the root window (_NET_SUPPORTING_WM_CHECK) and
    // maps the windows it is given.
    explicit OwnWindowManager(const std::string& display, const std::string& program = "openbox");
    ~OwnWindowManager();
    OwnWindowManager(const OwnWindowManager&) = delete;
    OwnWindowManager& operator=(const OwnWindowManager&) = delete;
    bool Running() const { return pid > 0; }
    // What it printed.
    std::string Output() const;
    // Holds the window manager still, as a busy machine may: requests to it wait.
    void Pause();
    void Resume();
    void Stop();

private:
    bool MapsWindows(XConnection& x, std::chrono::steady_clock::time_point until);

    TempDir home;
    pid_t pid = -1;
    bool paused = false;
};
#endif

} // namespace demotest
