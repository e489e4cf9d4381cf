// Runs pure-Lua libraries as level scripts through the game's Lua host, and the same
// workloads in plain lua5.2: the outputs must be the same bytes and the host at most 1.5 times as
// slow. A benchmark program, not a test. Usage: script_bench [library folder] [runs]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "foundation/FileUtil.h"
#include "foundation/LogCapture.h"
#include "game/Scripting.h"

namespace fs = std::filesystem;

namespace {

// Compares workloads run by LuaInstance with the same code run by a lua5.2 process. The program
// first has lua5.2 list the workloads and reads the library sources, then runs each workload
// several times in both ways. RunPlain and RunInHost each return an Outcome, from which come the
// comparison of the bytes and the ratio of the fastest times. The scratch path is shared by all
// plain runs, which overwrite the script there and the time file beside it.
bool WriteText(const fs::path& path, const std::string& text)
{
    return Win::Util::WriteFile(Kelb::String(path.c_str()), Kelb::String(text.data(), static_cast<u32>(text.size())));
}

// A file that cannot be opened gives an empty string, which main takes as a missing library.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts the CPU time of the calling thread alone, so waiting and other processes add nothing.
// Only the difference of two readings has a meaning.
double CpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Entries are timed by a clock that runs a tenth as fast as the real one: the workloads are
// held to the charges of their calls, not to the frame's time.
u64 SlowClock(void*)
{
    // Two real seconds advance the result by 200,000,000 nanoseconds.
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u64(now.tv_sec) * 1000000000u + u64(now.tv_nsec)) / 10;
}

// In the list passed to RunPlain as files, name holds a relative path instead of a module name and
// source stays empty.
struct Library {
    std::string name;
    std::string source;
};

// A default Outcome counts as failed, so an early return needs no further marking.
struct Outcome {
    std::string output;
    std::string log;
    double seconds = 0.0;
    bool ok = false;
};

// Each call builds its own host, so globals left by one run cannot reach the next. The code finds
// the library sources as strings in the global LIBS and must leave its output as a string in the
// global result.
Outcome RunInHost(const std::vector<Library>& libraries, const std::string& code)
{
    Kelb::LogCapture log;
    LuaInstance host;
    host.SetClock(SlowClock, nullptr);
    lua_State* state = host.State();
    lua_newtable(state);
    for (const Library& library : libraries) {
        lua_pushlstring(state, library.source.data(), library.source.size());
        // The source is on top of the stack and the table just below it, hence -2; the call pops
        // the source and leaves the table for the next library.
        lua_setfield(state, -2, library.name.c_str());
    }
    lua_setglobal(state, "LIBS");
    Outcome outcome;
    const double start = CpuSeconds();
    outcome.ok = host.StartThread(Kelb::String(code.c_str())).Length() > 0;
    outcome.seconds = CpuSeconds() - start;
    lua_getglobal(state, "result");
    size_t length = 0;
    // The type is tested first because lua_tolstring would also accept a number and convert it.
    const char* text = lua_type(state, -1) == LUA_TSTRING ? lua_tolstring(state, -1, &length) : nullptr;
    outcome.ok = outcome.ok && text;
    // The bytes are copied before the pop, since Lua guarantees the pointer only while the string
    // is still on the stack or otherwise referenced.
    if (text) outcome.output.assign(text, length);
    lua_pop(state, 1);
    for (const std::string& line : log.Lines()) outcome.log += "  " + line + "\n";
    return outcome;
}

// Plain lua5.2 on the same code: the libraries from their files, the result to standard
// output and the workload's CPU time (os.clock) to the file named last.
Outcome RunPlain(const fs::path& folder, const std::vector<Library>& libraries, const std::vector<Library>& files,
                 const std::string& code, const fs::path& scratch)
{
    std::string script = "LIBS = {}\n";
    for (size_t i = 0; i < libraries.size(); ++i) {
        script += "do local f = assert(io.open([==[" + (folder / files[i].name).string() + "]==], 'rb')) LIBS['" +
                  libraries[i].name + "'] = f:read('*a') f:close() end\n";
    }
    // The long bracket with ten equal signs lets the workload contain quotes and shorter brackets
    // unescaped. The code is compiled by load before the clock starts, so the time covers run()
    // only, and writing the result comes after it.
    script += "local run = assert(load([==========[" + code + "]==========]))\n"
              "local t = os.clock() run() t = os.clock() - t\n"
              "io.write(result)\n"
              "local f = assert(io.open([==[" + (scratch.string() + ".time") + "]==], 'w')) f:write(string.format('%.9f', t)) f:close()\n";
    if (!WriteText(scratch, script)) return {};
    Outcome outcome;
    const std::string command = "lua5.2 '" + scratch.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return outcome;
    char buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) outcome.output.append(buffer, got);
    // pclose waits for lua5.2 to end, so the time file is read only afterwards. A failed assert or
    // a Lua error gives a nonzero status.
    outcome.ok = pclose(pipe) == 0;
    // The leading zero makes an empty or missing file read as 0 instead of making stod throw;
    // "0.25" becomes "00.25", still 0.25.
    outcome.seconds = std::stod("0" + ReadText(scratch.string() + ".time"));
    return outcome;
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path folder = argc > 1 ? argv[1] : "/usr/share/lua/5.2";
    // Text that is no number gives 0 from atoi and is raised to one run.
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path here = fs::path(argv[0]).parent_path();
    fs::path workloads = here / "scriptbench_workloads.lua";
    if (!fs::exists(workloads)) workloads = fs::path(ZIZ_SCRIPTBENCH_WORKLOADS);

    // The workload texts come from their Lua file, read by plain Lua.
    const fs::path scratch = fs::temp_directory_path() / ("script_bench_" + std::to_string(getpid()));
    // Each text is written as its length in bytes, a newline and the bytes themselves, so that
    // names and code may hold newlines of their own.
    WriteText(scratch.string() + ".list",
              "local W = dofile([==[" + workloads.string() + "]==])\n"
              "io.write(string.format('%d\\n%s', #W.prelude, W.prelude))\n"
              "for _, w in ipairs(W.workloads) do io.write(string.format('%d\\n%s%d\\n%s', #w[1], w[1], #w[2], w[2])) end\n");
    FILE* list = popen(("lua5.2 '" + scratch.string() + ".list'").c_str(), "r");
    std::string listed;
    char buffer[65536];
    for (size_t got; list && (got = std::fread(buffer, 1, sizeof buffer, list)) > 0;) listed.append(buffer, got);
    if (!list || pclose(list) != 0) {
        std::fprintf(stderr, "script_bench: cannot read the workloads in %s with lua5.2\n", workloads.c_str());
        return 2;
    }
    size_t at = 0;
    // Reads the next text and moves at behind it. With "5\nhello3\nabc" the first call finds the
    // newline at 1, takes five bytes from 2 and sets at to 7, where the next length starts. It
    // returns false at the end of the listing or when fewer bytes remain than announced.
    const auto take = [&](std::string& out) {
        const size_t line = listed.find('\n', at);
        if (line == std::string::npos) return false;
        const size_t length = std::stoul(listed.substr(at, line - at));
        if (length > listed.size() - line - 1) return false;
        out = listed.substr(line + 1, length);
        at = line + 1 + length;
        return true;
    };
    std::string prelude;
    take(prelude);
    std::vector<std::pair<std::string, std::string>> loads;
    for (std::string name, code; take(name) && take(code);) loads.emplace_back(name, code);

    std::vector<Library> libraries = {{"dkjson", ""}, {"inspect", ""}};
    for (const char* module : {"utils", "compat", "stringx", "List", "tablex", "types", "class"}) {
        libraries.push_back({std::string("pl.") + module, ""});
    }
    // Both lists keep the same order, because RunPlain pairs them by index. "pl.stringx" stays the
    // key in LIBS, while its entry here becomes "pl/stringx.lua".
    std::vector<Library> files = libraries;
    for (size_t i = 0; i < libraries.size(); ++i) {
        std::string relative = libraries[i].name;
        std::replace(relative.begin(), relative.end(), '.', '/');
        files[i].name = relative + ".lua";
        libraries[i].source = ReadText(folder / files[i].name);
        if (libraries[i].source.empty()) {
            std::fprintf(stderr, "script_bench: %s is missing (install lua-dkjson, lua-inspect, lua-penlight)\n",
                         (folder / files[i].name).c_str());
            return 2;
        }
    }

    int status = 0;
    std::printf("%-22s %10s %10s %10s %7s %s\n", "workload", "bytes", "plain ms", "host ms", "ratio", "output");
    for (const auto& [name, body] : loads) {
        const std::string code = prelude + body;
        Outcome bestHost, bestPlain;
        // The start value is far above a real run's time, so the first run replaces it.
        bestHost.seconds = bestPlain.seconds = 1e9;
        bool same = true, ok = true;
        for (int run = 0; run < runs; ++run) {
            Outcome plain = RunPlain(folder, libraries, files, code, scratch);
            Outcome host = RunInHost(libraries, code);
            if (!host.ok && ok) bestHost.log = host.log;
            ok = ok && plain.ok && host.ok;
            // The output of every run is compared, not just that of the fastest ones.
            same = same && plain.output == host.output;
            if (plain.seconds < bestPlain.seconds) bestPlain = plain;
            if (host.seconds < bestHost.seconds) {
                const std::string log = bestHost.log;
                bestHost = host;
                if (!host.ok) bestHost.log = log.empty() ? host.log : log;
            }
        }
        // A plain time of 0 would make the division meaningless, so the ratio is then 0. With 20
        // ms plain and 30 ms in the host it is 1.5, which still passes below.
        const double ratio = bestPlain.seconds > 0 ? bestHost.seconds / bestPlain.seconds : 0.0;
        std::printf("%-22s %10zu %10.2f %10.2f %7.2f %s\n", name.c_str(), bestHost.output.size(),
                    bestPlain.seconds * 1e3, bestHost.seconds * 1e3, ratio,
                    !ok ? "FAILED" : same ? "same" : "DIFFERENT");
        if (!ok) std::printf("%s", bestHost.log.c_str());
        // One bad workload sets the exit status to 1, but the remaining ones still run.
        if (!ok || !same || ratio > 1.5) status = 1;
    }
    fs::remove(scratch);
    fs::remove(scratch.string() + ".time");
    fs::remove(scratch.string() + ".list");
    return status;
}
