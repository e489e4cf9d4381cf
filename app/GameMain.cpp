// The game "ziz": the one application object, the program's options, scripted input and
// the benchmark mode.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/DemoBenchmark.h"
#include "app/DemoScript.h"
#include "foundation/CloneFactory.h"
#include "foundation/DebugLog.h"
#include "foundation/EventQueue.h"
#include "foundation/FrameTimer.h"
#include "framework/GameState.h"
#include "screens/NimbelApp.h"
#include "winapi/entry.h"
#include "winapi/module.h"

namespace {

const char* const kUsage =
    "Usage: ziz [options]\n"
    "Ziz Wendrel, a side-view action platformer.\n"
    "\n"
    "Options:\n"
    "  -f, /f                 full screen\n"
    "  -w, /w                 in a window (wins over -f)\n"
    "  -startuppath FOLDER    the application folder (levels, music, assets)\n"
    "  /log:CHANNELS          log channels (comma-separated) to the log viewer\n"
    "  /logtofile:CHANNELS    log channels also to log.txt\n"
    "  -renderer LIBRARY      renderer library to try first (Varsk.dll, Pollit.dll, Quenby.dll);\n"
    "                         when it does not start, the next of these\n"
    "  -fps N                 frames per second, 0 to 1000 (60; 0: as fast as the renderer goes)\n"
    "  -frametime SECONDS     every frame counts as this much time (0.001 to 1), so a script\n"
    "                         plays the same game on every machine (each frame then waits for\n"
    "                         the files it saves)\n"
    "  -script STEPS          scripted input: \"when:action\" steps separated by commas; an\n"
    "                         action is a key name (pressed for one frame), down=KEY, up=KEY,\n"
    "                         text=abc, mouse=X;Y;BUTTONS, save=FILE.tga, grab=FILE.tga or\n"
    "                         close\n"
    "  -benchmark N           measure N frames after a warm-up, print the figures and end\n"
    "  -start SCREEN          begin with this screen instead of the title, e.g. \"GSGame\" or\n"
    "                         \"GSEdit\" (the title when it names none)\n"
    "  -echolog               log lines also to standard error\n"
    "  -h, --help             this text\n";

// Options followed by a value, and switches without one (leading "-" or "/").
const char* const kValueOptions[] = {"startuppath", "renderer", "fps", "frametime", "script", "benchmark", "start"};
// These lists only decide what CheckArguments accepts; a name added here does nothing until other
// code reads it, as Configure does with "echolog". Switches must match in case, value options need
// not.
const char* const kSwitches[] = {"f", "w", "echolog"};

bool Is(const std::string& argument, const char* name, bool ignoreCase)
{
    // A lone "-" or "/" is too short to name an option. Only one leading character is dropped, so
    // "--fps" is compared as "-fps" and does not match.
    if (argument.size() < 2 || (argument[0] != '-' && argument[0] != '/')) {
        return false;
    }
    const char* rest = argument.c_str() + 1;
    return ignoreCase ? strcasecmp(rest, name) == 0 : std::strcmp(rest, name) == 0;
}

// 0: go on; else the process's exit code (after help or a refusal).
int CheckArguments(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h" || argument == "-help" || argument == "/?") {
            std::fputs(kUsage, stdout);
            // Negative because 0 already means go on; main turns it into exit code 0, as asking
            // for help is no error.
            return -1;
        }
        // Only the slash form is let through: "-log:x" ends as an unknown option.
        if (argument.rfind("/log:", 0) == 0 || argument.rfind("/logtofile:", 0) == 0) {
            continue;
        }
        bool known = false;
        for (const char* name : kSwitches) {
            known = known || Is(argument, name, false);
        }
        if (known) {
            continue;
        }
        for (const char* name : kValueOptions) {
            if (Is(argument, name, true)) {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "ziz: option %s needs a value (see ziz --help)\n", argument.c_str());
                    return 2;
                }
                // The value is skipped unread, so a folder such as "/home" after -startuppath is
                // not taken for an option itself. Configure judges the values it uses.
                ++i;
                known = true;
                break;
            }
        }
        if (!known) {
            std::fprintf(stderr, "ziz: unknown option %s (see ziz --help)\n", argument.c_str());
            return 2;
        }
    }
    return 0;
}

void EchoLogLine(void*, const char* text, u32)
{
    // The text is written as it comes, with no line end added.
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// A clock that moves only when a frame ends, by the fixed frame time.
i64 virtualTicks = 1000000;
// One tick is a microsecond of game time.
constexpr i64 kTicksPerSecond = 1000000;

bool VirtualFrequency(i64* perSecond)
{
    *perSecond = kTicksPerSecond;
    return true;
}

// Reads within one frame give the same time, since only OnFrameEnd moves the ticks.
bool VirtualCounter(i64* ticks)
{
    *ticks = virtualTicks;
    return true;
}

// Scripted input, the fixed frame time, the pace and the benchmark.
class GameDriver : public IAppDriver {
public:
    // False with a message on standard error when an option's value is unusable.
    bool Configure(NimbelApp& app)
    {
        // Done first, so that lines logged while the other options are handled are echoed too.
        if (app.HasCommandLineSwitch("echolog")) {
            SetLogViewerObserver(&EchoLogLine, nullptr);
        }
        const Kelb::String steps = app.CommandLineSwitch("script");
        // Here and below an empty value counts as no option at all, and the default stays.
        if (steps.Length()) {
            std::string error;
            if (!script.Parse(steps.CStr(), error)) {
                std::fprintf(stderr, "ziz: -script refused: %s\n", error.c_str());
                return false;
            }
        }
        const Kelb::String fps = app.CommandLineSwitch("fps");
        if (fps.Length()) {
            char* end = nullptr;
            const long n = std::strtol(fps.CStr(), &end, 10);
            // "60x" leaves end on the x and is refused; a number too large for strtol becomes
            // LONG_MAX and fails the limit.
            if (*end || n < 0 || n > 1000) {
                std::fprintf(stderr, "ziz: -fps wants 0 to 1000, not %s\n", fps.CStr());
                return false;
            }
            // A rate of 0 gives a pacer that does not wait.
            pacer = FramePacer(double(n));
        }
        const Kelb::String frameTime = app.CommandLineSwitch("frametime");
        if (frameTime.Length()) {
            char* end = nullptr;
            const double seconds = std::strtod(frameTime.CStr(), &end);
            // Written as a negated range because strtod also reads "nan", for which both
            // comparisons are false.
            if (*end || !(seconds >= 0.001 && seconds <= 1.0)) {
                std::fprintf(stderr, "ziz: -frametime wants 0.001 to 1 seconds, not %s\n", frameTime.CStr());
                return false;
            }
            // Adding 0.5 rounds to the nearest tick: 0.0167 seconds becomes 16700. The least value
            // allowed gives 1000, so frameTicks is 0 only without the option.
            frameTicks = i64(seconds * double(kTicksPerSecond) + 0.5);
            clock.frequency = &VirtualFrequency;
            clock.counter = &VirtualCounter;
            // The clock is a member of the static driver, not a local, so its address stays good
            // after Configure returns. The pacer has a clock of its own and is not affected.
            Kelb::SetFrameTimerClock(&clock);
            // The same game on every run: what is told of a save comes in the frame that asked
            // for it, however long the disk takes.
            app.SetWritesEndWithTheirFrame(true);
        }
        const Kelb::String frames = app.CommandLineSwitch("benchmark");
        if (frames.Length()) {
            char* end = nullptr;
            const long n = std::strtol(frames.CStr(), &end, 10);
            if (*end || n <= 0 || n > 100000) {
                std::fprintf(stderr, "ziz: -benchmark wants 1 to 100000 frames, not %s\n", frames.CStr());
                return false;
            }
            benchmark = DemoBenchmark(unsigned(n));
            // Comes after -fps on purpose of order: with both options given, the benchmark's rate
            // replaces the other.
            pacer = FramePacer(DemoBenchmark::kFramesPerSecond);
        }
        const Kelb::String renderer = app.CommandLineSwitch("renderer");
        if (renderer.Length()) {
            if (!Kelb::Gamebase::Framework::IsLibraryFileName(renderer)) {
                std::fprintf(stderr, "ziz: -renderer wants a library file name, not %s\n", renderer.CStr());
                return false;
            }
            app.SetRendererOverride(renderer);
        }
        // Only stored here; OnStarted checks it against the registered screens, and a wrong name
        // does not end the program as the other refusals do.
        start = app.CommandLineSwitch("start");
        return true;
    }

    void OnStarted(NimbelApp&) override
    {
        if (start.Length() == 0) {
            return;
        }
        const std::vector<Kelb::String> screens = GameStateFactory::Instance()->Names();
        // Only the name is compared, so "GSGame( Load=1 )" is found as GSGame. The event below
        // carries the whole text, or the parameters would be lost.
        const Kelb::String name = Kelb::Gamebase::ParseStateDescription(start).name;
        if (std::find(screens.begin(), screens.end(), name) == screens.end()) {
            std::string known;
            for (const Kelb::String& screen : screens) {
                known += (known.empty() ? "" : ", ") + std::string(screen.CStr());
            }
            std::fprintf(stderr, "ziz: -start %s names no screen (%s); the title menu is shown instead\n", start.CStr(),
                         known.c_str());
            return;
        }
        EventQueue::Instance()->RaiseEvent("App.ChangeState", start.CStr(), 0, 0, 0, 0);
    }

    void OnFrame(NimbelApp& app, u32 frame) override
    {
        benchmark.OnFrame(frame, app);
        script.Run(frame, app);
    }

    void OnFrameEnd(NimbelApp&, u32) override
    {
        // The clock moves once a frame by the same amount, however long the frame or its wait
        // took: 50 frames at 0.02 seconds are one second of game time.
        if (frameTicks) {
            virtualTicks += frameTicks;
        }
        // The renderers do not wait for the display: the game keeps its own pace.
        pacer.Wait();
        // Has to follow the wait, because it marks the moment the wait ended.
        benchmark.Woke();
    }

private:
    DemoScript script;
    DemoBenchmark benchmark;
    // The rate when neither -fps nor -benchmark is given; a default FramePacer would not wait.
    FramePacer pacer {60.0};
    Kelb::FrameTimerClock clock;
    // 0 means no fixed frame time, and OnFrameEnd then leaves the ticks alone.
    i64 frameTicks = 0;
    Kelb::String start;
};

// Defined before theGame, so it is constructed first and destroyed last.
GameDriver driver;

} // namespace

// The one application object of the process.
NimbelApp theGame;

int main(int argc, char** argv)
{
    if (const int code = CheckArguments(argc, argv)) {
        return code < 0 ? 0 : code;
    }
    // Runs before WinMain, so the frame clock and the renderer choice are set when the application
    // starts, and a bad value ends the program before that.
    if (!driver.Configure(theGame)) {
        return 2;
    }
    theGame.SetDriver(&driver);
    std::string line;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (!line.empty()) line += ' ';
        // WinMain takes a single string, so the quotes the shell removed are put back around
        // blanks. An empty argument becomes "", or the option before it would take the next word
        // as its value.
        line += (arg.empty() || arg.find_first_of(" \t") != std::string::npos) ? "\"" + arg + "\"" : arg;
    }
    const int result = WinMain(GetModuleHandleA(nullptr), nullptr, line.data(), 1);
    // The driver and the observer are detached before the static objects are destroyed, so that
    // nothing theGame does while the process exits can call them.
    theGame.SetDriver(nullptr);
    SetLogViewerObserver(nullptr, nullptr);
    return result;
}
