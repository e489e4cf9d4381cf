// The guide to level scripts (docs/level-scripts.md) against the code: every bound it names
// has the number of game/ScriptLimits.h, every function the bindings register is in it, and
// so is every Lua library a level has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/ScriptBindings.h"
#include "game/ScriptLimits.h"
#include "game/Scripting.h"
#include "tests/game/script/script_test_util.h"

extern "C" {
#include <lua.h>
}

namespace {

std::string Source(const char* file)
{
    std::ifstream in(std::string(ZIZ_SOURCE_DIR) + "/" + file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The constants of ScriptLimits.h that are a number, or a number shifted left.
std::map<std::string, long double> Limits(const std::string& header)
{
    std::map<std::string, long double> limits;
    const std::regex constant(R"(constexpr\s+[A-Za-z0-9_:]+\s+(k[A-Za-z0-9]+)\s*=\s*([^;]+);)");
    const std::regex number(R"(\s*([0-9]+(?:\.[0-9]+)?)(?:u|ul|ull|f)?\s*(?:<<\s*([0-9]+))?\s*)");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), constant); it != std::sregex_iterator(); ++it) {
        std::smatch value;
        const std::string expression = (*it)[2];
        if (std::regex_match(expression, value, number)) {
            long double v = std::stold(value[1]);
            if (value[2].matched) v *= static_cast<long double>(1ull << std::stoi(value[2]));
            limits[(*it)[1]] = v;
        }
    }
    return limits;
}

} // namespace

TEST(ScriptGuide, TheBoundsItNamesAreThoseOfTheCode)
{
    const std::map<std::string, long double> limits = Limits(Source("game/ScriptLimits.h"));
    // The header as the compiler reads it.
    EXPECT_EQ(limits.at("kEntryTimeMs"), ScriptLimits::kEntryTimeMs);
    EXPECT_EQ(limits.at("kMemoryLimit"), ScriptLimits::kMemoryLimit);
    EXPECT_EQ(limits.at("kMaxScriptLength"), ScriptLimits::kMaxScriptLength);
    EXPECT_EQ(limits.at("kMaxDelay"), ScriptLimits::kMaxDelay);

    const std::string guide = Source("docs/level-scripts.md");
    ASSERT_FALSE(guide.empty());
    // A number (with its unit) and the bound's name after it, in a row of a table or in words.
    const std::regex stated(R"(([0-9][0-9,]*(?:\.[0-9]+)?)\s*(MiB|KiB)?[^0-9`\n]{0,40}`(k[A-Z][A-Za-z0-9]*)`)");
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), stated); it != std::sregex_iterator(); ++it) {
        const std::string name = (*it)[3];
        SCOPED_TRACE(name);
        ASSERT_EQ(limits.count(name), 1u) << "no such bound in game/ScriptLimits.h";
        std::string digits = (*it)[1];
        std::erase(digits, ',');
        long double value = std::stold(digits);
        if ((*it)[2] == "MiB") value *= 1 << 20;
        if ((*it)[2] == "KiB") value *= 1 << 10;
        EXPECT_EQ(value, limits.at(name)) << "the guide says " << (*it)[0];
        named.insert(name);
    }
    // Every bound the guide names comes with its number.
    const std::regex mention("`(k[A-Z][A-Za-z0-9]*)`");
    for (auto it = std::sregex_iterator(guide.begin(), guide.end(), mention); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(named.count((*it)[1]), 1u) << (*it)[1] << " is named without its number";
    }
    for (const char* bound : {"kEntryTimeMs", "kInstructionBudget", "kMemoryLimit", "kMaxAllocation", "kMaxThreads",
                              "kMaxNameLength", "kMaxScriptLength"}) {
        EXPECT_EQ(named.count(bound), 1u) << bound << " is not in the guide";
    }
}

TEST(ScriptGuide, EveryGameFunctionAndLibraryIsInIt)
{
    const std::string guide = Source("docs/level-scripts.md");
    for (const char* name : kScriptFunctionNames) {
        EXPECT_NE(guide.find(std::string("| `") + name + "` |"), std::string::npos) << name << " is not in the guide";
    }
    // The libraries the host opens, by the words of the guide's paragraph on them.
    const std::string host = Source("game/Scripting.cpp");
    const size_t at = guide.find("## Lua's libraries");
    ASSERT_NE(at, std::string::npos);
    const std::string libraries = guide.substr(at, guide.find("\n\n", guide.find("\n\n", at) + 2) - at);
    const std::regex opened(R"(luaopen_([a-z]+))");
    u32 count = 0;
    for (auto it = std::sregex_iterator(host.begin(), host.end(), opened); it != std::sregex_iterator(); ++it, ++count) {
        const std::string library = (*it)[1] == "base" ? "base library" : "`" + std::string((*it)[1]) + "`";
        EXPECT_NE(libraries.find(library), std::string::npos) << library << " is not in the guide";
    }
    EXPECT_EQ(count, 4u);
}

// The depth the guide gives for a recursion is what a script reaches, and ends as it says.
TEST(ScriptGuide, TheStacksBoundIsWhereItSays)
{
    const std::string guide = Source("docs/level-scripts.md");
    std::smatch stated;
    ASSERT_TRUE(std::regex_search(guide, stated, std::regex(R"(three parameters and two locals recurses about ([0-9,]+)\s+calls)")));
    std::string digits = stated[1];
    std::erase(digits, ',');
    const double depth = std::stod(digits);

    LuaInstance host;
    // Held to its counts, not to the machine's speed.
    host.SetClock([](void*) -> u64 { return 1; }, nullptr);
    host.Update(0.0f);
    ASSERT_TRUE(host.DoString("depth = 0\n"
                              "local function f(a, b, c) depth = depth + 1 local x, y = a, b return f(x, y, c) + 1 end\n"
                              "ok, message = pcall(f, 1, 2, 3)\n"
                              "honest = (function() local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end\n"
                              "  return sum(100000) end)()"));
    lua_State* state = host.State();
    lua_getglobal(state, "depth");
    EXPECT_NEAR(lua_tonumber(state, -1), depth, depth / 100);
    lua_getglobal(state, "message");
    EXPECT_STREQ(lua_tostring(state, -1), "[string \"depth = 0...\"]:2: stack overflow");
    lua_getglobal(state, "honest");
    EXPECT_EQ(lua_tonumber(state, -1), 5000050000.0);
    lua_pop(state, 3);
}

// What the guide says a script meets, against what it meets: the messages of wrong calls, the
// bounds of threads, what a thread may spend a frame and how a stop is logged.
namespace {

// The cells of the rows ("| `Name` | ... |") of the table under the heading.
std::vector<std::vector<std::string>> TableRows(const std::string& guide, const std::string& heading)
{
    std::vector<std::vector<std::string>> rows;
    const size_t at = guide.find("\n" + heading + "\n");
    if (at == std::string::npos) {
        return rows;
    }
    const size_t end = guide.find("\n## ", at + 1);
    std::istringstream lines(guide.substr(at, end == std::string::npos ? std::string::npos : end - at));
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("| `", 0) != 0) {
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream parts(line.substr(1));
        std::string cell;
        while (std::getline(parts, cell, '|')) {
            const size_t first = cell.find_first_not_of(' ');
            const size_t last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        if (cells.size() >= 4) {
            cells[0] = cells[0].substr(1, cells[0].size() - 2);
            rows.push_back(cells);
        }
    }
    return rows;
}

// The texts in double quotes.
std::vector<std::string> Quoted(const std::string& text)
{
    std::vector<std::string> quoted;
    const std::regex quote("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), quote); it != std::sregex_iterator(); ++it) {
        quoted.push_back((*it)[1]);
    }
    return quoted;
}

// A line of the log without its line feeds.
std::string Line(std::string line)
{
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

// The argument counts a list of the guide takes ("X, Y, Type[, ScriptID]", "[level,] x, y",
// "x, y / none", "Delay, Type, X, Y, Speed, then pairs x, y", "-") and the names in order.
struct Arguments {
    std::set<u32> counts;
    bool unbounded = false;
    u32 least = 0;
    std::vector<std::string> names;
};

Arguments ParseArguments(const std::string& list)
{
    Arguments parsed;
    std::string rest = list;
    std::vector<std::string> alternatives;
    for (size_t at; (at = rest.find(" / ")) != std::string::npos; rest = rest.substr(at + 3)) {
        alternatives.push_back(rest.substr(0, at));
    }
    alternatives.push_back(rest);
    parsed.least = ~0u;
    for (std::string alternative : alternatives) {
        alternative = Trim(alternative);
        if (alternative == "-" || alternative == "none") {
            parsed.counts.insert(0);
            parsed.least = 0;
            continue;
        }
        const size_t pairs = alternative.find("then pairs");
        const bool unbounded = pairs != std::string::npos;
        if (unbounded) {
            alternative = alternative.substr(0, pairs);
        }
        u32 required = 0;
        u32 optional = 0;
        int depth = 0;
        std::string name;
        const auto flush = [&] {
            name = Trim(name);
            if (!name.empty()) {
                (depth > 0 ? optional : required) += 1;
                if (parsed.names.size() < required + optional) parsed.names.push_back(name);
            }
            name.clear();
        };
        for (const char c : alternative) {
            if (c == '[' || c == ']' || c == ',') {
                flush();
                depth += c == '[' ? 1 : c == ']' ? -1 : 0;
            } else {
                name += c;
            }
        }
        flush();
        for (u32 n = required; n <= required + optional; ++n) parsed.counts.insert(n);
        parsed.unbounded = parsed.unbounded || unbounded;
        parsed.least = std::min(parsed.least, required);
    }
    return parsed;
}

// A Lua value for an argument of that name: a text for the names and texts, else a number.
std::string ArgumentValue(const std::vector<std::string>& names, u32 index)
{
    const std::string name = index < names.size() ? names[index] : "";
    if (name == "level") return "''";
    if (name == "text" || name == "name" || name == "script-name") return "'n'";
    return "0";
}

std::string CallText(const std::string& function, const Arguments& arguments, u32 count)
{
    std::string call = function + "(";
    for (u32 i = 0; i < count; ++i) {
        call += (i ? ", " : "") + ArgumentValue(arguments.names, i);
    }
    return call + ")";
}

struct GuideClock {
    static u64 Read(void* context) { return static_cast<GuideClock*>(context)->now; }
    u64 now = 1;
};
GuideClock* g_guideClock = nullptr;

// Spend(ms): the script's work takes that many milliseconds of the test's clock.
int Spend(lua_State* state)
{
    g_guideClock->now += static_cast<u64>(lua_tonumber(state, 1) * 1e6);
    lua_settop(state, 0);
    return 0;
}

class ScriptGuideTest : public scripttest::SessionTest {
protected:
    void SetUp() override
    {
        SessionTest::SetUp();
        guide = Source("docs/level-scripts.md");
        ASSERT_FALSE(guide.empty());
    }
    void TearDown() override
    {
        g_guideClock = nullptr;
        SessionTest::TearDown();
    }
    // The first quoted text of the guide after the words.
    std::string QuotedAfter(const std::string& words) const
    {
        std::string flat = guide;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        const size_t at = flat.find(words);
        if (at == std::string::npos) return "";
        const std::vector<std::string> quoted = Quoted(flat.substr(at + words.size(), 400));
        return quoted.empty() ? "" : quoted[0];
    }
    std::string guide;
};

} // namespace

TEST_F(ScriptGuideTest, TheGameFunctionsAnswerTheCountsAsTheGuideSays)
{
    WriteLevel("plain", {}, [](Level& l) { AddUnit(l, 1, 16, 16); });
    GameSession session;
    session.LoadLevel("plain");
    const auto rows = TableRows(guide, "## The game's functions");
    ASSERT_EQ(rows.size(), kScriptFunctionCount);
    for (const auto& row : rows) {
        const std::string& function = row[0];
        SCOPED_TRACE(function);
        const Arguments arguments = ParseArguments(row[1]);
        ASSERT_FALSE(arguments.counts.empty());
        const std::vector<std::string> quoted = Quoted(row[3]);
        const std::string message = row[3] == "-" ? "" : quoted.empty() ? "?" : quoted[0];
        std::smatch fewer;
        const std::regex below(R"(with fewer than ([0-9]+))");
        const u32 logsBelow = std::regex_search(row[3], fewer, below) ? std::stoul(fewer[1]) : ~0u;
        const u32 most = arguments.unbounded ? arguments.least : *arguments.counts.rbegin() + 2;
        for (u32 count = 0; count <= most; ++count) {
            const bool valid = arguments.counts.count(count) || (arguments.unbounded && count >= arguments.least);
            const std::string call = CallText(function, arguments, count);
            SCOPED_TRACE(call);
            log.Clear();
            Run(session, call);
            if (valid || message.empty() || count >= logsBelow) {
                EXPECT_EQ(Count(message.empty() ? " parameter" : message), 0) << "a count the guide lets through";
                if (!valid && message.empty()) {
                    EXPECT_TRUE(log.Lines().empty()) << log.Lines()[0];
                }
            } else {
                EXPECT_EQ(Count(message), 1) << "the guide says \"" << message << "\""
                                             << (log.Lines().empty() ? "" : ", the log " + log.Lines()[0]);
            }
        }
    }
}

TEST_F(ScriptGuideTest, TheHostFunctionsAnswerAsTheGuideSays)
{
    LuaInstance lua;
    const auto rows = TableRows(guide, "## The host's functions");
    std::map<std::string, std::vector<std::string>> byName;
    for (const auto& row : rows) byName[row[0]] = row;
    for (const char* function : {"Wait", "GetTime", "CreateThread", "KillThread"}) {
        EXPECT_EQ(byName.count(function), 1u) << function << " is not in the guide";
        if (!byName.count(function)) continue;
        const auto& row = byName[function];
        // One argument, or none, as for the game's functions.
        EXPECT_EQ(ParseArguments(row[1]).counts, (std::set<u32> {std::string(function) == "GetTime" ? 0u : 1u}))
            << row[1];
    }
    ASSERT_EQ(byName.count("CreateThread") + byName.count("KillThread") + byName.count("Wait"), 3u);
    const auto answer = [&](const std::string& function) {
        const auto& cell = byName[function][3];
        const std::vector<std::string> quoted = Quoted(cell);
        return std::make_pair(cell.find("the error") != std::string::npos, quoted.empty() ? "" : quoted[0]);
    };
    // What a wrong argument gets: a line in the log, or an error with the script's place.
    struct Wrong {
        const char* function;
        const char* call;
    };
    const Wrong wrongs[] = {
        {"CreateThread", "CreateThread()"},
        {"CreateThread", "CreateThread(function() Wait(0) end)"},
        {"CreateThread", "CreateThread(5)"},
        {"KillThread", "KillThread()"},
        {"KillThread", "KillThread({})"},
        {"Wait", "Wait()"},
        {"Wait", "Wait('soon')"},
    };
    for (const Wrong& wrong : wrongs) {
        SCOPED_TRACE(wrong.call);
        const auto [raises, message] = answer(wrong.function);
        ASSERT_FALSE(message.empty());
        log.Clear();
        lua.StartThread(wrong.call);
        lua.Update(0.1f);
        EXPECT_EQ(lua.ThreadCount(), 0u);
        const std::string line = log.Lines().empty() ? "" : Line(log.Lines()[0]);
        EXPECT_EQ(log.Lines().size(), 1u);
        if (raises) {
            EXPECT_TRUE(std::regex_match(line, std::regex(R"(TempThreadFunc_[0-9]+_[0-9]+:1: )" + message)))
                << line;
        } else {
            EXPECT_EQ(line, message);
        }
    }
    // The name is a text that names a global function; its thread's global is "Thread" and
    // the name, which KillThread takes.
    const std::string created = byName["CreateThread"][2];
    std::string none;
    for (const std::string& quoted : Quoted(created)) {
        if (quoted.find("names no function") != std::string::npos) none = quoted;
    }
    log.Clear();
    ASSERT_TRUE(lua.DoString("CreateThread('OpenGate')"));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(Line(log.Lines()[0]), none);
    ASSERT_TRUE(lua.DoString("function OpenGate() Wait(1e9) end CreateThread('OpenGate') kind = type(ThreadOpenGate)"));
    EXPECT_EQ(lua.GetVar("kind"), "thread");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    EXPECT_NE(created.find("`ThreadOpenGate`"), std::string::npos);
    ASSERT_TRUE(lua.DoString("KillThread('OpenGate') kind = type(OpenGate)"));
    EXPECT_EQ(lua.GetVar("kind"), "nil");
    EXPECT_EQ(lua.ThreadCount(), 1u);
    EXPECT_NE(byName["KillThread"][2].find("`KillThread('ThreadOpenGate')`"), std::string::npos);
    ASSERT_TRUE(lua.DoString("KillThread('ThreadOpenGate')"));
    EXPECT_EQ(lua.ThreadCount(), 0u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(ScriptGuideTest, TheBoundsOfThreadsAnswerAsTheGuideSays)
{
    LuaInstance lua;
    GuideClock clock;
    lua.SetClock(GuideClock::Read, &clock);
    const std::string raised = QuotedAfter("(`CreateThread`) raises the error ");
    const std::string refused = QuotedAfter("refused with the log line ");
    const std::string tooLong = QuotedAfter("(`kMaxNameLength`) raises ");
    ASSERT_EQ(raised, "too many script threads (" + std::to_string(LuaInstance::kMaxThreads) + ")");
    ASSERT_FALSE(refused.empty());
    ASSERT_FALSE(tooLong.empty());
    ASSERT_TRUE(lua.DoString("function Waits() Wait(1e9) end"));
    // A name past the bound raises, one at it starts.
    const std::string longest(ScriptLimits::kMaxNameLength, 'w');
    ASSERT_TRUE(lua.DoString(("_G['" + longest + "'] = Waits CreateThread('" + longest + "')\n"
                              "ok, e = pcall(CreateThread, '" + longest + "w')").c_str()));
    EXPECT_EQ(lua.GetVar("e"), tooLong.c_str());
    EXPECT_EQ(lua.ThreadCount(), 1u);
    while (lua.ThreadCount() < LuaInstance::kMaxThreads) {
        lua.Update(0.0f);
        lua.DoString("for i = 1, 200 do n = (n or 0) + 1 _G['W' .. n] = Waits if not pcall(CreateThread, 'W' .. n) then break end end");
    }
    ASSERT_EQ(lua.ThreadCount(), LuaInstance::kMaxThreads);
    // A script's own start raises; one the level asks for is refused with the line.
    ASSERT_TRUE(lua.DoString("_G.Late = Waits ok, e = pcall(CreateThread, 'Late')"));
    EXPECT_EQ(lua.GetVar("e"), raised.c_str());
    EXPECT_EQ(lua.GetVar("ThreadLate"), "");
    log.Clear();
    EXPECT_EQ(lua.StartThread("Wait(1e9)", "", ScriptStart::Level), "");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(Line(log.Lines()[0]), refused);
    // The game's own starts have their threads more, then the same line with their bound.
    const std::regex gameBound(R"(with the same line and ([0-9]+))");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(guide, found, gameBound));
    const u32 gameMost = std::stoul(found[1]);
    while (lua.StartThread("Wait(1e9)", "", ScriptStart::Game).Length()) {
        ASSERT_LE(lua.ThreadCount(), gameMost);
    }
    EXPECT_EQ(lua.ThreadCount(), gameMost);
    std::string gameLine = refused;
    gameLine.replace(gameLine.find(std::to_string(LuaInstance::kMaxThreads)), 4, std::to_string(gameMost));
    EXPECT_TRUE(log.Contains(gameLine)) << gameLine;
    lua.SetClock(nullptr, nullptr);
}

TEST_F(ScriptGuideTest, WhatAThreadMaySpendAFrameIsWhatTheGuideSays)
{
    // "rounds take N ms each ... about its Mth round; rounds of K ms or less run on"
    const std::regex stopped(R"(rounds take ([0-9]+) ms each,[^.]*?about its ([0-9]+)(?:st|nd|rd|th) round)");
    const std::regex runsOn(R"(rounds of ([0-9]+) ms(?: or less)? run on)");
    std::smatch stop;
    std::smatch on;
    std::string flat = guide;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    ASSERT_TRUE(std::regex_search(flat, stop, stopped));
    ASSERT_TRUE(std::regex_search(flat, on, runsOn));
    struct Case {
        u32 ms;
        u32 stoppedIn; // 0: never
    };
    const Case cases[] = {{static_cast<u32>(std::stoul(stop[1])), static_cast<u32>(std::stoul(stop[2]))},
                          {static_cast<u32>(std::stoul(on[1])), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms a round");
        LuaInstance lua;
        GuideClock clock;
        g_guideClock = &clock;
        lua.SetClock(GuideClock::Read, &clock);
        lua.RegisterFunction(Spend, "Spend");
        log.Clear();
        // Each round runs enough instructions to look at the clock, as the timer makes a round
        // look at its deadline with the real clock.
        const std::string loop = "while true do Spend(" + std::to_string(c.ms) +
                                 ") for i = 1, 2000 do end rounds = (rounds or 0) + 1 Wait(0) end";
        ASSERT_TRUE(lua.StartThread(loop.c_str()).Length());
        u32 frame = 0;
        for (; frame < 1000 && lua.ThreadCount() == 1; ++frame) {
            lua.Update(1.0f / 60.0f);
        }
        const u32 rounds = std::stoul(lua.GetVar("rounds").CStr());
        if (c.stoppedIn) {
            EXPECT_EQ(lua.ThreadCount(), 0u);
            // The round it was stopped in did not count itself.
            EXPECT_NEAR(static_cast<double>(rounds + 1), static_cast<double>(c.stoppedIn), 1.0) << rounds;
            EXPECT_TRUE(log.Contains("script runs too long without waiting (too much processor time)"))
                << (log.Lines().empty() ? "" : log.Lines()[0]);
        } else {
            EXPECT_EQ(lua.ThreadCount(), 1u);
            EXPECT_EQ(rounds, 1001u);
        }
        lua.SetClock(nullptr, nullptr);
        g_guideClock = nullptr;
    }
}

TEST_F(ScriptGuideTest, ABudgetStopIsLoggedAsTheGuideShows)
{
    // The example line, with its numbers of a function's name as any such numbers.
    const std::regex example("`(Thread \\(ThreadTempThreadFunc[^`]*script runs too long[^`]*)`");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(guide, found, example));
    std::string pattern;
    for (const char c : std::string(found[1])) {
        pattern += std::strchr(".[]{}()*+?^$|\\", c) ? std::string("\\") + c : std::string(1, c);
    }
    pattern = std::regex_replace(pattern, std::regex("[0-9]{2,}"), "[0-9]+");
    LuaInstance lua;
    GuideClock clock;
    lua.SetClock(GuideClock::Read, &clock);
    lua.SetInstructionBudget(100000);
    // Line 3 of a level's script spins.
    ASSERT_TRUE(lua.StartThread("Wait(0)\nlocal n = 0\nwhile true do n = n + 1 end").Length());
    log.Clear();
    lua.Update(0.1f);
    ASSERT_EQ(log.Lines().size(), 1u);
    const std::string line = Line(log.Lines()[0]);
    EXPECT_TRUE(std::regex_match(line, std::regex(pattern))) << line << "\nagainst " << pattern;
    lua.SetClock(nullptr, nullptr);
}
