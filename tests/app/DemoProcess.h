// Runs the demo program as a child process with a private user-data folder and reads
// what it prints; every run is bounded by a timeout that kills the child.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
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
    std::chrono::milliseconds timeout {60000};
};

struct RunResult {
    int status = -1;       // exit status, or -1 when the child did not exit by itself
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A started child; its standard output is read line by line.
class DemoProcess {
public:
    explicit DemoProcess(const RunOptions& options);
    ~DemoProcess();
    DemoProcess(const DemoProcess&) = delete;
    DemoProcess& operator=(const DemoProcess&) = delete;

    bool Started() const { return pid > 0; }
    pid_t Pid() const { return pid; }
    // Reads until a line of standard output contains text; false at the end of the output
    // or when the time is up.
    bool WaitForLine(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the exit, killing the child when the time is up.
    RunResult Finish();
    // What the child has written so far.
    const RunResult& SoFar() const { return result; }

private:
    // Reads what is there, waiting at most ms; false when both streams have ended.
    bool Pump(int ms);

    pid_t pid = -1;
    int outFd = -1;
    int errFd = -1;
    std::chrono::steady_clock::time_point deadline;
    RunResult result;
    size_t scanned = 0;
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
