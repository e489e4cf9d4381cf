// Children made by fork while another thread takes a lock over and over: each child does its
// part and must end. A child that has not ended after a long while is stopped and counted.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace ZizTest {

struct ForkOutcome {
    int stuck = 0;  // children that never ended
    int failed = 0; // children whose part failed
};

inline ForkOutcome ForkWhileBusy(int forks, const std::function<void()>& busy, const std::function<bool()>& child)
{
    std::atomic<bool> stop {false};
    std::thread other([&] {
        while (!stop)
            busy();
    });
    ForkOutcome outcome;
    for (int n = 0; n < forks; ++n) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(child() ? 0 : 1);
        if (pid < 0) {
            ++outcome.failed;
            break;
        }
        int status = 0;
        pid_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            usleep(500);
        if (got == 0) {
            ++outcome.stuck;
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ++outcome.failed;
    }
    stop = true;
    other.join();
    return outcome;
}

} // namespace ZizTest
