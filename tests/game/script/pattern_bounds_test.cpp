// The bounds of the pattern functions: what a call costs is the work it did, counted while it
// works. The idioms of real libraries run as in plain Lua; hostile searches end inside the
// call with the sandbox's error, also where no instruction runs between their steps. The
// clock stands still, so that only the counts decide.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "foundation/LogCapture.h"
#include "lua_oracle.h"

namespace {

struct FrozenClock {
    static u64 Read(void* context) { return static_cast<FrozenClock*>(context)->now; }
    u64 now = 1;
};

class PatternBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { host.SetClock(FrozenClock::Read, &clock); }
    void TearDown() override { host.SetClock(nullptr, nullptr); }

    i32 Spent() const
    {
        i32 n = 0;
        for (const std::string& line : log.Lines()) {
            n += line.find("script runs too long without waiting") != std::string::npos ? 1 : 0;
        }
        return n;
    }

    // Far above what any case here takes, also in the sanitizer build: it only catches one
    // that holds on.
    static constexpr std::chrono::seconds kHangGuard {60};

    // The code, run as a chunk in a frame of its own, ends inside its call with the sandbox's
    // error, logged once, within the guard.
    void ExpectSpent(const std::string& code)
    {
        SCOPED_TRACE(code);
        host.Update(0.0f);
        log.Clear();
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(host.DoString(code.c_str()));
        EXPECT_LT(std::chrono::steady_clock::now() - start, kHangGuard);
        EXPECT_EQ(Spent(), 1);
    }

    Kelb::LogCapture log;
    FrozenClock clock;
    LuaInstance host;
};

TEST_F(PatternBoundsTest, TheIdiomsOfRealLibrariesRunAsInPlainLua)
{
    const struct {
        const char* what;
        const char* code;
    } cases[] = {
        {"trim of 150 bytes",
         "local line = '   ' .. string.rep('word, ', 20) .. string.rep(' ', 6) local n = 0\n"
         "for i = 1, 200 do n = n + #line:match('^%s*(.-)%s*$') end return #line, n"},
        {"key=value pairs of a 300-byte query",
         "local q = {} for i = 1, 25 do q[#q + 1] = 'key' .. i .. '=value' .. i end q = table.concat(q, '&')\n"
         "local n, last = 0 for k, v in q:gmatch('(%w+)=(%w+)') do n = n + 1 last = k .. v end return #q, n, last"},
        {"a line reader",
         "local t = {} for i = 1, 400 do t[i] = 'line number ' .. i .. (i % 3 == 0 and '\\r\\n' or '\\n') end\n"
         "local text, n = table.concat(t), 0 for l in text:gmatch('([^\\r\\n]+)\\r?\\n') do n = n + #l end return #text, n"},
        {"trailing blanks of 4 KB",
         "local s = string.rep('some words here ', 256) .. '   '\n"
         "local r = s:gsub('%s+$', '') return #s, #r, s:find('%s+$')"},
        {"dates", "local s = string.rep('on 2026-12-17 and 1999-01-02, ', 100) local n = 0\n"
                  "for y, m, d in s:gmatch('(%d+)-(%d+)-(%d+)') do n = n + y + m + d end return n, s:match('(%d+)-(%d+)-(%d+)')"},
        {"an XML tag scan",
         "local t = {'<?xml version=\"1.0\"?>'} for i = 1, 300 do t[#t + 1] = '<item id=\"' .. i .. '\"><name>n' .. i .. "
         "'</name><br/></item>' end\n"
         "local text, n, last = table.concat(t), 0\n"
         "for a, b, c, d in text:gmatch('<([%/!]?)([%w:%-_]+)(.-)(%/?)>') do n = n + 1 last = a .. b .. c .. d end\n"
         "return #text, n, last"},
        {"an anchored number test at a place of 58 KB",
         "local s = string.rep('x = 12.5e3 + y; ', 3625) local n, pos = 0, 5\n"
         "while pos < #s do local a, b = s:find('^%-?%d+%.?%d*[eE]?[%+%-]?%d*', pos) if a then n = n + 1 end pos = pos + 17 end\n"
         "return #s, n"},
        {"IPv4 checks", "local n = 0 for i = 1, 500 do if ('192.168.' .. i % 256 .. '.' .. i):find('^[0-9]+%.[0-9]+%.[0-9]+%.[0-9]+$') "
                        "then n = n + 1 end end return n, ('1.2.3'):find('^[0-9]+%.[0-9]+%.[0-9]+%.[0-9]+$')"},
        {"a placeholder over 200 KB replaced by 300 bytes",
         "local page = string.rep('<p>Some text of the page {{title}} goes on and on.</p>\\n', 4000)\n"
         "local r, n = page:gsub('{{title}}', string.rep('T', 300)) return #page, #r, n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        EXPECT_EQ(luaoracle::Difference(host, c.code), "");
        EXPECT_EQ(Spent(), 0);
    }
}

TEST_F(PatternBoundsTest, HostileSearchesEndInsideTheCallWithTheSandboxsError)
{
    // A 4 MiB text, made in an entry of its own; the searches have a small budget, so that
    // each ends soon.
    ASSERT_TRUE(host.DoString("big = string.rep('x', 4 * 2^20 - 64)"));
    const std::string big = "local big = big\n";
    host.SetInstructionBudget(2000000);
    const char* const cases[] = {
        // Backtracking over a long subject: each start tries every split.
        "local s = string.rep('a', 30000) return s:find('.-.-.-.-b')",
        "local s = string.rep('a', 30000) return s:match('(.*)(.*)(.*)b')",
        "local s = string.rep('a', 30000) return s:gsub('a*b', '')",
        "local s = string.rep('a', 30000) for x in s:gmatch('a*a*b') do end",
        // A start of 2^63 (or -2^63) is taken as the library takes it: from the first byte.
        "local s = string.rep('a', 30000) return s:find('.-.-b', 2^63)",
        "local s = string.rep('a', 30000) return s:find('.-.-b', -2^63)",
        "local s = string.rep('a', 30000) return s:match('(.-)(.-)b', '1')",
        // Balances and back references that scan far at every start.
        "local s = string.rep('(', 30000) return s:find('%b()')",
        "local s = string.rep('a', 30000) return s:find('(.-)%1b')",
        // A plain find of a long needle at every place.
        "local s, n = string.rep('a', 2^20), string.rep('a', 2^16) .. 'b' return s:find(n, 1, true)",
    };
    for (const char* code : cases) {
        ExpectSpent(code);
    }
    // A function replacement runs no instruction of the script: a C function called for each
    // of 4 million matches is counted by the gsub.
    for (const std::string& code : {big + "return big:gsub('(.)()', string.sub)", big + "return big:gsub('.', string.len)"}) {
        ExpectSpent(code);
    }
    // The host goes on.
    host.SetInstructionBudget(LuaInstance::kInstructionBudget);
    host.Update(0.0f);
    EXPECT_TRUE(host.DoString("after = ('abc'):gsub('b', 'x')"));
    EXPECT_EQ(host.GetVar("after"), "axc");
}

TEST_F(PatternBoundsTest, DeepPatternsEndWithTheLibrarysErrorsNotTheStack)
{
    for (const char* code : {
             "return pcall(string.find, string.rep('a', 2^16), string.rep('a?', 2^16))",
             "return pcall(string.find, string.rep('a', 2^16), string.rep('a*', 2^16))",
             "return pcall(string.find, string.rep('a', 2^16), string.rep('a-', 2^16) .. 'b')",
             "return pcall(string.match, string.rep('a', 2^16), string.rep('(', 2^16))",
             "return pcall(string.match, string.rep('a', 2^16), string.rep('()', 2^16))",
             "return pcall(string.gsub, string.rep('a', 2^16), string.rep('(a?', 150) .. string.rep(')', 150), '%1')",
             "local function f(s) return (s:gsub('.', function(c) return f(c .. c) end)) end return pcall(f, 'x')",
         }) {
        SCOPED_TRACE(code);
        log.Clear();
        EXPECT_EQ(luaoracle::Difference(host, code), "");
        EXPECT_EQ(Spent(), 0);
    }
}

TEST_F(PatternBoundsTest, ACallCostsTheWorkItDid)
{
    // The same pattern over the same subject: the search that stops early is charged little,
    // the one that searches the whole text much. Entries of a small budget show it.
    host.SetInstructionBudget(200000);
    host.Update(0.0f);
    EXPECT_TRUE(host.DoString("local s = string.rep('ab', 2^14) .. 'c' for i = 1, 100 do assert(s:find('b', 1)) end"));
    EXPECT_EQ(Spent(), 0);
    host.Update(0.0f);
    EXPECT_FALSE(host.DoString("local s = string.rep('ab', 2^14) .. 'c' for i = 1, 100 do assert(s:find('c%d*')) end"));
    EXPECT_EQ(Spent(), 1);
    // A long result is copied byte by byte.
    host.Update(0.0f);
    log.Clear();
    EXPECT_FALSE(host.DoString("local s = string.rep('ab', 2^14) for i = 1, 100 do local r = s:gsub('a', '%0%0') end"));
    EXPECT_EQ(Spent(), 1);
}

// A set of megabytes is read at every place tried, and a number given as megabytes of text is
// read whole at every call: both are counted as they are read, so that the first few calls end
// the entry.
TEST_F(PatternBoundsTest, LongSetsAndNumberTextsAreCountedAsTheyAreRead)
{
    ASSERT_TRUE(host.DoString("set = '[' .. ('b'):rep(4e6) .. ']' number = (' '):rep(2^22 - 64) .. '1'"));
    host.SetInstructionBudget(2000000);
    const std::string prelude = "local s, set, n, t = ('a'):rep(10000), set, number, {1, 2, 3} calls = 0 ";
    const char* const calls[] = {
        "s:find(set)",
        "s:match(set)",
        "s:gsub(set, '')",
        "for x in s:gmatch('%f' .. set) do end",
        "s:find('%f' .. set)",
        "s:find(set .. '+')",
        // The pattern itself is looked through for a special character.
        "s:find(('b'):rep(4e6))",
        "s:match('b', n)",
        "s:find('b', n)",
        "s:gsub('b', 'c', n)",
        "s:sub(n, n)",
        "s:byte(n)",
        "s.char(n)",
        "s.rep('a', n)",
        "s.format('%d', n)",
        "table.remove(t, n) t[1] = 1",
        "table.insert(t, n, 1) t = {1, 2, 3}",
        "table.concat(t, '', n, n)",
        "table.unpack(t, n, n)",
        "select(n, 1)",
        "pcall(error, 'x', n)",
        "collectgarbage('setpause', n)",
    };
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        ExpectSpent(prelude + "for i = 1, 1e9 do " + call + " calls = i end");
        EXPECT_LT(std::stoi(host.GetVar("calls").CStr()), 20);
    }
    // Short sets and number texts cost what they did.
    host.Update(0.0f);
    log.Clear();
    EXPECT_TRUE(host.DoString("r = table.concat({('a1b2'):rep(1000):find('[%d]', ' 7 ')}, ',')"));
    EXPECT_EQ(host.GetVar("r"), "8,8");
    EXPECT_EQ(Spent(), 0);
}

} // namespace
