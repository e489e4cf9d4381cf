/*
 * Starts a program with its output on two pipes, gathers what it prints and its exit status, and
 * checks pictures of its frames against the expected layout. The constructor forks and execs;
 * after that Pump is the one place that reads the pipes, and the waits and Finish call it in a
 * loop. Pump also picks the frame count out of the output, and Limit reads that count to decide
 * when a wait is over. Output therefore arrives, and frames are noticed, only while some wait is
 * running. The picture helpers are separate from the process: they take the expected pixels from
 * the asset project and from the layout constants.
 */
#include "tests/app/DemoProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "Common/Grafik/ImageFormats.h"
#include "app/DemoLayout.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"

namespace demotest {

fs::path BinDir()
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    // With the variable unset the path is empty, so BinDir() / "ziz_demo" is plain "ziz_demo", a
    // relative path.
    return dir ? fs::path(dir) : fs::path();
}

TempDir::TempDir()
{
    // A writable array, because mkdtemp puts the real name over the X's in place. If it fails,
    // path stays empty.
    char pattern[] = "/tmp/ziz-demo-test-XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
}

TempDir::~TempDir()
{
    // With an error code remove_all reports a failed removal instead of throwing, which a
    // destructor must not do.
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
}

DemoProcess::DemoProcess(const RunOptions& options)
{
    // Set before anything can fail, so the limits have a start time even when no child is made.
    started = lastFrame = std::chrono::steady_clock::now();
    runTime = options.timeout;
    int out[2], err[2];
    if (pipe(out) != 0) return;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    const fs::path program = options.program.empty() ? BinDir() / "ziz_demo" : options.program;
    // Built before the fork: the child's argv points into these strings, and they must last until
    // execv.
    std::vector<std::string> args {program.string()};
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        // Taken away first, so a name that is in both unset and environment ends up set.
        for (const auto& name : options.unset) unsetenv(name.c_str());
        // Each back-end library carries its own copies of the engine's process-wide objects,
        // which are lost when the library is unloaded; LeakSanitizer would report them at
        // the child's exit. Leaks of the engine code are looked for in the unit tests.
        if (const char* asan = std::getenv("ASAN_OPTIONS")) {
            setenv("ASAN_OPTIONS", (std::string(asan) + ":detect_leaks=0").c_str(), 1);
        }
        setenv("ZIZ_FRAME_LINES", std::to_string(kFrameLineEvery).c_str(), 1);
        // After the frame-line setting, so a test can override it; dataHome comes later still and
        // wins over an XDG_DATA_HOME given here.
        for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
        if (!options.dataHome.empty()) setenv("XDG_DATA_HOME", options.dataHome.c_str(), 1);
        // _exit leaves at once, without running the exit handlers copied from the test program.
        // Status 126 means the working folder could not be entered, 127 that execv failed.
        if (!options.workingDir.empty() && chdir(options.workingDir.c_str()) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends: while one is open, read never reports the
    // end of the stream and Pump would never return false.
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        return;
    }
    outFd = out[0];
    errFd = err[0];
}

DemoProcess::~DemoProcess()
{
    // Finish sets pid to -1 once the child is reaped, so a number the system may have given to
    // another process is not signalled here.
    if (pid <= 0) return;
    // The test has given up on the child: no need to wait for its end.
    if (waitpid(pid, nullptr, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        // Waits after the kill so that the child is reaped and no zombie stays behind.
        waitpid(pid, nullptr, 0);
    }
    if (outFd >= 0) close(outFd);
    if (errFd >= 0) close(errFd);
}

bool DemoProcess::Pump(int ms)
{
    pollfd fds[2];
    int n = 0;
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    if (n == 0) return false;
    // Nothing to read in time, or an interrupted poll, counts as still open; the caller's limit
    // decides whether to go on.
    if (poll(fds, nfds_t(n), ms) <= 0) return true;
    for (int i = 0; i < n; ++i) {
        // A hang-up is handled by reading too: data may still lie in the pipe, and only a read
        // without data closes it.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        std::string& target = fds[i].fd == outFd ? result.out : result.err;
        if (got > 0) {
            target.append(buffer, size_t(got));
            continue;
        }
        close(fds[i].fd);
        (fds[i].fd == outFd ? outFd : errFd) = -1;
    }
    // The frame lines that came whole.
    static const std::string mark = "frames: ";
    for (;;) {
        // The search covers all the output from the last whole frame line on, so a mark split
        // between two reads is still found.
        const size_t at = result.out.find(mark, framesScanned);
        const size_t end = at == std::string::npos ? at : result.out.find('\n', at);
        // Without its line end the number may be cut: "frames: 1" can be the start of "frames:
        // 120". Such a line waits for a later Pump.
        if (end == std::string::npos) break;
        const unsigned frame = unsigned(std::strtoul(result.out.c_str() + at + mark.size(), nullptr, 10));
        if (frame > frames) {
            frames = frame;
            lastFrame = std::chrono::steady_clock::now();
        }
        framesScanned = end;
    }
    return outFd >= 0 || errFd >= 0;
}

// The budget is the frames of the time plus one: 2000 ms give 2000 * 60 / 1000 + 1 = 121 frames
// after firstFrame, and a far bound of 20 seconds. A negative time counts as zero, so one new
// frame ends it. Without frame counting the budget is the largest number, which the frame count
// cannot reach.
DemoProcess::Limit::Limit(const DemoProcess& process, std::chrono::milliseconds time, bool countFrames)
    : process(process),
      firstFrame(process.frames),
      frameBudget(countFrames ? (unsigned long long)std::max<long long>(time.count(), 0) * kFramesPerSecond / 1000 + 1
                              : ~0ull),
      begun(std::chrono::steady_clock::now()),
      farBound(begun + time * kSlowest)
{
}

bool DemoProcess::Limit::Over() const
{
    const auto now = std::chrono::steady_clock::now();
    // The run as a whole bounds each wait as well: with the default timeout of 60 seconds, any
    // wait is over 600 seconds after the start.
    if (now >= farBound || now >= process.started + process.runTime * kSlowest) return true;
    if (process.frames - firstFrame >= frameBudget) return true;
    // Counted from the later of the last frame and the start of this wait, so a quiet time before
    // the wait is not held against it.
    return now - std::max(process.lastFrame, begun) >= kStallLimit;
}

// Looks in the gathered output from the end of the last match, so each match is used once: with
// "ready" printed twice, two waits for it succeed and a third needs another. Text passed over by a
// match cannot be found later, so waits must follow the order of printing.
bool DemoProcess::WaitForLine(const std::string& text, const std::function<bool()>& over)
{
    for (;;) {
        const size_t at = result.out.find(text, scanned);
        if (at != std::string::npos) {
            scanned = at + text.size();
            return true;
        }
        // Asked only after the search, so text that has already arrived is found even when the
        // time is up.
        if (over()) return false;
        if (!Pump(20) && result.out.find(text, scanned) == std::string::npos) return false;
    }
}

bool DemoProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout)
{
    const Limit limit(*this, timeout);
    return WaitForLine(text, [&] { return limit.Over(); });
}

bool DemoProcess::WaitForLineWithin(const std::string& text, std::chrono::milliseconds wall)
{
    const auto until = std::chrono::steady_clock::now() + wall;
    // Frames are not counted, but a hang or the end of the run's own time still ends the look
    // early.
    const Limit limit(*this, wall, false);
    return WaitForLine(text, [&] { return std::chrono::steady_clock::now() >= until || limit.Over(); });
}

RunResult DemoProcess::Finish()
{
    if (pid <= 0) return result;
    // The run's whole time: frames are not counted against it, only a hang or the far bound.
    const Limit limit(*this, runTime, false);
    // Reading goes on while the child runs, since a full pipe would block its writes and it would
    // never exit.
    while (!limit.Over() && Pump(20)) {
    }
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    while (done == 0 && !limit.Over()) {
        // The child may close its output and still run. Pump then returns at once, and the sleep
        // keeps this loop from spinning.
        if (!Pump(10)) usleep(10000);
        done = waitpid(pid, &status, WNOHANG);
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        result.timedOut = true;
    }
    // Takes what is left in the pipes and closes each at its end. The destructor closes nothing
    // once pid is -1, so both must be closed here.
    while (Pump(0)) {
    }
    // An exit with 3 gives 3; a child ended by a signal or by the time limit gives -1.
    result.status = !result.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid = -1;
    return result;
}

RunResult RunDemo(const RunOptions& options)
{
    DemoProcess process(options);
    return process.Finish();
}

// The options hold only paths into dir, so dir must outlive the run.
RunOptions HeadlessOptions(const TempDir& dir, std::vector<std::string> arguments)
{
    RunOptions options;
    options.arguments = std::move(arguments);
    options.workingDir = dir.Path() / "run";
    options.dataHome = dir.Path() / "data";
    // Made here because the child exits with 126 when it cannot enter its working folder.
    fs::create_directories(options.workingDir);
    fs::create_directories(options.dataHome);
    // A private run-time folder: the windows that other programs find by title are this run's.
    const fs::path runtime = dir.Path() / "runtime";
    fs::create_directories(runtime);
    // Replaces the mode instead of adding to it: a folder made as 0755 becomes 0700, as a run-time
    // folder must belong to its user alone.
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    options.environment = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"},
                           {"XDG_RUNTIME_DIR", runtime.string()}};
    return options;
}

fs::path UserFolder(const fs::path& dataHome) { return dataHome / "Kelb Games" / "Ziz Wendrel"; }

std::unique_ptr<Kelb::Graphic::ImageData> LoadImage(const fs::path& file)
{
    // The TGA loader is used whatever the file's extension; the caller owns the image.
    return std::unique_ptr<Kelb::Graphic::ImageData>(
        Kelb::Graphic::FormatTGAInstance().Load(Kelb::String(file.string().c_str())));
}

namespace {

// The first asset of a type with that name, or null.
const Kelb::Strings::XMLElement* FindAsset(const Kelb::Strings::XMLElement* root, const char* type, const std::string& name)
{
    for (u32 g = 0; g < root->ChildCount(); ++g) {
        const Kelb::Strings::XMLElement* group = root->ChildAt(g);
        // Assets sit one level down, in groups marked with their type; several groups of one type
        // are all searched, in order.
        if (group->Attribute("Type") != Kelb::String(type)) continue;
        for (u32 i = 0; i < group->ChildCount(); ++i) {
            if (group->ChildAt(i)->Attribute("Name") == Kelb::String(name.c_str())) return group->ChildAt(i);
        }
    }
    return nullptr;
}

} // namespace

// The rectangle is written before the image is looked up, so out may be half filled when this
// returns false.
bool FindSection(const fs::path& project, const std::string& name, SectionInfo& out)
{
    XML xml;
    if (!xml.Load(project.string().c_str())) return false;
    const Kelb::Strings::XMLElement* root = xml.FindElement("AssetProject");
    const Kelb::Strings::XMLElement* section = root ? FindAsset(root, "ImageSection", name) : nullptr;
    if (!section) return false;
    out.x = std::atoi(section->Attribute("X").CStr());
    out.y = std::atoi(section->Attribute("Y").CStr());
    out.w = std::atoi(section->Attribute("W").CStr());
    out.h = std::atoi(section->Attribute("H").CStr());
    const Kelb::Strings::XMLElement* image = FindAsset(root, "Image", section->Attribute("Image").CStr());
    if (!image) return false;
    // The File attribute is taken relative to the project file: "art/a.tga" in /x/p.assetproject
    // gives /x/art/a.tga.
    out.imageFile = project.parent_path() / image->Attribute("File").CStr();
    return true;
}

// Compares the three low bytes and ignores the top one: 0xFF102030 and 0x00142033 differ by 4, 0
// and 3, which gives 4.
int ColourDistance(unsigned a, unsigned b)
{
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    }
    return d;
}

// x1 and y1 are exclusive, and the rectangle is cut to the image, so it may reach outside; an
// empty one counts 0.
int CountNear(const Kelb::Graphic::ImageData& image, int x0, int y0, int x1, int y1, unsigned colour, int tolerance)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(y1, image.Height()); ++y)
        for (int x = std::max(0, x0); x < std::min(x1, image.Width()); ++x)
            if (ColourDistance(image.GetPixel(x, y), colour) <= tolerance) ++n;
    return n;
}

namespace {

unsigned Lerp(unsigned a, unsigned b, double t)
{
    unsigned out = 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double v = double((a >> shift) & 0xFF) * (1.0 - t) + double((b >> shift) & 0xFF) * t;
        out |= unsigned(v + 0.5) << shift;
    }
    return out;
}

} // namespace

::testing::AssertionResult ShowsTestState(const Kelb::Graphic::ImageData& frame, int tolerance)
{
    // Checked first and alone, because the probes below read pixels at fixed places of a full-size
    // frame.
    if (frame.Width() != Demo::kWidth || frame.Height() != Demo::kHeight) {
        return ::testing::AssertionFailure() << "frame of " << frame.Width() << " x " << frame.Height();
    }
    // From here on faults are gathered, so one failure tells of the section, the gradient and the
    // texts together.
    std::ostringstream faults;
    // The section: the pixels of its image, copied one to one.
    SectionInfo section;
    std::unique_ptr<Kelb::Graphic::ImageData> art;
    if (!FindSection(BinDir() / "ziz-demo.assetproject", Demo::kSectionName, section)) {
        faults << "no section " << Demo::kSectionName << " in the asset project; ";
    } else if (!(art = LoadImage(section.imageFile))) {
        faults << "cannot read " << section.imageFile << "; ";
    } else {
        int wrong = 0;
        for (int y = 0; y < section.h; ++y)
            for (int x = 0; x < section.w; ++x)
                if (ColourDistance(frame.GetPixel(Demo::kSectionX + x, Demo::kSectionY + y),
                                   art->GetPixel(section.x + x, section.y + y)) > tolerance)
                    ++wrong;
        // One pixel in a hundred may differ, rounded down: a 64 x 64 section allows 40, and one
        // under 100 pixels allows none.
        if (wrong > section.w * section.h / 100) faults << wrong << " pixels of the section differ from its image; ";
    }
    // The gradient: corners, the middle of two edges and two inner points.
    const unsigned* c = Demo::kGradientColours;
    struct Probe {
        double tx, ty;
    };
    for (Probe p : {Probe{0, 0}, Probe{1, 0}, Probe{0, 1}, Probe{1, 1}, Probe{0.5, 0}, Probe{0, 0.5}, Probe{0.5, 0.5},
                    Probe{0.25, 0.75}}) {
        // At 1 the product is one past the last column, so it is cut back: a width of 200 reads
        // column 199.
        const int x = Demo::kGradientX + std::min(int(p.tx * Demo::kGradientW), Demo::kGradientW - 1);
        const int y = Demo::kGradientY + std::min(int(p.ty * Demo::kGradientH), Demo::kGradientH - 1);
        // Mixes along the top edge (c[0] to c[1]) and the bottom edge (c[2] to c[3]), then between
        // the two by height.
        const unsigned expected = Lerp(Lerp(c[0], c[1], p.tx), Lerp(c[2], c[3], p.tx), p.ty);
        const unsigned got = frame.GetPixel(x, y);
        // The pixel read can lie a little beside the exact point, so the gradient gets 4 more than
        // the section: a tolerance of 2 allows 6.
        if (ColourDistance(got, expected) > tolerance + 4) {
            faults << "gradient at (" << x << ", " << y << ") is 0x" << std::hex << got << ", not near 0x" << expected
                   << std::dec << "; ";
        }
    }
    // The texts: letters in their colours inside their lines.
    const int title = CountNear(frame, Demo::kTitleX, Demo::kTitleY, Demo::kWidth, Demo::kTitleY + 32,
                                Demo::kTitleColour, 24);
    const int help = CountNear(frame, Demo::kHelpX, Demo::kHelpY, Demo::kWidth, Demo::kHelpY + 24,
                               Demo::kHelpColour, 24);
    // At least 60 pixels near its colour must show for each text, so a missing text is noticed but
    // its wording is not checked.
    if (title < 60 || help < 60) faults << "text pixels: title " << title << ", help " << help << "; ";
    const std::string text = faults.str();
    if (!text.empty()) return ::testing::AssertionFailure() << text;
    return ::testing::AssertionSuccess();
}

} // namespace demotest
