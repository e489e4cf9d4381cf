// Copies of the game started again and again, several at once, headless and in windows on X
// servers of their own (no window manager, SDL's disk audio driver), while busy threads load
// every processor: each copy shows its frames to its end, and no thread of it is held to fewer
// processors than the program was given. A copy that stops is shown with the stacks of all its
// threads (gdb) before it is ended.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/DemoProcess.h"
#include "tests/app/window/BusyProcessors.h"
#include "tests/app/window/XServer.h"

using namespace demotest;

namespace {

using Clock = std::chrono::steady_clock;

// The processors a task may run on, as /proc lists them ("0-14"); empty when it is gone.
std::string Processors(const std::string& status)
{
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("Cpus_allowed_list:", 0) == 0) {
            const size_t at = line.find_first_not_of(" \t", 18);
            return at == std::string::npos ? std::string() : line.substr(at);
        }
    }
    return {};
}

// The threads of a process that may run on other processors than given, with theirs.
std::string HeldThreads(pid_t pid, const std::string& given)
{
    std::string held;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        const std::string own = Processors((task.path() / "status").string());
        if (!own.empty() && own != given) held += "thread " + task.path().filename().string() + ": " + own + "; ";
    }
    return held;
}

// Every thread's stack of a running process, as gdb shows them.
std::string Stacks(pid_t pid)
{
    const std::string command = "gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>&1";
    FILE* gdb = popen(command.c_str(), "r");
    if (!gdb) return "(gdb could not be started)";
    std::string out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, gdb)) out.append(buffer, n);
    pclose(gdb);
    return out;
}

constexpr unsigned kRounds = 3;
constexpr unsigned kHeadless = 3, kWindows = 2;
// Each copy's frames: three seconds at the game's pace.
constexpr unsigned kFrames = 180;
// A copy that shows no new frame for this long has stopped (its start-up may take longer).
constexpr auto kStopLimit = std::chrono::seconds(60);
constexpr auto kStartLimit = std::chrono::seconds(150);

struct Copy {
    std::string what;
    std::unique_ptr<TempDir> dir;
    std::unique_ptr<OwnXServer> server;
    std::unique_ptr<DemoProcess> game;
    unsigned frames = 0;
    Clock::time_point lastFrame = Clock::now();
    bool looked = false, ended = false;
};

std::unique_ptr<Copy> Start(unsigned round, unsigned index, bool window)
{
    auto copy = std::make_unique<Copy>();
    copy->what = std::string(window ? "window" : "headless") + " copy " + std::to_string(index) + " of round " +
                 std::to_string(round);
    copy->dir = std::make_unique<TempDir>();
    RunOptions options = HeadlessOptions(*copy->dir, {"-renderer", window ? "Varsk.dll" : "Quenby.dll", "-fps", "60",
                                                      "-script", std::to_string(kFrames) + ":close"});
    options.program = BinDir() / "ziz";
    options.environment["ZIZ_NO_DIALOGS"] = "1";
    options.timeout = std::chrono::minutes(5);
    if (window) {
        copy->server = std::make_unique<OwnXServer>();
        if (!copy->server->Running()) return nullptr;
        options.environment.erase("SDL_VIDEODRIVER");
        options.unset = {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY"};
        options.environment["DISPLAY"] = copy->server->name;
        options.environment["SDL_AUDIODRIVER"] = "disk";
        options.environment["SDL_DISKAUDIOFILE"] = (copy->dir->Path() / "audio.raw").string();
    }
    copy->game = std::make_unique<DemoProcess>(options);
    return copy;
}

} // namespace

#if ZIZ_HAVE_X11
TEST(Soak, CopiesOfTheGameUnderLoadShowTheirFramesToTheEnd)
{
    const std::string given = Processors("/proc/self/status");
    ASSERT_FALSE(given.empty());
    BusyProcessors busy(std::chrono::minutes(30));
    for (unsigned round = 1; round <= kRounds; ++round) {
        std::vector<std::unique_ptr<Copy>> copies;
        for (unsigned i = 0; i < kHeadless + kWindows; ++i) {
            copies.push_back(Start(round, i + 1, i >= kHeadless));
            if (!copies.back()) GTEST_SKIP() << "no Xvfb";
            ASSERT_TRUE(copies.back()->game->Started());
        }
        for (size_t left = copies.size(); left > 0;) {
            for (auto& copy : copies) {
                if (copy->ended) continue;
                DemoProcess& game = *copy->game;
                const bool exiting = game.WaitForLineWithin("game: exit after", std::chrono::milliseconds(20));
                if (game.Frames() > copy->frames) {
                    copy->frames = game.Frames();
                    copy->lastFrame = Clock::now();
                }
                // The threads a copy starts with are there by its thirtieth frame.
                if (!copy->looked && copy->frames >= 30 && !exiting) {
                    copy->looked = true;
                    EXPECT_EQ(HeldThreads(game.Pid(), given), "")
                        << copy->what << " is held to fewer processors than the " << given << " it was given";
                }
                const auto still = Clock::now() - copy->lastFrame;
                if (!exiting && still < (copy->frames ? kStopLimit : kStartLimit)) continue;
                if (!exiting) {
                    ADD_FAILURE() << copy->what << " stopped after frame " << copy->frames << ":\n"
                                  << Stacks(game.Pid()) << "\n" << game.SoFar().out << game.SoFar().err;
                }
                const RunResult run = game.Finish();
                copy->ended = true;
                --left;
                if (!exiting) continue;
                EXPECT_FALSE(run.timedOut) << copy->what << "\n" << run.out << run.err;
                EXPECT_EQ(run.status, 0) << copy->what << "\n" << run.out << run.err;
                EXPECT_GE(game.Frames(), kFrames) << copy->what << "\n" << run.out;
            }
        }
        if (HasFailure()) break;
    }
}
#endif
