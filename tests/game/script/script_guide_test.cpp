// The guide to level scripts (docs/level-scripts.md) against the code: every bound it names
// has the number of game/ScriptLimits.h, every function the bindings register is in it, and
// so is every Lua library a level has.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "game/ScriptBindings.h"
#include "game/ScriptLimits.h"
#include "game/Scripting.h"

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
