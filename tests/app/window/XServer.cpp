/*
 * Runs a private Xvfb and a window manager as child processes of the test. Spawn starts a child,
 * Exited polls it and End takes it down; the pid kept in each class is what ties these together.
 * The server comes first, since the manager is started with its display name. Both constructors
 * wait until the child has proved itself, the server by accepting a connection and the manager by
 * mapping a probe window, or give up, so callers ask Running() afterwards.
 */
#include "tests/app/window/XServer.h"

#if ZIZ_HAVE_X11
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "tests/app/window/XConnection.h"

extern char** environ;

namespace demotest {
namespace {

using Clock = std::chrono::steady_clock;

// Starts argv with environment added to the test's own, its output in the file log (or thrown
// away).
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
            const std::string& log = "/dev/null")
{
    std::vector<std::string> variables;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        // The '=' is part of the comparison: "HOME=/tmp/a" compares five characters, so it
        // replaces "HOME=/root" but not "HOMEPAGE=x". Each added entry must therefore contain a
        // '='.
        for (const std::string& own : environment)
            replaced |= entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
        if (!replaced) variables.push_back(entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // These pointers lead into argv and variables, so neither may change before posix_spawnp has
    // returned. Both arrays end with a null pointer, as exec requires.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Order matters: descriptor 1 is opened on the log first, then 2 becomes a copy of it, so both
    // streams share one file position and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Polls without blocking. A true answer also reaps the child, so it is given only once for a pid.
bool Exited(pid_t pid)
{
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == pid;
}

// Asks with SIGTERM, looks every 10 ms for up to five seconds, then uses SIGKILL. The guard
// matters because kill with -1 would signal every process the user may signal; setting pid to -1
// at the end makes a second call do nothing.
void End(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// The server that holds display n, from its lock file; 0 when none does.
pid_t LockHolder(int n)
{
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    long holder = 0;
    // Extraction skips the blanks that pad the number; a missing or still empty file gives 0,
    // which equals no child's pid.
    return lock >> holder ? pid_t(holder) : 0;
}

void DisplayRange(int& first, int& last)
{
    first = 231;
    last = 298;
    const char* range = std::getenv("ZIZ_TEST_DISPLAYS");
    int a = 0, b = 0;
    // A range that is malformed or reversed leaves the defaults: "300-310" is taken, "310-300" is
    // not.
    if (range && std::sscanf(range, "%d-%d", &a, &b) == 2 && a > 0 && a <= b && b < 65536) {
        first = a;
        last = b;
    }
}

} // namespace

OwnXServer::OwnXServer(const char* screen)
{
    int first = 0, last = 0;
    DisplayRange(first, last);
    for (int n = first; n <= last && pid <= 0; ++n) {
        const std::string number = std::to_string(n);
        // Only a first look, to pass over numbers plainly in use; a race for a free number is
        // settled below by the lock's owner.
        if (access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0 ||
            access(("/tmp/.X11-unix/X" + number).c_str(), F_OK) == 0)
            continue;
        name = ":" + number;
        // Without -noreset the server starts anew whenever its last client has gone, and a
        // client connecting meanwhile (the window manager, the program) is turned away.
        pid = Spawn({"Xvfb", name, "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
        if (pid <= 0) return;
        // Ours once the lock names it and it answers; another server that took the number
        // first makes this one end.
        bool up = false;
        for (const auto until = Clock::now() + std::chrono::seconds(10); !up && Clock::now() < until;) {
            // The server gave up, for instance because the number was taken meanwhile. With pid at
            // -1 the outer loop goes on to the next number.
            if (Exited(pid)) {
                pid = -1;
                break;
            }
            if (LockHolder(n) == pid) {
                if (Display* d = XOpenDisplay(name.c_str())) {
                    XCloseDisplay(d);
                    up = true;
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!up) Stop();
    }
    if (pid <= 0) name.clear();
}

OwnXServer::~OwnXServer() { Stop(); }

void OwnXServer::Stop() { End(pid); }

bool OwnWindowManager::Installed(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        // For "/usr/bin:/bin" the first round tests "/usr/bin" and leaves "/bin"; the second finds
        // no colon, takes the whole rest and ends the loop.
        const std::string folder = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

OwnWindowManager::OwnWindowManager(const std::string& display, const std::string& program)
{
    const std::string folder = home.Path().string();
    std::vector<std::string> argv = {program};
    if (program == "openbox") argv.push_back("--sm-disable");
    // HOME and the XDG folders all lie in the temporary folder, so the settings of whoever runs
    // the tests do not change how the manager behaves.
    pid = Spawn(argv, {"DISPLAY=" + display, "HOME=" + folder,
                                              "XDG_CONFIG_HOME=" + folder + "/config",
                                              "XDG_CACHE_HOME=" + folder + "/cache",
                                              "XDG_DATA_HOME=" + folder + "/data"},
                folder + "/manager.log");
    if (pid <= 0) return;
    XConnection x(display.c_str());
    // One deadline covers both the wait for the root property and the probe windows, as it is
    // handed on to MapsWindows.
    const auto until = Clock::now() + std::chrono::seconds(15);
    while (x.display && Clock::now() < until) {
        if (Exited(pid)) {
            pid = -1;
            break;
        }
        std::vector<long> check;
        if (x.Property(DefaultRootWindow(x.display), "_NET_SUPPORTING_WM_CHECK", check) && !check.empty() &&
            MapsWindows(x, until))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
}

// A manager names itself before it has finished starting, and a window mapped meanwhile can
// be lost (never mapped, and a program waiting for its map waits for ever): the manager is
// ready once a window of ours shows. A probe whose map was lost is made anew.
bool OwnWindowManager::MapsWindows(XConnection& x, Clock::time_point until)
{
    Display* d = x.display;
    while (Clock::now() < until && !Exited(pid)) {
        const Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 16, 16, 0, 0, 0);
        // Selected before the map request, or the MapNotify could be missed. The manager receives
        // that request in the server's place, so the event shows that it handled it.
        XSelectInput(d, probe, StructureNotifyMask);
        XMapWindow(d, probe);
        XFlush(d);
        bool shown = false;
        for (const auto lost = Clock::now() + std::chrono::seconds(2); !shown && Clock::now() < lost;) {
            XEvent event;
            if (XCheckTypedWindowEvent(d, probe, MapNotify, &event)) {
                shown = true;
            } else {
                // Sleeps until the connection has data, but at most 100 ms, so that the two-second
                // limit of this probe is still noticed.
                pollfd fd{ConnectionNumber(d), POLLIN, 0};
                poll(&fd, 1, 100);
            }
        }
        XDestroyWindow(d, probe);
        XSync(d, False);
        if (shown) return true;
    }
    return false;
}

OwnWindowManager::~OwnWindowManager() { Stop(); }

std::string OwnWindowManager::Output() const
{
    std::ifstream in(home.Path() / "manager.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void OwnWindowManager::Pause()
{
    // The flag is set only if the signal was sent, and a second call while paused does nothing.
    if (pid > 0 && !paused) paused = kill(pid, SIGSTOP) == 0;
}

void OwnWindowManager::Resume()
{
    if (pid > 0 && paused) kill(pid, SIGCONT);
    paused = false;
}

void OwnWindowManager::Stop()
{
    // A stopped process does not act on SIGTERM until it is continued; without this, End would
    // wait its full five seconds and then kill the manager.
    Resume();
    End(pid);
}

} // namespace demotest
#endif
