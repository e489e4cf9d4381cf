// ziz_bench: starts the game headless ("Quenby", SDL dummy drivers, a private user-data
// folder) in benchmark mode and reports
//   - on the title menu: the time from start to the first presented frame and the CPU time
//     per frame at 60 frames per second;
//   - on the play screen with the first level ("data\start") and with the densest one
//     ("data\caves", the most tiles and units in view; entered through a savegame in a
//     private user-data folder): the CPU time and the time of one frame's update, drawing
//     and presenting. The level's entry message is closed (Space) during the warm-up, so that
//     these are the figures of a moving game, not of a world standing behind its message.
//
//   ziz_bench [--runs N] [--frames N] [--kernels]
//
// With --kernels it then measures the title and the caves once more with each set of row
// kernels the processor has (ZIZ_RASTER for the game), in turn within each run, and prints
// each set's title and caves figures with the title's share of the caves' cost.
//
// The title's figure names the renderer's row kernels it was drawn with: the best the
// processor has, or those that ZIZ_RASTER asks for (avx512, avx2, portable; general: the
// per-pixel reference paths), which the game inherits; ZIZ_RASTER=portable measures the
// portable rows on any machine.
//
// With --window (needs DISPLAY, e.g. an Xvfb) it measures the title in a real window instead,
// for each window renderer: the share of a core (CPU time over wall time) and the resident
// memory (VmRSS, and its peak VmHWM) of the game over --seconds S (10) at 60 frames per
// second, after a warm-up; then, for Varsk and Pollit, the frames shown per second and the
// CPU time per frame in the window and in full screen, with their ratio at the display's own
// size (the picture is scaled to the display's height: one run on each display size gives the
// table); and the CPU time per play frame of both levels in the window.
//
//   ziz_bench --window [--seconds S] [--runs N]
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backends/softrender/RasterChoice.h"

namespace fs = std::filesystem;

namespace {

long long MonotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

// A press of Space during the warm-up: it closes the message a level shows on entry.
const char* const kCloseMessage = "20:Space";

struct Result {
    bool ok = false;
    double firstFrameMs = 0.0;
    double cpuMsPerFrame = 0.0;
    double workMsPerFrame = 0.0;
    double framesPerSecond = 0.0;
    double residentMb = 0.0; // at the last measured frame
    int displayWidth = 0, displayHeight = 0;
};

// Starts the game with its output on a pipe (read end in output): headless on SDL's dummy
// drivers, or in a window of the display; the sound always on the dummy driver.
pid_t StartGame(const fs::path& program, const fs::path& dataHome, bool headless, const char* present,
                const std::vector<std::string>& arguments, int& output)
{
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(out[0]);
        close(out[1]);
        return -1;
    }
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
        if (headless) setenv("SDL_VIDEODRIVER", "dummy", 1);
        else unsetenv("SDL_VIDEODRIVER");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("ZIZ_NO_DIALOGS", "1", 1);
        // A line every ten frames tells a slow run from a stopped one.
        setenv("ZIZ_FRAME_LINES", "10", 1);
        if (present) setenv("ZIZ_PRESENT", present, 1);
        else unsetenv("ZIZ_PRESENT");
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    output = out[0];
    return child;
}

// One benchmark run of the game: headless on Quenby, or, with a display, in a window of
// the renderer given in `arguments`.
Result RunOnce(const fs::path& program, const fs::path& dataHome, unsigned frames, const char* startScreen,
               bool headless = true, std::vector<std::string> arguments = {"-renderer", "Quenby.dll"},
               const char* present = nullptr)
{
    Result result;
    const std::string framesText = std::to_string(frames);
    arguments.insert(arguments.end(), {"-benchmark", framesText});
    // The level's entry message closed before the measured frames begin.
    if (startScreen) arguments.insert(arguments.end(), {"-start", startScreen, "-script", kCloseMessage});
    const long long start = MonotonicNs();
    int output = -1;
    const pid_t child = StartGame(program, dataHome, headless, present, arguments, output);
    if (child < 0) return result;
    std::string text;
    char buffer[4096];
    // Bounded: a benchmark that hangs is killed. A busy machine may slow it down many times,
    // so it is given time as long as its frames go on: a minute for starting, a minute for
    // each further line of frames, and ten times the paced time of all in any case.
    const long long second = 1000000000LL;
    const long long farBound = start + 10 * (60LL + frames / 30) * second;
    long long limit = start + 60 * second;
    size_t scanned = 0;
    fcntl(output, F_SETFL, O_NONBLOCK);
    for (;;) {
        ssize_t n = read(output, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, size_t(n));
            for (size_t at; (at = text.find("frames: ", scanned)) != std::string::npos;) {
                scanned = at + 8;
                limit = std::min(MonotonicNs() + 60 * second, farBound);
            }
            continue;
        }
        if (n == 0) break;
        if (MonotonicNs() > limit) {
            std::fprintf(stderr, "ziz_bench: the game showed no frame for a minute; it is ended\n");
            kill(child, SIGKILL);
            break;
        }
        usleep(2000);
    }
    close(output);
    int status = 0;
    waitpid(child, &status, 0);

    long long firstFrame = 0;
    unsigned counted = 0;
    size_t at = text.find("bench: first-frame ");
    if (at != std::string::npos) firstFrame = std::atoll(text.c_str() + at + 19);
    at = text.find("bench: display ");
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at, "bench: display %d x %d", &result.displayWidth, &result.displayHeight);
    at = text.find("bench: resident-mb ");
    if (at != std::string::npos) result.residentMb = std::atof(text.c_str() + at + 19);
    at = text.find("bench: frames ");
    if (at != std::string::npos && firstFrame > 0 &&
        std::sscanf(text.c_str() + at,
                    "bench: frames %u cpu-ms-per-frame %lf work-ms-per-frame %lf frames-per-second %lf", &counted,
                    &result.cpuMsPerFrame, &result.workMsPerFrame, &result.framesPerSecond) >= 3) {
        result.firstFrameMs = double(firstFrame - start) / 1e6;
        result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // A savegame that does not load sends the game back to the title.
    if (startScreen && (text.find("no savegame") != std::string::npos ||
                        text.find("screen GSGame") == std::string::npos))
        result.ok = false;
    if (!result.ok) std::fprintf(stderr, "ziz_bench: run failed (status %d):\n%s\n", status, text.c_str());
    return result;
}

// A savegame of the game's own format (version 1) that continues on level at pixel (x, y),
// written where the game keeps its user data under dataHome.
bool WriteSavegame(const fs::path& dataHome, const std::string& level, int x, int y)
{
    std::string bytes;
    auto u32le = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 255));
    };
    auto text = [&](const std::string& t) {
        u32le(uint32_t(t.size()));
        bytes += t;
    };
    u32le(1);        // version
    text(level);     // level file name in "data\"
    u32le(0);        // rotation
    u32le(uint32_t(x)); // player position
    u32le(uint32_t(y));
    u32le(0);        // variables
    u32le(0);        // removed units
    u32le(0);        // magic points, their maximum
    u32le(0);
    u32le(1);        // star power
    u32le(0);        // diving
    text("");        // music
    const fs::path folder = dataHome / "Kelb Games" / "Ziz Wendrel";
    std::error_code ec;
    fs::create_directories(folder, ec);
    FILE* file = std::fopen((folder / "savegame.dat").c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// The densest level, continued from a savegame in a folder of its own (a savegame would
// change the title: it preselects "Continue Game"). The player stands at its middle.
const char* const kDenseLevel = "caves";

bool WriteDenseSavegame(const fs::path& home)
{
    if (WriteSavegame(home, kDenseLevel, 30 * 16 / 2, 20 * 16 / 2)) return true;
    std::fprintf(stderr, "ziz_bench: cannot write the savegame in %s\n", home.c_str());
    return false;
}

// The renderer's paths as the game started with this environment chooses them.
const char* KernelsInUse()
{
    const SoftRender::RasterChoice choice = SoftRender::ChooseRaster(std::getenv("ZIZ_RASTER"));
    return choice.general ? "general" : SoftRender::KernelsName(choice.kernels);
}

// On a shared or virtual machine other work steals time from some runs: the best run shows
// what the program itself needs.
double Best(const std::vector<double>& v)
{
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// CPU seconds (user + system, all threads) of a process.
bool ProcessCpu(pid_t pid, double& seconds)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char buffer[1024] = {};
    const size_t n = std::fread(buffer, 1, sizeof buffer - 1, file);
    std::fclose(file);
    // Fields after the command name (which may hold blanks): state is field 3, utime 14.
    const char* at = std::strrchr(buffer, ')');
    if (!at || size_t(at - buffer) >= n) return false;
    unsigned long long utime = 0, stime = 0;
    if (std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return false;
    seconds = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    return true;
}

// VmRSS and VmHWM of a process in MB.
bool ProcessMemory(pid_t pid, double& rss, double& peak)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* file = std::fopen(path.c_str(), "r");
    if (!file) return false;
    char line[256];
    int found = 0;
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kb = 0;
        if (std::sscanf(line, "VmRSS: %llu kB", &kb) == 1) rss = double(kb) / 1024.0, ++found;
        else if (std::sscanf(line, "VmHWM: %llu kB", &kb) == 1) peak = double(kb) / 1024.0, ++found;
    }
    std::fclose(file);
    return found == 2;
}

struct WindowResult {
    bool ok = false;
    double coreShare = 0.0; // CPU time / wall time
    double rssMb = 0.0, peakMb = 0.0;
};

// The title in a window of the display: warm-up, then CPU and wall time over the measured
// seconds, then the memory; the game is ended afterwards.
WindowResult RunWindow(const fs::path& program, const fs::path& dataHome, const char* renderer, const char* present,
                       double seconds)
{
    WindowResult result;
    int output = -1;
    const pid_t child = StartGame(program, dataHome, false, present, {"-w", "-renderer", renderer, "-fps", "60"}, output);
    if (child < 0) return result;
    fcntl(output, F_SETFL, O_NONBLOCK);
    auto alive = [&] {
        int status = 0;
        return waitpid(child, &status, WNOHANG) == 0;
    };
    auto sleepFor = [&](double s) {
        const long long until = MonotonicNs() + (long long)(s * 1e9);
        char buffer[4096];
        while (MonotonicNs() < until && alive()) {
            while (read(output, buffer, sizeof buffer) > 0) {
            }
            usleep(20000);
        }
        return alive();
    };
    // Warm-up: start-up, the title words sliding in, the music started.
    double cpu0 = 0, cpu1 = 0;
    long long wall0 = 0, wall1 = 0;
    if (sleepFor(3.0) && ProcessCpu(child, cpu0)) {
        wall0 = MonotonicNs();
        if (sleepFor(seconds) && ProcessCpu(child, cpu1)) {
            wall1 = MonotonicNs();
            result.ok = ProcessMemory(child, result.rssMb, result.peakMb) && wall1 > wall0;
            if (result.ok) result.coreShare = (cpu1 - cpu0) / (double(wall1 - wall0) / 1e9);
        }
    }
    if (!result.ok) std::fprintf(stderr, "ziz_bench: %s in a window did not run (see its log)\n", renderer);
    kill(child, SIGTERM);
    for (int i = 0; i < 100 && alive(); ++i) usleep(20000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(output);
    return result;
}

int WindowMain(const fs::path& program, const fs::path& dataHome, unsigned runs, double seconds)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "ziz_bench: --window needs DISPLAY (an X server, e.g. Xvfb :141)\n");
        return 2;
    }
    struct Case {
        const char* renderer;
        const char* present; // ZIZ_PRESENT, or null: the renderer decides
        const char* label;
    };
    const Case cases[] = {{"Varsk.dll", nullptr, "Varsk (presents as it decides)"},
                          {"Pollit.dll", nullptr, "Pollit (window surface)"},
                          {"Varsk.dll", "gl", "Varsk, ZIZ_PRESENT=gl (SDL's GL renderer)"}};
    std::printf("title in a %s window, %u run(s) of %.0f s at 60 frames per second each (median):\n",
                std::getenv("DISPLAY"), runs, seconds);
    int failed = 0;
    for (const Case& c : cases) {
        std::vector<double> share, rss, peak;
        for (unsigned i = 0; i < runs; ++i) {
            const WindowResult r = RunWindow(program, dataHome, c.renderer, c.present, seconds);
            if (!r.ok) break;
            share.push_back(r.coreShare * 100.0);
            rss.push_back(r.rssMb);
            peak.push_back(r.peakMb);
        }
        if (share.size() != runs) {
            ++failed;
            continue;
        }
        const double s = Median(share), m = Median(rss);
        std::printf("  %-44s %5.1f %% of a core (target 10: %s; best run %.1f), resident %.1f MB (target 50: %s), "
                    "peak %.1f MB\n",
                    c.label, s, s <= 10.0 ? "met" : "missed", Best(share), m, m <= 50.0 ? "met" : "missed",
                    Median(peak));
    }
    // The frames shown per second, and the CPU per frame in the window and in full screen
    // (the picture scaled to the display's height), for each window renderer.
    const unsigned frames = unsigned(seconds * 60.0);
    const Case renderers[] = {cases[0], cases[1]};
    for (const Case& c : renderers) {
        std::printf("title, %u frames at 60 per second after a warm-up, %s (median):\n", frames, c.label);
        double windowCpu = 0.0;
        for (const char* mode : {"-w", "-f"}) {
            std::vector<double> cpu, fps;
            Result last;
            for (unsigned i = 0; i < runs; ++i) {
                // A data folder of its own: the game keeps the last window mode in its settings.
                const fs::path home = dataHome / (std::string(c.renderer) + mode);
                last = RunOnce(program, home, frames, nullptr, false, {mode, "-renderer", c.renderer}, c.present);
                if (!last.ok) break;
                cpu.push_back(last.cpuMsPerFrame);
                fps.push_back(last.framesPerSecond);
            }
            if (cpu.size() != runs) {
                ++failed;
                continue;
            }
            const double m = Median(cpu), f = Median(fps);
            const bool window = std::strcmp(mode, "-w") == 0;
            if (window) windowCpu = m;
            std::printf("  %-12s %5.1f frames shown per second (target 60: %s), CPU %.3f ms per frame (best run %.3f)",
                        window ? "window" : "full screen", f, f >= 59.0 ? "met" : "missed", m, Best(cpu));
            if (!window && windowCpu > 0.0)
                std::printf(", %.2f times the window's at %d x %d (target at most 1.3: %s)", m / windowCpu,
                            last.displayWidth, last.displayHeight, m <= 1.3 * windowCpu ? "met" : "missed");
            std::printf("\n");
        }
    }
    // Play in the window, through the window surface, the level's message closed.
    const fs::path denseHome = dataHome / "dense-window";
    if (!WriteDenseSavegame(denseHome)) return 1;
    const struct {
        const char* level;
        fs::path home;
        const char* screen;
    } plays[] = {{"start", dataHome / "play-window", "GSGame"}, {kDenseLevel, denseHome, "GSGame( Load=1 )"}};
    std::printf("play, %u frames at 60 per second after a warm-up, in the window through its surface (median):\n",
                frames);
    for (const auto& play : plays) {
        std::vector<double> cpu;
        for (unsigned i = 0; i < runs; ++i) {
            const Result r =
                RunOnce(program, play.home, frames, play.screen, false, {"-w", "-renderer", "Varsk.dll"}, "surface");
            if (!r.ok) break;
            cpu.push_back(r.cpuMsPerFrame);
        }
        if (cpu.size() != runs) {
            ++failed;
            continue;
        }
        const double c = Median(cpu);
        std::printf("  data\\%-8s CPU %.3f ms per frame (target 1.0 ms: %s; best run %.3f)\n", play.level, c,
                    c <= 1.0 ? "met" : "missed", Best(cpu));
    }
    return failed ? 1 : 0;
}

// The title and the caves with each kernel set the processor has, interleaved run by run.
bool KernelsMain(const fs::path& program, const fs::path& dataHome, const fs::path& denseHome, unsigned runs,
                 unsigned frames)
{
    std::vector<SoftRender::RasterKernels> sets;
    for (SoftRender::RasterKernels k :
         {SoftRender::RasterKernels::Avx512, SoftRender::RasterKernels::Avx2, SoftRender::RasterKernels::Portable})
        if (k <= SoftRender::BestKernels()) sets.push_back(k);
    const std::string before = std::getenv("ZIZ_RASTER") ? std::getenv("ZIZ_RASTER") : "";
    const bool wasSet = std::getenv("ZIZ_RASTER") != nullptr;
    std::vector<std::vector<double>> title(sets.size()), caves(sets.size());
    bool ok = true;
    for (unsigned i = 0; i < runs && ok; ++i) {
        for (size_t k = 0; k < sets.size() && ok; ++k) {
            setenv("ZIZ_RASTER", SoftRender::KernelsName(sets[k]), 1);
            const Result t = RunOnce(program, dataHome, frames, nullptr);
            const Result d = t.ok ? RunOnce(program, denseHome, frames, "GSGame( Load=1 )") : Result{};
            ok = t.ok && d.ok;
            if (!ok) break;
            title[k].push_back(t.cpuMsPerFrame);
            caves[k].push_back(d.cpuMsPerFrame);
        }
    }
    if (wasSet) setenv("ZIZ_RASTER", before.c_str(), 1);
    else unsetenv("ZIZ_RASTER");
    if (!ok) return false;
    std::printf("each kernel set, median of %u runs in turn (CPU ms per frame):\n", runs);
    for (size_t k = 0; k < sets.size(); ++k) {
        const double t = Median(title[k]), d = Median(caves[k]);
        std::printf("  %-8s title %.3f, data\\%s %.3f: the title costs %.2f times a caves frame (target at most 0.9: %s)\n",
                    SoftRender::KernelsName(sets[k]), t, kDenseLevel, d, d > 0 ? t / d : 0.0,
                    d > 0 && t <= 0.9 * d ? "met" : "missed");
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned runs = 0, frames = 300;
    double seconds = 10.0;
    bool window = false, kernels = false;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "--window") == 0) window = true;
        else if (std::strcmp(argv[i], "--kernels") == 0) kernels = true;
        else if (value && std::strcmp(argv[i], "--runs") == 0) runs = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (value && std::strcmp(argv[i], "--frames") == 0) frames = unsigned(std::max(1, std::atoi(argv[++i])));
        else if (value && std::strcmp(argv[i], "--seconds") == 0) seconds = std::max(1.0, std::atof(argv[++i]));
        else {
            std::fprintf(stderr,
                         "usage: ziz_bench [--runs N] [--frames N] [--kernels] | --window [--seconds S] [--runs N]\n");
            return 2;
        }
    }
    if (runs == 0) runs = window ? 1 : 5;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "ziz";
    char pattern[] = "/tmp/ziz-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dataHome = pattern;
    if (window) {
        const int code = WindowMain(program, dataHome, runs, seconds);
        fs::remove_all(dataHome, ec);
        return code;
    }

    const fs::path denseHome = dataHome / "dense";
    if (!WriteDenseSavegame(denseHome)) {
        fs::remove_all(dataHome, ec);
        return 1;
    }
    std::vector<double> first, cpu, work, resident, playCpu, playWork, denseCpu, denseWork;
    for (unsigned i = 0; i < runs; ++i) {
        Result r = RunOnce(program, dataHome, frames, nullptr);
        Result p = r.ok ? RunOnce(program, dataHome, frames, "GSGame") : Result{};
        Result d = p.ok ? RunOnce(program, denseHome, frames, "GSGame( Load=1 )") : Result{};
        if (!r.ok || !p.ok || !d.ok) {
            fs::remove_all(dataHome, ec);
            return 1;
        }
        std::printf("run %u: title: first frame %.1f ms, CPU %.3f ms per frame (%s), resident %.1f MB; play (start / %s): CPU %.3f / %.3f ms, "
                    "update+draw %.3f / %.3f ms per frame\n",
                    i + 1, r.firstFrameMs, r.cpuMsPerFrame, KernelsInUse(), r.residentMb, kDenseLevel, p.cpuMsPerFrame, d.cpuMsPerFrame,
                    p.workMsPerFrame, d.workMsPerFrame);
        first.push_back(r.firstFrameMs);
        cpu.push_back(r.cpuMsPerFrame);
        work.push_back(r.workMsPerFrame);
        resident.push_back(r.residentMb);
        playCpu.push_back(p.cpuMsPerFrame);
        playWork.push_back(p.workMsPerFrame);
        denseCpu.push_back(d.cpuMsPerFrame);
        denseWork.push_back(d.workMsPerFrame);
    }
    const double f = Median(first), c = Median(cpu), pw = Median(playWork);
    std::printf("median of %u runs (%u frames at 60 per second each, Quenby headless, play with the level's message "
                "closed):\n",
                runs, frames);
    std::printf("  start to the first title frame: %.1f ms (target 150 ms: %s; best run %.1f)\n", f,
                f <= 150.0 ? "met" : "missed", Best(first));
    // The portable rows alone may take three times the wide ones.
    const double target = std::strcmp(KernelsInUse(), "portable") == 0 ? 3.0 : 1.0;
    std::printf("  title: %.3f ms/frame (%s) CPU (target %.0f ms: %s; best run %.3f), of which the frame's own work "
                "%.3f ms\n",
                c, KernelsInUse(), target, c <= target ? "met" : "missed", Best(cpu), Median(work));
    std::printf("  resident memory on the title: %.1f MB (least %.1f)\n", Median(resident), Best(resident));
    std::printf("  one play frame on data\\start, update+draw+present: %.3f ms (target 2 ms: %s), CPU %.3f ms\n", pw,
                pw <= 2.0 ? "met" : "missed", Median(playCpu));
    const double dw = Median(denseWork);
    std::printf("  one play frame on data\\%s (densest), update+draw+present: %.3f ms (target 2 ms: %s), CPU %.3f ms\n",
                kDenseLevel, dw, dw <= 2.0 ? "met" : "missed", Median(denseCpu));
    const bool kernelsOk = !kernels || KernelsMain(program, dataHome, denseHome, runs, frames);
    fs::remove_all(dataHome, ec);
    return kernelsOk ? 0 : 1;
}
