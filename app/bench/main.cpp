// ziz_bench: starts the game headless ("Quenby", SDL dummy drivers, a private user-data
// folder) in benchmark mode and reports
//   - on the title menu: the time from start to the first presented frame and the CPU time
//     per frame at 60 frames per second;
//   - on the play screen with the densest level ("data\start"): the CPU time and the time of
//     one frame's update, drawing and presenting.
//
//   ziz_bench [--runs N] [--frames N]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

struct Result {
    bool ok = false;
    double firstFrameMs = 0.0;
    double cpuMsPerFrame = 0.0;
    double workMsPerFrame = 0.0;
};

Result RunOnce(const fs::path& program, const fs::path& dataHome, unsigned frames, const char* startScreen)
{
    Result result;
    int out[2];
    if (pipe(out) != 0) return result;
    const std::string framesText = std::to_string(frames);
    const long long start = MonotonicNs();
    const pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZIZ_NO_DIALOGS", "1", 1);
        if (startScreen) {
            execl(program.c_str(), program.c_str(), "-renderer", "Quenby.dll", "-benchmark", framesText.c_str(),
                  "-start", startScreen, static_cast<char*>(nullptr));
        } else {
            execl(program.c_str(), program.c_str(), "-renderer", "Quenby.dll", "-benchmark", framesText.c_str(),
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    // Bounded: a benchmark that hangs is killed.
    const long long limit = start + 60LL * 1000000000LL;
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            continue;
        }
        if (n == 0) break;
        if (MonotonicNs() > limit) {
            kill(child, SIGKILL);
            break;
        }
        usleep(2000);
    }
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);

    long long firstFrame = 0;
    unsigned counted = 0;
    size_t at = text.find("bench: first-frame ");
    if (at != std::string::npos) firstFrame = std::atoll(text.c_str() + at + 19);
    at = text.find("bench: frames ");
    if (at != std::string::npos && firstFrame > 0 &&
        std::sscanf(text.c_str() + at, "bench: frames %u cpu-ms-per-frame %lf work-ms-per-frame %lf", &counted,
                    &result.cpuMsPerFrame, &result.workMsPerFrame) == 3) {
        result.firstFrameMs = double(firstFrame - start) / 1e6;
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    if (!result.ok) std::fprintf(stderr, "ziz_bench: run failed (status %d):\n%s\n", status, text.c_str());
    return result;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    unsigned runs = 5, frames = 300;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = unsigned(std::max(1, std::atoi(argv[i + 1])));
        else if (std::strcmp(argv[i], "--frames") == 0) frames = unsigned(std::max(1, std::atoi(argv[i + 1])));
    }
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "ziz";
    char pattern[] = "/tmp/ziz-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dataHome = pattern;

    std::vector<double> first, cpu, work, playCpu, playWork;
    for (unsigned i = 0; i < runs; ++i) {
        Result r = RunOnce(program, dataHome, frames, nullptr);
        Result p = r.ok ? RunOnce(program, dataHome, frames, "GSGame") : Result{};
        if (!r.ok || !p.ok) {
            fs::remove_all(dataHome, ec);
            return 1;
        }
        std::printf("run %u: title: first frame %.1f ms, CPU %.3f ms per frame; play: CPU %.3f ms, update+draw %.3f ms "
                    "per frame\n",
                    i + 1, r.firstFrameMs, r.cpuMsPerFrame, p.cpuMsPerFrame, p.workMsPerFrame);
        first.push_back(r.firstFrameMs);
        cpu.push_back(r.cpuMsPerFrame);
        work.push_back(r.workMsPerFrame);
        playCpu.push_back(p.cpuMsPerFrame);
        playWork.push_back(p.workMsPerFrame);
    }
    fs::remove_all(dataHome, ec);
    const double f = Median(first), c = Median(cpu), pw = Median(playWork);
    std::printf("median of %u runs (%u frames at 60 per second each, Quenby headless):\n", runs, frames);
    std::printf("  start to the first title frame: %.1f ms (target 150 ms: %s)\n", f, f <= 150.0 ? "met" : "missed");
    std::printf("  CPU per title frame: %.3f ms (target 1 ms: %s), of which the frame's own work %.3f ms\n", c,
                c <= 1.0 ? "met" : "missed", Median(work));
    std::printf("  one play frame on data\\start, update+draw+present: %.3f ms (target 2 ms: %s), CPU %.3f ms\n", pw,
                pw <= 2.0 ? "met" : "missed", Median(playCpu));
    return 0;
}
