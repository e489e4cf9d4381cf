// The sandbox's string.find, match, gmatch and gsub against the Lua library's: each case runs
// in a host's state, as a level's scripts run, and in a plain state, and both must give the
// same results or the same error message.
#include <gtest/gtest.h>

#include <string>

#include "foundation/LogCapture.h"
#include "lua_oracle.h"

using namespace std::string_literals;

namespace {

// Each pattern against each subject with find, match, every gmatch result and gsub to "<%0>".
const std::string kPatterns[] = {
    // Single characters, the dot, classes and their complements.
    "a", "b", ".", "..", "%a", "%A", "%c", "%C", "%d", "%D", "%g", "%G", "%l", "%L", "%p", "%P", "%s", "%S", "%u",
    "%U", "%w", "%W", "%x", "%X", "%z", "%Z", "%%", "%.", "%-", "%]", "%[", "%^", "%$", "%(", "%)", "%*", "%+", "%?",
    // Sets: ranges, escapes, complements, a ']' first, a '-' at either end, classes inside.
    "[abc]", "[^abc]", "[a-c]", "[^a-c]", "[%a_]", "[%d%.]", "[]]", "[^]]", "[]a]", "[a-]", "[-a]", "[a%-z]",
    "[%]]", "[%-%]]", "[%w_%-]", "[%s%p]", "[^%s]", "[z-a]", "[a-a]", "[%^]", "[^^]", "[%%]", "[.]", "[%a-z]",
    "[a-%%]", "[\x01-\x7f]", "[\x80-\xff]", "[^\0]"s,
    // Repetitions.
    "a*", "a+", "a-", "a?", "%a*", "%d+", "[ab]-b", "a-b", ".-", ".*", ".+", ".?", "[^,]*", "a*b", "a+b", "a?b",
    "b*$", "%s*(.-)%s*", "(a*(.)%w(%s*))", ".-b", "a.-c", "x*", "x-", "(x*)", "(x-)",
    // Anchors.
    "^a", "^b", "a$", "c$", "^$", "^", "$", "^a*$", "a^", "$a", "^^", "$$", "^%s*(.-)%s*$",
    // Captures and position captures.
    "(a)", "(a)(b)", "((a)(b))", "()", "()a()", "(a)()", "()(a)", "(.)()", "()(%w+)()", "(%w+)=(%w+)",
    // Balances and frontiers.
    "%b()", "%b((", "%bab", "%b\"\"", "%b)(", "%f[%w]", "%f[%W]", "%f[%w]%w+", "%f[%a]%a+%f[%A]", "%f[^\x01-\xff]",
    "%f[%z]", "%f[a]", "%f[^a]",
    // Back references.
    "(a)%1", "(.)%1", "(%w+) %1", "((.)%2)", "([\"'])(.-)%1", "(.)(.)%2%1", "()%1", "(a*)%1",
    // Malformed patterns, reached or not.
    "%", "a%", "[a", "[a%", "[", "[^", "[]", "[^]", "%b", "%ba", "%f", "%fa", "%f[a", "%1", "(a)%2", "(a%1)", "(",
    "(a", "a)", ")", "(()", "%0", "x[", "b[",
};

// Fifteen subjects, all of which are run for each pattern. The s suffix on "a\0b\0" makes a
// std::string of four bytes; from a plain literal the string would end at the first zero and hold
// only "a". A new subject with a zero in it needs the same suffix. The empty subject tries each
// pattern where start and end are the same place.
const std::string kSubjects[] = {
    "", "a", "b", "abc", "aaab", "ab ab", "  hello world  ", "key=value, k2=v2", "(a(b)c)d((e)", "x.y-z_1",
    "\"quoted\" and 'single'", "a\0b\0"s, "\x01\x7f\x80\xff", "THE end.", "1.5e3, -2, 0x1F",
};

// A quoted Lua literal of text.
std::string Quote(const std::string& text)
{
    // Each byte is written as a decimal escape, "ab" as "\97\98", so quotes, backslashes, line
    // ends and zeros need no case of their own. Lua reads up to three digits after a backslash;
    // short escapes stay clear because what follows is another backslash or the closing quote,
    // never a digit.
    std::string quoted = "\"";
    // The bytes are taken as unsigned: 0xff must become \255. As a signed char it could come out
    // as \-1, which is no escape in Lua, and the snippet would not load.
    for (const unsigned char c : text) {
        quoted += "\\" + std::to_string(c);
    }
    return quoted + "\"";
}

// gtest makes a new fixture for each test, so each has a host of its own, but all cases inside one
// test share that host. A snippet must therefore keep its variables local: a global it set would
// still be there for the next case in the sandbox, though not in the plain state, which is new
// each time.
class PatternDiffTest : public ::testing::Test {
protected:
    // Passes when the outcomes are equal as text, which covers the kind of outcome, the number of
    // results, their types and the error message. A snippet meant to fail is thus a full case:
    // both sides must raise the same message. The expectation is not fatal, so one difference does
    // not stop the cases after it.
    void ExpectSame(const std::string& code) { EXPECT_EQ(luaoracle::Difference(host, code), ""); }

    // Declared before the host, so it is constructed first and destroyed last, and is there for
    // the host's whole life.
    Kelb::LogCapture log;
    LuaInstance host;
};

// One chunk per pattern goes through all subjects, and each library call in it is under pcall. A
// malformed pattern thus adds its error message to the output for that subject and the loop goes
// on, which also shows on which subjects the bad part is reached at all.
TEST_F(PatternDiffTest, EveryPatternItemAgainstEverySubject)
{
    for (const std::string& pattern : kPatterns) {
        // Pattern and subjects go in through Quote, since they hold zeros, quotes and backslashes
        // that would break a literal written as it stands.
        std::string code = "local p = " + Quote(pattern) + "\nlocal subjects = {";
        for (const std::string& subject : kSubjects) {
            // The last subject leaves a comma before the closing brace, which a Lua table
            // constructor allows.
            code += Quote(subject) + ", ";
        }
        // put writes the number of values before the values, so trailing nils count and calls do
        // not run together. For pattern "b" on "abc", find adds "3 true 2 2" and gsub "3 true
        // a<b>c 1"; a find without a match adds "2 true nil". The gmatch loop keeps two values per
        // step, so a single capture reads "x/nil"; captures beyond the second are compared through
        // find and match. The whole is joined into one string, the chunk's only result.
        code += "}\n"
                "local out = {}\n"
                "local function put(...) out[#out + 1] = select('#', ...) for i = 1, select('#', ...) do\n"
                "  out[#out + 1] = tostring((select(i, ...))) end end\n"
                "for _, s in ipairs(subjects) do\n"
                "  put(pcall(string.find, s, p)) put(pcall(string.match, s, p))\n"
                "  put(pcall(function() local r = {} for a, b in s:gmatch(p) do r[#r + 1] = tostring(a) .. '/' .. tostring(b) end\n"
                "    return table.concat(r, '|') end))\n"
                "  put(pcall(string.gsub, s, p, '<%0>'))\n"
                "end\n"
                "return table.concat(out, ' ')";
        // The snippet in a failure message shows the pattern as decimal escapes only; the trace
        // gives it in readable form.
        SCOPED_TRACE(pattern);
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, PatternsWithEmbeddedZeros)
{
    // The doubled backslash leaves the escape \0 for Lua to read; a real zero in the C++ literal
    // would end the const char* there. The searches for 'b\0' must find nothing, as no zero
    // follows the b: a matcher that took the pattern to end at its zero would report the b
    // instead.
    for (const char* code : {
             "return string.find('a\\0b', '\\0')", "return string.find('a\\0b', '%z')",
             "return string.find('a\\0b', '[\\0]')", "return string.find('a\\0b', '[^\\0]+')",
             "return string.find('a\\0b', 'b\\0')", "return string.match('x\\0y\\0', '(.-)\\0')",
             "return string.gsub('a\\0b\\0', '\\0', '%%')", "return string.find('a\\0b', '%f[\\0]')",
             "return string.find('a\\0b', '.\\0', 1, true)", "return string.find('ab', 'b\\0')",
         }) {
        // No trace is needed here: the text of a difference begins with the snippet.
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, StartPositionsAsTheLibraryReadsThem)
{
    // Each entry is Lua source put in place of the argument, so 2^63, 1/0 and 0/0 are worked out
    // by Lua, and an entry with inner quotes is passed as a string. In 'hello', 6 is the place
    // just past the last byte, where an empty pattern can still match, and 100 lies far beyond it.
    for (const char* init : {"1", "2", "3", "4", "5", "6", "100", "0", "-1", "-2", "-3", "-4", "-100", "2^31", "2^53",
                             "2^63", "-2^63", "2^64", "-2^64", "1/0", "-1/0", "0/0", "1.5", "2.9", "-1.5", "'2'",
                             "'0x2'", "' 3 '", "'1e0'", "'x'", "{}", "true", "nil"}) {
        SCOPED_TRACE(init);
        // Each call is a snprintf format in which %s takes the start position; a pattern with a
        // Lua class would need its percent sign doubled. The calls also tell apart what a start
        // position changes: '^l' from 3 matches, as the anchor holds at the start position, while
        // '()l' from 4 gives 4, counted from the beginning of the subject.
        for (const char* call : {"string.find('hello', 'l', %s)", "string.find('hello', 'l+', %s)",
                                 "string.find('hello', '', %s)", "string.find('hello', 'lo', %s, true)",
                                 "string.find('hello', '', %s, true)", "string.match('hello', '()l', %s)",
                                 "string.match('hello', '^.', %s)", "string.find('hello', '^l', %s)",
                                 "string.match('hello', '.*$', %s)"}) {
            // Text beyond 255 characters would be cut off without an error, leaving a broken
            // snippet on both sides. The calls here stay far below that.
            char code[256];
            // The joined format is a temporary that lives until the end of this statement, so its
            // c_str() holds for the call.
            std::snprintf(code, sizeof code, (std::string("return ") + call).c_str(), init);
            ExpectSame(code);
        }
    }
}

TEST_F(PatternDiffTest, ArgumentsOfEveryKind)
{
    // Numbers are accepted as text: find(123, 2) gives 2, 2, and 1e15 becomes "1e+15", of which
    // '%d+' matches "1". Where two arguments are bad, as in gsub('a', 'a', nil, 'x'), the message
    // shows which is checked first. Calls by dot and by colon both appear because the library
    // numbers a bad argument without the self of a method call.
    for (const char* code : {
             "return string.find()", "return string.find('a')", "return string.find(nil, 'a')",
             "return string.find('a', nil)", "return string.find(123, 2)", "return string.find(12.5, '%.')",
             "return string.find({}, 'a')", "return string.find('a', {})", "return string.match(1e15, '%d+')",
             "return string.match()", "return string.gmatch('a')", "return string.gmatch(5, 5)()",
             "return string.gsub('a')", "return string.gsub('a', 'a')", "return string.gsub('a', 'a', true)",
             "return string.gsub('a', 'a', nil)", "return string.gsub('a', 'a', nil, 'x')",
             "return string.gsub('a', 'a', 'b', 'x')", "return string.gsub(12, 1, 3)",
             "return string.gsub('abc', '%w', 7)", "return string.gsub('abc', '%w', 1.5)",
             "return ('abc'):find('b')", "return ('abc'):match('(b)(c)')", "return ('x'):gsub('x', '%%%0')",
             "return ('x').find()", "return pcall(('x').find)", "local s = 'x' return s:find({})",
             "return string.find('abc', 'b', 1, 'yes')", "return string.find('a.c', '.', 2, false)",
             "return string.find('a.c', '.', 2, nil)", "return string.find('a+c', '+', 1, 1)",
         }) {
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, GsubReplacementsOfEveryKind)
{
    // Some results to measure by: '%3%2%1%0' on 'abc' gives "cbaabc"; without captures '%1' stands
    // for the whole match, while '%2' is an error; '%9%0' reads one digit each, so a tenth capture
    // cannot be named. With the table {a = 'x', b = false}, 'a b c' becomes "x b c" with a count
    // of 3, since kept matches count too. For '(b)()' string.rep receives 'b' and 3, giving
    // "abbbc".
    for (const char* code : {
             // Texts with %0-%9, %%, and a % before anything else.
             "return string.gsub('hello world', '(%w+)', '%1 %1')", "return string.gsub('hello world', '%w+', '%0 %0', 1)",
             "return string.gsub('hello world from Lua', '(%w+)%s*(%w+)', '%2 %1')",
             "return string.gsub('abc', '(a)(b)(c)', '%3%2%1%0')", "return string.gsub('abc', 'b', '%1')",
             "return string.gsub('abc', 'b', '%2')", "return string.gsub('abc', '(b)', '%2')",
             "return string.gsub('abc', '()b', '%1')", "return string.gsub('abc', 'b', '%%')",
             "return string.gsub('abc', 'b', '%x')", "return string.gsub('abc', 'b', '100%')",
             "return string.gsub('abc', 'b', '%.')", "return string.gsub('abc', '', '-')",
             "return string.gsub('abc', '.-', '-')", "return string.gsub('abc', 'x*', '-')",
             "return string.gsub('abc', '^', '>')", "return string.gsub('abc', '$', '<')",
             "return string.gsub('abc', '^.', '')", "return string.gsub('aaa', '^a', 'b')",
             "return string.gsub('abc', '(b', 'x')", "return string.gsub('abc', 'b)', 'x')",
             "return string.gsub('abc', '(((((((((((a)))))))))))', '%9%8%1')",
             "return string.gsub('a b c d e f g h i j', '(%w) (%w) (%w) (%w) (%w) (%w) (%w) (%w) (%w) (%w)', '%9%0')",
             // The count of replacements.
             "return string.gsub('aaa', 'a', 'b', 0)", "return string.gsub('aaa', 'a', 'b', 1)",
             "return string.gsub('aaa', 'a', 'b', 2.7)", "return string.gsub('aaa', 'a', 'b', -1)",
             "return string.gsub('aaa', 'a', 'b', 0/0)", "return string.gsub('aaa', 'a', 'b', 2^63)",
             "return string.gsub('aaa', 'a', 'b', -2^63)", "return string.gsub('aaa', 'a', 'b', '2')",
             "return string.gsub('aaa', 'a', 'b', 1/0)", "return string.gsub('aaa', '', 'b', 2)",
             // Tables: the first capture (or the match) as key; false and nil keep the match.
             "return string.gsub('$name-$version', '%$(%w+)', {name = 'lua', version = 5.2})",
             "return string.gsub('a b c', '%w', {a = 'x', b = false})", "return string.gsub('a b', '%w', {a = true})",
             "return string.gsub('a b', '%w', {a = {}})", "return string.gsub('ab', '()', {'x', 'y', 'z'})",
             "return string.gsub('ab', '(a)(b)', {a = 1})",
             "return string.gsub('ab', '%w', setmetatable({}, {__index = function(t, k) return k:upper() end}))",
             "return string.gsub('ab', '(', {})",
             // Functions: all captures as arguments; false and nil keep the match; errors pass.
             "return string.gsub('hello world', '%w+', string.upper)",
             "return string.gsub('a=1, b=2', '(%w+)=(%w+)', function(k, v) return v .. k end)",
             "return string.gsub('abc', '%w', function(c) if c == 'b' then return nil end return c .. c end)",
             "return string.gsub('abc', '%w', function() return false end)",
             "return string.gsub('abc', '%w', function() return 42 end)",
             "return string.gsub('abc', '%w', function() return function() end end)",
             "return string.gsub('abc', '%w', function() error('inside') end)",
             "return string.gsub('abc', '()', function(p) return p end)",
             "return string.gsub('abc', '(b)()', string.rep)",
             "local n = 0 local r = string.gsub('abc', '', function() n = n + 1 end) return r, n",
             "return string.gsub('abc', '%w', function(...) return select('#', ...) end)",
             "return string.gsub('abc', '(a)(b', function(...) return 'x' end)",
             "return string.gsub('x', 'x', '\\0%0\\0')",
         }) {
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, GmatchGoesOnFromItsPlace)
{
    // In a return list every call but the last is cut to one value, so only the last it() shows
    // whether an exhausted iterator returns nothing or a nil. pcall wraps it rather than gmatch
    // because a malformed pattern is reported at the first step, not when the iterator is made. A
    // leading '^' is no anchor in gmatch: '^a' over '^a^a' gives "^a" twice.
    for (const char* code : {
             "local r = {} for k, v in string.gmatch('from=world, to=Lua', '(%w+)=(%w+)') do r[#r + 1] = k .. v end "
             "return table.concat(r, ',')",
             "local r = {} for w in ('one two  three'):gmatch('%a*') do r[#r + 1] = '<' .. w .. '>' end return table.concat(r)",
             "local r = {} for w in ('^a^a'):gmatch('^a') do r[#r + 1] = w end return table.concat(r, ',')",
             "local r = {} for a, b in ('abc'):gmatch('()(.)') do r[#r + 1] = a .. b end return table.concat(r, ',')",
             "local it = ('ab'):gmatch('.') return it(), it(), it(), it()",
             "local it = ('ab'):gmatch('(') return pcall(it)", "local it = ('ab'):gmatch('%') return pcall(it)",
             "local it = ('ab'):gmatch('x') return it(), it()", "local it = (''):gmatch('') return it(), it()",
             "local it = ('abc'):gmatch('$') return it(), it()", "local it = ('a\\nb\\n'):gmatch('([^\\n]*)\\n') return it(), it(), it()",
             "local it = ('abc'):gmatch('b') return it(1, 2, 3), it('x')",
         }) {
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, LimitsOfCapturesAndDepth)
{
    // Cases stand in pairs on either side of a limit, 32 and 33 captures or 199 and 200 repeated
    // items, so that being off by one turns a result into an error on one side only. Other items
    // are repeated to show whether they use up depth: 300 frontiers take no characters and all
    // test the same place. 31 position captures and '(a)' reach 32 with both kinds mixed.
    for (const char* code : {
             "return string.find('abc', string.rep('()', 32))", "return string.find('abc', string.rep('()', 33))",
             "return string.find('abc', string.rep('(', 33))", "return string.match(string.rep('a', 40), string.rep('(a)', 32))",
             "return string.match(string.rep('a', 40), string.rep('(a)', 33))",
             "return string.find(string.rep('a', 300), string.rep('a?', 199))",
             "return string.find(string.rep('a', 300), string.rep('a?', 200))",
             "return string.find(string.rep('a', 300), string.rep('a*', 199))",
             "return string.find(string.rep('a', 300), string.rep('a*', 200))",
             "return string.find(string.rep('a', 300), string.rep('a-', 199))",
             "return string.find(string.rep('a', 300), string.rep('a-', 200))",
             "return string.find(string.rep('a', 300), string.rep('(a)', 32))",
             "return string.find(string.rep('a', 300), string.rep('(', 20) .. string.rep(')', 20))",
             "return string.find(string.rep('a', 300), string.rep('(a', 30) .. string.rep(')', 30))",
             "return string.find(string.rep('a', 300), string.rep('a', 250) .. 'b')",
             "return string.find(string.rep('ab', 200), string.rep('%bab', 150))",
             "return string.find(string.rep('a', 300), string.rep('%f[a]', 300))",
             "return string.gsub(string.rep('a', 300), string.rep('a?', 200), '')",
             "return string.match(string.rep('a', 10), string.rep('()', 31) .. '(a)')",
         }) {
        ExpectSame(code);
    }
}

TEST_F(PatternDiffTest, TheIdiomsOfRealLibraries)
{
    // Short forms of patterns that scripts use, each joining several items. The number pattern
    // started at 5 matches "-12.5e3" and gives 5, 11; '%s+$' on 'trailing   ' gives 9, 11; in the
    // tag scan '<br/>' yields "|br||/", the lazy capture staying empty so that the slash goes to
    // the last one.
    for (const char* code : {
             "return ('  trim me  '):match('^%s*(.-)%s*$')", "return ('2026-12-17'):match('(%d+)-(%d+)-(%d+)')",
             "return ('10.0.0.1'):find('^[0-9]+%.[0-9]+%.[0-9]+%.[0-9]+$')",
             "return ('10.0.0'):find('^[0-9]+%.[0-9]+%.[0-9]+%.[0-9]+$')",
             "local r = {} for a, b, c, d in ('<a href=\"x\"><br/></a><!x>'):gmatch('<([%/!]?)([%w:%-_]+)(.-)(%/?)>') do "
             "r[#r + 1] = a .. '|' .. b .. '|' .. c .. '|' .. d end return table.concat(r, ';')",
             "return ('x = -12.5e3 + y'):find('^%-?%d+%.?%d*[eE]?[%+%-]?%d*', 5)",
             "return ('Hello {{title}} and {{title}}'):gsub('{{title}}', 'T')",
             "return ('line one\\r\\nline two\\nlast'):gsub('([^\\r\\n]+)\\r?\\n', '[%1]')",
             "return ('trailing   '):gsub('%s+$', '')", "return ('trailing   '):find('%s+$')",
             "return ('[section]'):match('^%[([^%]]+)%]$')", "return ('key = value ; note'):match('^([%w_]+)%s*=%s*(.-)%s*;')",
             "return ('http://host:80/p?q=1#f'):match('^(%a[%w+.-]*):(.*)$')",
             "return ('%41%42'):gsub('%%(%x%x)', function(h) return string.char(tonumber(h, 16)) end)",
             "return ('THE (quick) fox'):find('%f[%a]%a+%f[%A]')", "return ('f(a(b)c)'):match('%b()')",
         }) {
        ExpectSame(code);
    }
}

} // namespace
