// Runs the demo program as a child process with a private user-data folder and reads
// what it prints; every run is bounded by a timeout that kills the child.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Common/Grafik/ImageData.h"

namespace demotest {

namespace fs = std::filesystem;

// The program folder (ZIZ_BIN_DIR).
fs::path BinDir();

// A fresh folder that is removed again with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path; }

private:
    fs::path path;
};

struct RunOptions {
    fs::path program;          // default: BinDir() / "ziz"
    std::vector<std::string> arguments;
    fs::path workingDir;       // screenshots land here
    fs::path dataHome;         // XDG_DATA_HOME of the child
    // Variables set for the child, and variables taken away.
    std::map<std::string, std::string> environment;
    std::vector<std::string> unset;
    // The time the run takes at most at the program's own pace; see DemoProcess.
    std::chrono::milliseconds timeout {60000};
};

struct RunResult {
    int status = -1;       // exit status, or -1 when the child did not exit by itself
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A started child; its standard output is read line by line.
//
// The time limits go by the program's frames, not by the wall clock alone, so that they hold
// however slowly a busy machine or a checking build runs it: the child is told to print a line
// "frames: N" every kFrameLineEvery frames (ZIZ_FRAME_LINES). A wait for a line fails once the
// program has shown the frames of its time (kFramesPerSecond, the games' own pace) without it;
// any wait fails once the program has shown no new frame for kStallLimit (it hangs; before its
// first frame that is its start-up) and, as a bound far above, after kSlowest times its time.
class DemoProcess {
public:
    static constexpr unsigned kFrameLineEvery = 10;
    static constexpr unsigned kFramesPerSecond = 60;
    static constexpr std::chrono::seconds kStallLimit {180};
    static constexpr unsigned kSlowest = 10;

    explicit DemoProcess(const RunOptions& options);
    // A child still running is killed.
    ~DemoProcess();
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    // Reads until a line of standard output contains text; false at the end of the output or
    // when the program has run through the frames of timeout without it (see above).
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // The same by the wall clock only: for a short look that is repeated.
    bool WaitForLineWithin(const std::string& text, std::chrono::milliseconds wall);
    // Waits for the exit, killing the child when it hangs or its time is far over.
    RunResult Finish();
    // What the child has written so far.
    const RunResult& SoFar() const { return result; }
    // The latest frame the child told of (0: none yet).
    unsigned Frames() const { return frames; }

    // The end of a wait of a time at the program's pace, begun when it was made.
    class Limit {
    public:
        Limit(const DemoProcess& process, std::chrono::milliseconds time, bool countFrames = true);
        // True when the program showed the frames of the time, or hangs, or the far bound passed.
        bool Over() const;

    private:
        const DemoProcess& process;
        unsigned firstFrame;
        unsigned long long frameBudget;
        std::chrono::steady_clock::time_point begun, farBound;
    };

private:
    // Reads what is there, waiting at most ms; false when both streams have ended.
    bool Pump(int ms);
    bool WaitForLine(const std::string& text, const std::function<bool()>& over);

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::chrono::steady_clock::time_point started;
    std::chrono::milliseconds runTime;
    RunResult result;
    size_t scanned = 0;
    // The frame lines read so far, and when the count last grew.
    size_t framesScanned = 0;
    unsigned frames = 0;
    std::chrono::steady_clock::time_point lastFrame;
};

RunResult RunDemo(const RunOptions& options);

// The standard SDL dummy drivers and a private data folder; "Quenby" by switch.
RunOptions HeadlessOptions(const TempDir& dir, std::vector<std::string> arguments);

// The user-data folder of the program inside a data home.
fs::path UserFolder(const fs::path& dataHome);

// An image file through the engine's image loaders; null when it cannot be read.
std::unique_ptr<Kelb::Graphic::ImageData> LoadImage(const fs::path& file);

// The section of the asset project: its image file and rectangle.
struct SectionInfo {
    fs::path imageFile;
    int x = 0, y = 0, w = 0, h = 0;
};
bool FindSection(const fs::path& project, const std::string& name, SectionInfo& out);

// Largest difference of the colour channels.
int ColourDistance(unsigned a, unsigned b);

// Checks a frame of the demo's test state: the section, the gradient and both texts.
// Tolerance: the largest channel difference allowed for the section and gradient pixels.
::testing::AssertionResult ShowsTestState(const Kelb::Graphic::ImageData& frame, int tolerance);

// Pixels near colour inside the rectangle.
int CountNear(const Kelb::Graphic::ImageData& image, int x0, int y0, int x1, int y1, unsigned colour, int tolerance);

} // namespace demotest
