// The sandbox's own string and table functions (and tonumber) against the Lua library's: each
// snippet runs in a host's state, as a level's scripts run, and in a plain state with the
// standard libraries, and both must give the same results or the same error message
// (lua_oracle.h). Arguments of every kind: counts and positions as numbers, as texts, NaN,
// infinities, 2^31, 2^63, negative; tables with a __len, with __index and __newindex (the
// library's access is raw), with their elements in the hash part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "lua_oracle.h"

namespace {

// A clock that does not move: the snippets are held to their counts, however loaded the
// machine is.
u64 Frozen(void*)
{
    // Any two readings differ by nothing, so no snippet can use up a time allowance. The context
    // is not used, which is why the fixture can hand over a null pointer.
    return 1;
}

// One host runs all the snippets of a test, one after the other. A snippet that replaces a global,
// as those do that put their own function in place of tostring, therefore sets it back before it
// returns.
class LibraryDiffTest : public ::testing::Test {
protected:
    // The clock is set before the first snippet can run. Frozen is a free function without a
    // context, so the host may read it until it is destroyed, and no TearDown has to take it away
    // first.
    LibraryDiffTest() { host.SetClock(Frozen, nullptr); }

    // Difference answers with a text that is empty when both states agree, so a failure prints
    // what differs. EXPECT rather than ASSERT lets the remaining snippets run after a mismatch.
    void ExpectSame(const std::string& code) { EXPECT_EQ(luaoracle::Difference(host, code), ""); }
    // A braced list of snippets picks this overload. The snippets run in the order of the list,
    // each as a chunk of its own, so a local of one is not seen by the next.
    void ExpectSame(const std::vector<std::string>& codes)
    {
        for (const std::string& code : codes) {
            ExpectSame(code);
        }
    }

    // The capture is declared before the host: it is there before the host is made, and it goes
    // only after the host is destroyed.
    Kelb::LogCapture log;
    LuaInstance host;
};

// Numbers of every kind as Lua source: positions and counts as the scripts may give them.
const std::vector<std::string> kIndices = {
    "0",    "1",     "2",      "3",        "5",        "6",       "7",      "-1",    "-2",     "-5",
    "-6",   "-7",    "2.5",    "-2.5",     "2.9",      "0/0",     "1/0",    "-1/0",  "2^31",   "2^31-1",
    "-2^31", "2^32+2", "2^53", "2^63",     "-2^63",    "2^64",    "1e300",  "'2'",   "' 3 '",  "'0x2'",
    "'-1'", "'2.5'", "'x'",    "{}",       "true",     "nil",
};

// The 36 values of kIndices are tried alone and in all 1296 pairs. With the two functions on
// 'hello' and on the empty text, that makes 2736 snippets before the list at the end.
TEST_F(LibraryDiffTest, SubAndByteTakeEveryKindOfPosition)
{
    // 'hello' has five bytes, so 5 and -5 are its last and first byte, while 6, 7, -6 and -7 lie
    // just outside. 2^32+2 tells a position cut to 32 bits, which becomes 2, from one that is
    // clamped to the end.
    for (const std::string& i : kIndices) {
        ExpectSame("return ('hello'):sub(" + i + ")");
        ExpectSame("return ('hello'):byte(" + i + ")");
        // In an empty text no position holds a byte, so even 1 and -1 fall outside.
        ExpectSame("return string.sub('', " + i + ")");
        ExpectSame("return string.byte('', " + i + ")");
        for (const std::string& j : kIndices) {
            // The pairs include ranges that run backwards, such as 3 to 2, and pairs in which both
            // arguments are bad, where the error has to name the same argument as the library's.
            ExpectSame("return ('hello'):sub(" + i + ", " + j + ")");
            ExpectSame("return ('hello'):byte(" + i + ", " + j + ")");
        }
    }
    // A zero byte is written as \\0 here, so that C++ passes a backslash and a digit and Lua makes
    // the byte; a real zero in the literal would end the std::string there. Numbers as the subject
    // become texts first: sub(12345, 2, 3) is "23". The slice of 2^20 + 10 bytes asks for 1048586
    // results from one call, and pcall turns the error into a value that can be compared.
    ExpectSame({
        "return string.sub()",
        "return string.sub(12345, 2, 3)",
        "return string.sub(1.5, 1, 2)",
        "return string.sub({}, 1)",
        "return ('a\\0b\\0c'):sub(2, 4)",
        "return string.byte()",
        "return string.byte(12345, 1, -1)",
        "return ('\\0\\1\\127\\128\\255'):byte(1, -1)",
        "return select('#', string.rep('x', 300):byte(1, -1))",
        "local ok, e = pcall(string.byte, string.rep('x', 2^20 + 10), 1, -1) return ok, e",
        "local s = 'abc' return s:byte(), s:byte(-1), s:sub(-2)",
    });
}

TEST_F(LibraryDiffTest, CaseAndReverseKeepEveryByte)
{
    // The first snippet builds a text of all 256 byte values, so bytes above 127 and the zero byte
    // are covered, not only letters. A number becomes its text before it is reversed: 1e100 is
    // "1e+100" and gives "001+e1". The last line takes 6000 letters lowered and compares their
    // end, "babab".
    ExpectSame({
        "local t = {} for i = 0, 255 do t[#t + 1] = string.char(i) end local s = table.concat(t)\n"
        "return s:upper(), s:lower(), s:reverse()",
        "return (''):upper(), (''):lower(), (''):reverse()",
        "return string.upper(12.5), string.lower(-3), string.reverse(1e100)",
        "return string.upper()",
        "return string.lower({})",
        "return string.reverse(nil)",
        "return ('Hello World\\0Tail'):upper(), ('Hello World\\0Tail'):reverse()",
        "return #string.rep('aB', 100000):upper(), string.rep('aB', 3000):lower():sub(-5)",
    });
}

TEST_F(LibraryDiffTest, RepWithSeparatorsAndEveryKindOfCount)
{
    // 2^32+3 separates a count cut to 32 bits, which becomes 3, from one that is clamped. 2^31-1
    // is left out on purpose: 'ab' repeated that often would be almost 4 GiB.
    const std::vector<std::string> counts = {"0",     "1",     "2",   "3",     "-1",   "-2^31", "2.9", "-0.5",
                                             "0/0",   "1/0",   "-1/0", "2^31", "2^32", "2^32+3", "2^63", "-2^63",
                                             "2^64",  "1e300", "'3'", "' 4 '", "'0x3'", "'x'",  "{}",   "nil"};
    // The same count meets no separator, a separator, an empty text with an empty separator (where
    // the result has no bytes whatever the count) and a number as separator. The separator stands
    // only between copies: 'xyz' three times with 7 is "xyz7xyz7xyz".
    for (const std::string& n : counts) {
        ExpectSame("return ('ab'):rep(" + n + ")");
        ExpectSame("return ('ab'):rep(" + n + ", ', ')");
        ExpectSame("return (''):rep(" + n + ", '')");
        ExpectSame("return string.rep('xyz', " + n + ", 7)");
    }
    // The length of 'ab' repeated 50000 times with 'cd' is 100000 bytes of copies and 99998 of
    // separators, 199998 in all. With a count of 1 there is no place for a separator, so 'never'
    // does not appear.
    ExpectSame({
        "return string.rep()",
        "return string.rep('x')",
        "return string.rep('x', 3, {})",
        "return string.rep(5, 3, 0)",
        "return ('a\\0'):rep(3, '\\0-')",
        "return #('x'):rep(100000), #('ab'):rep(50000, 'cd')",
        "return (''):rep(1000, ''), ('x'):rep(1, 'never')",
    });
}

TEST_F(LibraryDiffTest, CharTakesCodesAsTheLibraryDoes)
{
    // Codes given as texts are converted, '0x43' to 67. 256 and -1 are the first values outside a
    // byte on either side, and 2^32 + 66 becomes the valid 66 only if it is cut to 32 bits. The
    // last snippet passes 5000 arguments, more than a small fixed buffer or a stack without a
    // check would hold.
    ExpectSame({
        "return string.char()",
        "return string.char(72, 105, 0, 255)",
        "return string.char('65', ' 66 ', '0x43', 68.9, -0.5)",
        "return string.char(256)",
        "return string.char(-1)",
        "return string.char(65, 2^32 + 66)",
        "return string.char(0/0)",
        "return string.char(65, 'x')",
        "return string.char(65, {})",
        "return string.char(65, nil)",
        "local t = {} for i = 1, 5000 do t[i] = 65 + i % 26 end return string.char(table.unpack(t))",
    });
}

TEST_F(LibraryDiffTest, FormatWithEveryConversionWidthAndError)
{
    // Values that strain the conversions: halves and negative numbers for the integer ones, 2^53
    // up to 2^64 around the limits of doubles and 64-bit integers, infinities and NaN, texts that
    // are numbers and one that is not.
    const std::vector<std::string> numbers = {"0",     "1",      "-1",   "42",    "3.75",  "-3.75",  "0.5",  "-0.5",
                                              "255",   "1e15",   "1e16", "-1e15", "2^53",  "2^63",   "-2^63", "2^64",
                                              "1e300", "1/0",    "-1/0", "0/0",   "'12'",  "' 0x1F '", "'x'", "{}"};
    // Flags, widths and precisions, alone and together. %99.99f has the largest width and
    // precision the library accepts, two digits each; with 1e300 it also makes the longest text of
    // the table.
    const std::vector<std::string> specs = {"%d",   "%i",    "%5d",    "%-5d",  "%05d",  "%+d",    "% d",   "%.3d",
                                            "%x",   "%X",    "%#x",    "%08X",  "%o",    "%#o",    "%u",    "%c",
                                            "%e",   "%E",    "%.0e",   "%f",    "%.2f",  "%10.3f", "%-10.1f", "%+.1f",
                                            "%g",   "%G",    "%.14g",  "%#g",   "%a",    "%A",     "%.3a",  "%s",
                                            "%5s",  "%-5s",  "%.2s",   "%q",    "%99.99f"};
    // 37 specifications meet 24 values; four pairs are left out below, so 884 snippets run.
    for (const std::string& spec : specs) {
        for (const std::string& n : numbers) {
            // A table as text is its address, which differs between the states.
            if (n == "{}" && spec.back() == 's') {
                // This leaves out %s, %5s, %-5s and %.2s. The other conversions keep the table:
                // they refuse it with an argument error, which names its type and holds no
                // address.
                continue;
            }
            // The brackets show padding at both ends: 42 gives "[   42]" with %5d and "[42   ]"
            // with %-5d.
            ExpectSame("return string.format('[" + spec + "]', " + n + ")");
        }
    }
    // The long text has 200 characters, beyond the 100 from which the library adds a %s without
    // precision whole; shorter ones pass through C formatting, where a zero byte ends them. That
    // is why 'a\0b' stands beside 120 bytes with zeros in them. With %q a carriage return before a
    // 9 needs three digits, \0139, or the 9 would be read as part of the escape. Six minus signs
    // and five lie on the two sides of the library's limit for flags.
    ExpectSame({
        "return string.format('plain text'), string.format(''), string.format('%%'), string.format('a%%b%%')",
        "return string.format('%s %s', 1, 2), string.format('%s', true), string.format('%s', nil)",
        "return string.format('%s|%5s|%.3s|%-8s|', 'hello', 'hi', 'abcdef', 'x')",
        "local long = string.rep('long text ', 20) return string.format('%s', long), string.format('%5s', long),\n"
        "  string.format('%.5s', long), string.format('%.150s', long)",
        "return string.format('%s', 'a\\0b'), string.format('%5s', 'a\\0b'), string.format('%s', string.rep('z\\0', 60))",
        "local t = setmetatable({}, {__tostring = function() return 'made' end}) return string.format('%s|%10s', t, t)",
        "local t = setmetatable({}, {__tostring = function() return 5 end}) return string.format('%s', t)",
        "local t = {} for i = 0, 255 do t[#t + 1] = string.char(i) end return string.format('%q', table.concat(t))",
        "return string.format('%q', 'a\\0001\\n\"\\r\\\\\\0'), string.format('%q', 12), string.format('%q', '\\r9')",
        "return string.format('%q', {})",
        "return string.format('%')",
        "return string.format('%', 1)",
        "return string.format('%y', 1)",
        "return string.format('%F', 1)",
        "return string.format('%ld', 1)",
        "return string.format('%------d', 1)",
        "return string.format('%-----d|', 1)",
        "return string.format('%100d', 1)",
        "return string.format('%.100f', 1)",
        "return string.format('%1.1.1f', 1)",
        "return string.format('%d %d', 1)",
        "return string.format('%d', 3.5)",
        "return string.format('%x', -1)",
        "return string.format('%5c|%-3c|', 65, 66), string.format('%c', 0), string.format('%c', 256 + 65)",
        "return string.format()",
        "return string.format(12, 3)",
        "return string.format('%s %s %s', 1, 2, 3, 4, 5)",
        "return ('%d-%s'):format(7, 'x')",
        "return #string.format(string.rep('%d,', 2000), table.unpack((function() local t = {} for i = 1, 2000 do t[i] = i end return t end)()))",
    });
}

TEST_F(LibraryDiffTest, DumpGivesTheLibrarysChunk)
{
    // The first snippet compares the bytes of the dumped chunk, with its constants and debug
    // information, the second only the length. print is a C function and has no Lua code to dump,
    // so its case is an error.
    ExpectSame({
        "return string.dump(function(a, b) local c = a + b return c * 2, 'text' end)",
        "return #string.dump(function() return 1 end)",
        "return string.dump(print)",
        "return string.dump(1)",
        "return string.dump()",
    });
}

TEST_F(LibraryDiffTest, ToNumberInEveryBase)
{
    // The same digits mean different things by base: '10' is 2, 8, 10, 16 or 36, and 'zz' is 35 *
    // 36 + 35 = 1295 in base 36 and no number in base 16. '10\0' has a zero byte after its digits,
    // where a scan that trusts C strings would stop and accept it.
    const std::vector<std::string> texts = {"'10'",   "' 10 '", "'-10'",  "'+10'",  "'  -ff  '", "'FF'",  "'zz'",
                                            "'1.5'",  "'0x10'", "'1e2'",  "''",     "' '",      "'-'",   "'12 3'",
                                            "'10\\0'", "'7fffffffffffffffffff'", "'\\t11\\n'", "10",   "255",   "-8",
                                            "'inf'",  "'nan'",  "'0x'",   "'1e'"};
    // 2 and 36 are the ends of the allowed bases, 1 and 37 their neighbours outside. 2^32+16
    // becomes 16 if it is cut to 32 bits. A nil base is the call without a base, where forms such
    // as '0x10' and '1e2' are numbers.
    const std::vector<std::string> bases = {"nil", "2", "8", "10", "16", "36", "1", "37", "0", "-1", "16.9",
                                            "'16'", "0/0", "2^32+16", "'x'", "{}"};
    for (const std::string& text : texts) {
        for (const std::string& base : bases) {
            ExpectSame("return tonumber(" + text + ", " + base + ")");
        }
    }
    // 400 ones in decimal are more than a double holds and become infinity. Forty f digits are 160
    // bits, far above the 53 that a double keeps, so the rounding has to agree as well.
    ExpectSame({
        "return tonumber()",
        "return tonumber(nil)",
        "return tonumber({}), tonumber(true), tonumber(print)",
        "return tonumber({}, 10)",
        "return tonumber('0x1p4'), tonumber('  0x1A  '), tonumber('1e500'), tonumber('.5'), tonumber('5.')",
        "return tonumber(string.rep('1', 400)), tonumber(string.rep('f', 40), 16)",
    });
}

// Tables of every shape the table functions meet: a sequence, a __len that says more or less
// than there is (a number, a text, NaN, 2^31), __index and __newindex (which raw access does
// not call), elements in the hash part.
const std::vector<std::string> kTables = {
    "{10, 20, 30, 40, 50}",
    "{}",
    "{'only'}",
    "setmetatable({10, 20, 30}, {__len = function() return 5 end})",
    "setmetatable({10, 20, 30, 40, 50}, {__len = function() return 2 end})",
    "setmetatable({10, 20, 30}, {__len = function() return '2' end})",
    "setmetatable({10, 20, 30}, {__len = function() return 0/0 end})",
    "setmetatable({10, 20, 30}, {__len = function() return -1 end})",
    "setmetatable({10, 20, 30}, {__len = function() return 2.7 end})",
    "setmetatable({10, 20, 30}, {__len = function() return 'x' end})",
    "setmetatable({10, 20, 30}, {__len = function() error('no length') end})",
    "setmetatable({10, 20, 30}, {__index = function(t, k) return 'i' .. k end, __newindex = function() error('nw') end})",
    "setmetatable({}, {__index = {1, 2, 3}})",
    "(function() local t = {} for i = 5, 1, -1 do t[i] = i * 10 end return t end)()",
    "(function() local t = {x = 1, y = 2} t[1] = 'a' t[2] = 'b' t[3] = 'c' t.x = nil return t end)()",
    "{10, 20, nil, 40}",
    "{n = 3, 'a', 'b'}",
};

TEST_F(LibraryDiffTest, InsertAtEveryKindOfPosition)
{
    // A table of five elements takes a new one at 1 to 6, so 0 and 7 are the first places outside.
    // 2^31+1 and 2^32+1 lie beyond 32 bits; the second becomes the valid 1 when it is cut to them.
    const std::vector<std::string> positions = {"1",   "2",     "3",     "4",    "5",   "6",     "7",   "0",
                                                "-1",  "2.5",   "2.9",   "0/0",  "'1'", "' 2 '", "'x'", "2^31",
                                                "2^31+1", "2^32+1", "2^63", "-2^63", "{}", "nil"};
    // Each snippet builds its table anew from the source text, because an insertion changes it and
    // the next position must meet the same elements.
    for (const std::string& table : kTables) {
        ExpectSame("local t = " + table + " table.insert(t, 'v') return t");
        // The same append under pcall, and the table is returned whatever happens. A refused
        // insertion thus has to leave the same elements behind, which the plain call above cannot
        // show when it ends in an error.
        ExpectSame("local t = " + table + " local r = table.pack(pcall(table.insert, t, 'v')) return r, t");
        for (const std::string& at : positions) {
            ExpectSame("local t = " + table + " table.insert(t, " + at + ", 'v') return t");
        }
    }
    // Where __len claims about 2^31 elements, next gives the one key that was stored, which shows
    // where the value went. In the last snippet __len answers 2 each time and n counts the
    // readings: inserting 0 at 1 gives {0, 1, 2}, then 'z' is appended at 3 again and replaces the
    // 2, for {0, 1, 'z'}.
    ExpectSame({
        "return table.insert()",
        "return table.insert(nil, 1)",
        "return table.insert('text', 1)",
        "local t = {} table.insert(t) return t",
        "local t = {} table.insert(t, 1, 2, 3) return t",
        "local t = {1} table.insert(t, nil) return t",
        "local t = {1} table.insert(t, 1, nil) return t",
        "local t = setmetatable({}, {__len = function() return 2^31 - 1 end}) table.insert(t, 'v') return next(t)",
        "local t = setmetatable({}, {__len = function() return 2^31 end}) table.insert(t, 'v') return next(t)",
        "local t = setmetatable({}, {__len = function() return 2^31 - 1 end}) table.insert(t, 5, 'v') return t",
        "local n = 0 local t = setmetatable({1, 2}, {__len = function() n = n + 1 return 2 end})\n"
        "table.insert(t, 1, 0) table.insert(t, 'z') return n, t",
    });
}

TEST_F(LibraryDiffTest, RemoveAtEveryKindOfPosition)
{
    // For five elements 5 is the last, 6 the place just after it and 7 beyond that; the end and
    // the place after it are where an off-by-one would show. 2^31-1 is the largest 32-bit
    // position, and 2^32+1 is 1 after a cut to 32 bits.
    const std::vector<std::string> positions = {"1",  "2",    "3",    "4",     "5",     "6",    "7",   "0",
                                                "-1", "2.5",  "0/0",  "'1'",   "' 2 '", "'x'",  "2^31", "2^31-1",
                                                "2^32+1", "2^63", "-2^63", "{}", "nil"};
    for (const std::string& table : kTables) {
        // table.pack keeps the number of results in n, so a removal that returns nil and one that
        // returns nothing stay different. The table comes along to show which elements moved, also
        // after an error.
        ExpectSame("local t = " + table + " local r = table.pack(pcall(table.remove, t)) return r, t");
        for (const std::string& at : positions) {
            ExpectSame("local t = " + table + " local r = table.pack(pcall(table.remove, t, " + at + ")) return r, t");
        }
    }
    // In the sixth snippet three removals at 1 give 1, 2 and 3, each moving the rest down, and the
    // fourth meets an empty table. The results are evaluated from left to right, so t is seen
    // after all the removals.
    ExpectSame({
        "return table.remove()",
        "return table.remove(5)",
        "local t = {} return table.remove(t), table.remove(t, 0), table.remove(t, 1), t",
        "local t = setmetatable({}, {__len = function() return 2^31 - 1 end}) return pcall(table.remove, t, 5)",
        "local t = setmetatable({}, {__len = function() return 2^31 end}) return table.remove(t), next(t)",
        "local t = {1, 2, 3} return table.remove(t, 1), table.remove(t, 1), table.remove(t, 1), table.remove(t, 1), t",
        "local t = {} for i = 1, 100 do t[i] = i end local s = 0 while #t > 0 do s = s + table.remove(t, #t % 3 + 1) end return s",
    });
}

TEST_F(LibraryDiffTest, ConcatWithNumbersSeparatorsRangesAndBadElements)
{
    // Each range is pasted after the table and therefore brings its own comma. On {1, 2, 3, 4, 5}
    // the range 2 to 4 with ', ' gives "2, 3, 4", and 3 to 2 is empty and gives "". The entry ",
    // 1, 1, 3" has the number 1 as its separator, for "11213".
    const std::vector<std::string> ranges = {"",          ", ','",        ", ', ', 2",    ", ', ', 2, 4",
                                             ", '', 3, 2", ", '-', 0, 1",  ", '-', -1, 1", ", '-', '2', '3'",
                                             ", '-', 0/0", ", '-', 1, 0/0", ", '-', 2^31", ", 1, 1, 3",
                                             ", '-', 1, 9", ", {}",         ", '-', 'x'",  ", '-', 2^63, 2^63"};
    // A __len of 2 over three elements ends the text after 'b', and one of 4 over two elements
    // runs into a nil, which is an error. The table with __index has to give that error too when a
    // range goes past its one element, since the access is raw.
    const std::vector<std::string> tables = {"{1, 2, 3, 4, 5}",
                                             "{'a', 'b', 'c', 'd'}",
                                             "{1.5, -0, 1e100, 2^53, 1/0, -1/0, 123456789012345}",
                                             "{'a', {}, 'c'}",
                                             "{'a', true}",
                                             "{'a', nil, 'c'}",
                                             "{}",
                                             "setmetatable({'a', 'b', 'c'}, {__len = function() return 2 end})",
                                             "setmetatable({'a', 'b'}, {__len = function() return 4 end})",
                                             "setmetatable({'a'}, {__index = function() return 'x' end})",
                                             "{'\\0', 'a\\0b', ''}"};
    for (const std::string& table : tables) {
        for (const std::string& range : ranges) {
            ExpectSame("return table.concat(" + table + range + ")");
        }
    }
    // From 19990 to the end the fourth snippet joins the last eleven of 20000 numbers. The fifth
    // joins 3000 texts of 0 to 16 letters, so empty elements and short and longer ones alternate.
    ExpectSame({
        "return table.concat()",
        "return table.concat('abc')",
        "return table.concat({1, 2}, {})",
        "local t = {} for i = 1, 20000 do t[i] = i * 1.25 end return #table.concat(t, ','), table.concat(t, ' ', 19990)",
        "local t = {} for i = 1, 3000 do t[i] = string.rep('w', i % 17) end return table.concat(t, '|')",
    });
}

TEST_F(LibraryDiffTest, UnpackPackAndMaxnOverEveryRange)
{
    // From -1 to 1 are three values, t[-1], t[0] and t[1]. From -2^31 to 2^31 - 1 are 2^32 values,
    // a count that becomes 0 in 32 bits and has to be refused before it is trusted. 1 to 1e6 asks
    // for a million values, the default bound of a whole Lua stack.
    const std::vector<std::string> ranges = {"",         ", 2",        ", 2, 4",     ", -1, 1",   ", 3, 2",
                                             ", 0",       ", 0/0",      ", 1, 0/0",   ", '2', '3'", ", 2^31",
                                             ", 1, 2^31", ", -2^31, 2^31 - 1", ", 1, 1e6", ", 1, 2^70", ", {}",
                                             ", nil, 2"};
    // The global unpack is compared apart from table.unpack, since a state could hold different
    // functions under the two names.
    for (const std::string& table : kTables) {
        for (const std::string& range : ranges) {
            ExpectSame("return table.unpack(" + table + range + ")");
            ExpectSame("return unpack(" + table + range + ")");
        }
    }
    // Slots without an element are still results: 1 to 200 of an empty table gives 200 nils, and
    // pack counts them in n, 4 for (1, nil, 3, nil). maxn gives the largest numeric key, not a
    // count, and finds it among fractions, negative keys and texts: 10 in the mixed table,
    // infinity where that is a key.
    ExpectSame({
        "return table.unpack()",
        "return select('#', table.unpack({}, 1, 200))",
        "local t = {} for i = 1, 5000 do t[i] = i end return select('#', table.unpack(t)), (select(5000, table.unpack(t)))",
        "return table.pack(), table.pack(nil), table.pack(1, nil, 3, nil)",
        "local t = table.pack(table.unpack({1, 2, 3}, 1, 300)) return t.n, t[1], t[300]",
        "return table.maxn({}), table.maxn({1, 2, 3}), table.maxn({[10] = 1, [2.5] = 1, x = 1, [-3] = 1})",
        "return table.maxn({[1/0] = 1}), table.maxn({[2^60] = true, [0] = 1})",
        "return table.maxn()",
        "return table.maxn(1)",
    });
}

// Sorting: the results, and the comparisons a Lua order function sees, in their order, are the
// library's (the sandbox's quicksort partitions as the library's does); an order that is none
// gives the library's error where the library gives one.
TEST_F(LibraryDiffTest, SortWithAndWithoutOrderFunctions)
{
    // Texts that make tables of numbers: a pseudo-random sequence, sorted, reversed, all
    // equal, few distinct values, organ pipes.
    const std::string random = "(function(n, m) local t, s = {}, 7 for i = 1, n do s = (s * 1103515245 + 12345) % 2147483648 "
                               "t[i] = s % m end return t end)";
    // Small inputs cover the lengths that a partitioning sort treats apart, 0 to 4, then equal
    // elements, texts with an empty one, and numbers with both infinities and -0.
    std::vector<std::string> inputs = {"{}", "{1}", "{2, 1}", "{3, 1, 2}", "{1, 2, 3, 4}", "{4, 3, 2, 1}",
                                       "{5, 5, 5, 5, 5, 5, 5}", "{'b', 'a', 'd', 'c', 'aa', ''}",
                                       "{3.5, -1, 1/0, -1/0, 0, 2^53, -0}"};
    // The sizes crowd around 8, 16 and 32, where the halving of a range changes its middle. With
    // five shapes for each of the 14 sizes and the nine inputs above, 79 inputs result.
    for (const int n : {5, 6, 7, 8, 9, 10, 15, 16, 17, 31, 32, 33, 100, 1000}) {
        const std::string size = std::to_string(n);
        // The sequence starts at 7: the first s is 7724619060 % 2147483648 = 1282168116, so the
        // first element is 168116. Later products pass 2^53 and are rounded, but both states
        // compute with the same doubles and so make the same table.
        inputs.push_back(random + "(" + size + ", 1000000)");
        // A remainder by 3 leaves only 0, 1 and 2, so most comparisons in the larger tables are
        // between equal values.
        inputs.push_back(random + "(" + size + ", 3)");
        inputs.push_back("(function() local t = {} for i = 1, " + size + " do t[i] = i end return t end)()");
        // Negated indices start at -1 and fall, which is a table in reverse order.
        inputs.push_back("(function() local t = {} for i = 1, " + size + " do t[i] = -i end return t end)()");
        // Organ pipes rise and fall: for size 8 they are 1, 2, 3, 4, 3, 2, 1, 0. The "and ... or"
        // picks correctly because i is a number and so counts as true.
        inputs.push_back("(function() local t = {} for i = 1, " + size + " do t[i] = i <= " + size +
                         " / 2 and i or " + size + " - i end return t end)()");
    }
    const std::vector<std::string> orders = {
        "",
        ", function(a, b) return a > b end",
        ", function(a, b) return a < b end",
    };
    // Nine snippets run for each input: three orders, one that records its comparisons, and five
    // with a bad order.
    for (const std::string& input : inputs) {
        for (const std::string& order : orders) {
            // The table itself is returned, so the sorted elements are compared one by one and not
            // only through an order check.
            ExpectSame("local t = " + input + " table.sort(t" + order + ") return t");
        }
        // Every comparison, in its order.
        ExpectSame("local t, seen = " + input + ", {}\n"
                   "table.sort(t, function(a, b) seen[#seen + 1] = tostring(a) .. '<' .. tostring(b) return a < b end)\n"
                   "return table.concat(seen, ' '), t");
        // Orders that are none: the library's error, or its result, the same comparisons first.
        for (const char* bad : {"true", "a <= b", "a >= b", "false", "(a + b) % 3 == 0"}) {
            // An order that is true for equal elements, such as a <= b, can drive the scan of a
            // partition past its end, which the library reports as an invalid order function.
            // pcall keeps the snippet going after that, so the comparisons made up to the error
            // and the half-sorted table are compared too. For the input of letters a + b fails
            // inside the order function, and that error has to come through the sort in the same
            // way.
            ExpectSame("local t, seen = " + input + ", {}\n"
                       "local ok, e = pcall(table.sort, t, function(a, b) seen[#seen + 1] = tostring(a) .. ',' .. tostring(b)"
                       " return " + std::string(bad) + " end)\n"
                       "return ok, e, table.concat(seen, ' '), t");
        }
    }
    // The values of (i * 37) % 50 are 0 to 49 once each, so the sort through __lt has one right
    // answer. An order may return any value: nil counts as false and 1 as true. A __len of 3 over
    // {5, 2, 8, 1, 9} sorts only the first three, for 2, 5, 8, 1, 9, while a __len of 5 over three
    // elements compares a nil. One order function writes to the table while it is sorted, which
    // shows when elements are read and written back.
    ExpectSame({
        "return table.sort()",
        "return table.sort(5)",
        "return table.sort({2, 1}, 5)",
        "local t = {2, 1} table.sort(t, nil) return t",
        "return table.sort({3, 'a', 1})",
        "return table.sort({{}, {}})",
        "return table.sort({3, 1, 2}, function(a, b) error('from order') end)",
        "local t = {3, 1, 2} table.sort(t, function(a, b) return nil end) return t",
        "local t = {3, 1, 2, 5, 4} table.sort(t, function(a, b) return a > b and 1 end) return t",
        "local mt = {__lt = function(a, b) return a.v < b.v end}\n"
        "local t = {} for i = 1, 50 do t[i] = setmetatable({v = (i * 37) % 50}, mt) end table.sort(t)\n"
        "local r = {} for i = 1, 50 do r[i] = t[i].v end return table.concat(r, ',')",
        "local t = {5, 2, 8, 1} setmetatable(t, {__index = function() return 0 end, __newindex = function() error('x') end})\n"
        "table.sort(t) return t",
        "local t = setmetatable({5, 2, 8, 1, 9}, {__len = function() return 3 end}) table.sort(t) return t",
        "local t = setmetatable({5, 2, 8}, {__len = function() return 5 end}) return pcall(table.sort, t)",
        "local t = {4, 3, 2, 1} table.sort(t, function(a, b) t[1] = 'changed' return tostring(a) < tostring(b) end) return t",
        "local t = {} for i = 1, 200 do t[i] = tostring(i % 37) .. 'k' end table.sort(t) return table.concat(t, ' ')",
    });
}

} // namespace

// The functions the sandbox wraps or guards fail as the library's do: the same message,
// naming the function the script called, at the script's place.
TEST_F(LibraryDiffTest, WrappedFunctionsFailAsTheLibrarysDo)
{
    // Calls without pcall end the chunk, so the message is compared with the place put before it.
    // A protected metatable has to be refused before anything is done about __gc. The mode of load
    // is tried both ways: 'b' and '' refuse source text, 't' refuses a dumped function. The
    // endless recursion has to end in the library's error, yet 50000 levels that do end have to
    // finish. select(-1, 'a', 'b') gives 'b', while -3 with one argument reaches before the first.
    ExpectSame({
        "pcall()",
        "xpcall()",
        "xpcall(print)",
        "return xpcall(error, function(e) return 'handled ' .. tostring(e) end, 'x')",
        "coroutine.resume()",
        "coroutine.resume(1)",
        "return coroutine.resume(coroutine.create(function(a) return a * 2 end), 21)",
        "local resume = coroutine.resume resume({})",
        "coroutine.wrap()",
        "setmetatable(1, {})",
        "setmetatable({}, 1)",
        "setmetatable({})",
        "setmetatable(setmetatable({}, {__metatable = 'locked'}), {})",
        "setmetatable(setmetatable({}, {__metatable = 'locked', __gc = print}), {__gc = print})",
        "local t = {} return setmetatable(t, nil) == t, getmetatable(t)",
        "local t, mt = {}, {__gc = print} return setmetatable(t, mt) == t, getmetatable(t) == mt, rawget(mt, '__gc') == print",
        "local t = setmetatable({}, {__gc = print}) return setmetatable(t, {}) == t, getmetatable(t).__gc",
        "load()",
        "load(nil)",
        "load({})",
        "load('return 1', {})",
        "load('return 1', 'c', {})",
        "return load('return 1', 'c', 'b')",
        "return load('return 1', 'c', '')",
        "return load('return 1', 'c', 't')()",
        "return load('return 1', nil, 'bt')()",
        "return load(function() return nil end, 'c', 'b')",
        "return load(string.dump(function() end), 'd', 't')",
        "return loadstring('return 2')()",
        "return loadstring('return 2', 'c', 'b')",
        "local function f(n) return 1 + f(n + 1) end return f(1)",
        "return select('#', 1, 2), select(2, 'a', 'b', 'c'), select(-1, 'a', 'b')",
        "return select(0, 1)",
        "return select(-3, 1)",
        "return select('x')",
        "return pcall(error, 'm'), pcall(error, 'm', 2), pcall(error, 'm', ' 0 '), pcall(error, {}), pcall(error)",
        "error('here')",
        "local function f() error('there', 2) end f()",
        "local function f(n) if n == 0 then return 0 end return 1 + f(n - 1) end return f(50000)",
    });
}

// pcall, xpcall, coroutine.resume and wrap, print, load and setmetatable are the sandbox's own
// C functions: they add no level, so that a script sees the library's depths, places and
// limits. Each case's results, types and messages (with their places) are plain Lua's.
TEST_F(LibraryDiffTest, TheSandboxsOwnFunctionsKeepTheLibrarysLevelsPlacesAndLimits)
{
    ExpectSame({
        // The depth each nesting reaches, and how it ends.
        "local depth = 0\n"
        "local function nest(n) depth = n return pcall(nest, n + 1) end\n"
        "local ok, e = nest(1) return depth, ok, e",
        "local depth = 0\n"
        "local function nest(n) depth = n return xpcall(nest, function(m) return 'handled: ' .. m end, n + 1) end\n"
        "local ok, e = nest(1) return depth, ok, e",
        "local depth = 0\n"
        "local function nest(n) depth = n return coroutine.resume(coroutine.create(nest), n + 1) end\n"
        "local ok, e = nest(1) return depth, ok, e",
        "local depth = 0\n"
        "local function nest(n) depth = n return coroutine.wrap(nest)(n + 1) end\n"
        "local ok, e = pcall(nest, 1) return depth, ok, e",
        "local depth = 0\n"
        "local function nest(n) depth = n local ok, e = pcall(nest, n + 1) if not ok then error(e, 0) end end\n"
        "local ok, e = pcall(nest, 1) return depth, ok, e",
        // 150 levels of each finish.
        "local function nest(n) if n == 0 then return 'in' end return select(2, pcall(nest, n - 1)) end return nest(150)",
        "local function nest(n) if n == 0 then return 'in' end return select(2, xpcall(nest, print, n - 1)) end "
        "return nest(150)",
        "local function nest(n) if n == 0 then return 'in' end\n"
        "  return select(2, coroutine.resume(coroutine.create(nest), n - 1)) end return nest(150)",
        "local function nest(n) if n == 0 then return 'in' end return coroutine.wrap(nest)(n - 1) end return nest(150)",
        // Levels of error through them: the caller's place.
        "local a = 1\nlocal b = 2\nreturn pcall(error, 'two', 2)",
        "local a = 1\nlocal b = 2\nreturn xpcall(error, function(m) return m end, 'two', 2)",
        "local function g() error('three', 3) end\nlocal a = 1\nreturn pcall(g)",
        "local function g() error('three', 3) end\nlocal a = 1\nreturn xpcall(g, function(m) return m end)",
        "local function g() error('up', 2) end\nreturn coroutine.resume(coroutine.create(function()\n  g()\nend))",
        "return pcall(error, 'one', 1)",
        // The handler of xpcall: a function is called, any other value is an error in the
        // error handling; a handler that fails.
        "return xpcall(error, setmetatable({}, {__call = function(_, m) return 'called ' .. m end}), 'x')",
        "return xpcall(error, 42, 'x')",
        "return xpcall(error, function(m) error('again') end, 'x')",
        "return xpcall(function() return 1, 2 end, print)",
        // Yields across them, and errors after a yield.
        "local co = coroutine.wrap(function() local ok, v = pcall(function() return coroutine.yield(1) + 1 end)\n"
        "  return ok, v end)\nreturn co(), co(41)",
        "local co = coroutine.wrap(function()\n  return xpcall(function() coroutine.yield() error('after') end, "
        "function(m) return 'h: ' .. m end)\nend)\nco() return co()",
        "local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
        "return coroutine.resume(co, 1), coroutine.resume(co, 10), coroutine.resume(co), coroutine.status(co)",
        "return coroutine.resume(coroutine.running())",
        "local co co = coroutine.create(function() return coroutine.resume(co) end) return coroutine.resume(co)",
        "local f = coroutine.wrap(function() error(setmetatable({}, {__tostring = function() return 't' end})) end)\n"
        "local ok, e = pcall(f) return ok, tostring(e)",
        // A finalizer that a later setmetatable disarms does not run; one that stays armed does.
        "local ran = {}\n"
        "local a = setmetatable({}, {__gc = function() ran[#ran + 1] = 'a' end}) setmetatable(a, nil)\n"
        "local b = setmetatable({}, {__gc = function() ran[#ran + 1] = 'b' end}) setmetatable(b, {})\n"
        "local c = setmetatable({}, {__gc = function() ran[#ran + 1] = 'c' end}) setmetatable(c, nil)\n"
        "setmetatable(c, {__gc = function() ran[#ran + 1] = 'c again' end})\n"
        "local mt = {} local d = setmetatable({}, {__gc = function() ran[#ran + 1] = 'd' end}) setmetatable(d, mt)\n"
        "mt.__gc = function() ran[#ran + 1] = 'd later' end\n"
        "local e = setmetatable({}, {}) getmetatable(e).__gc = function() ran[#ran + 1] = 'e' end\n"
        "a, b, c, d, e = nil collectgarbage() collectgarbage() table.sort(ran) return table.concat(ran, ' ')",
        // print makes its texts with the global tostring.
        "local old, seen = tostring, {}\n"
        "tostring = function(v) seen[#seen + 1] = type(v) return 'x' end\n"
        "print(1, 'a', {}, nil) tostring = old return table.concat(seen, ' ')",
        "local old = tostring tostring = function() end\n"
        "local ok, e = pcall(function()\n  print(1)\nend) tostring = old return ok, e",
        "local old = tostring tostring = function() return 12 end local ok, e = pcall(print, 1) tostring = old return ok, e",
        "local old = tostring tostring = nil local ok, e = pcall(print, 1) tostring = old return ok, e",
        "local ok, e = pcall(print, setmetatable({}, {__tostring = function() return {} end})) return ok, e",
        // load: a reader's errors at the caller's place, and the parser's levels.
        "return load(function() return {} end)",
        "local parts = {'return ', 12} return load(function() return table.remove(parts, 1) end)()",
        "return load(function() error('in the reader') end)",
        "local f, e = load('return ' .. ('('):rep(196) .. '1' .. (')'):rep(196)) return f and f() or e",
        "local n = 150 while load('return ' .. ('('):rep(n) .. '1' .. (')'):rep(n)) do n = n + 1 end\n"
        "return n, select(2, load('return ' .. ('('):rep(n) .. '1' .. (')'):rep(n)))",
        "local n = 150 while loadstring('return ' .. ('{'):rep(n) .. ('}'):rep(n)) do n = n + 1 end return n",
        "local env = {x = 5} return load('return x', 'c', 't', env)(), load('return x', 'c', 't', nil)()",
        "return load('x =', 'named')",
        "return load('x =')",
        "return load(5)",
        // collectgarbage as the library's.
        "return type(collectgarbage('count')), select('#', collectgarbage('count')), type(collectgarbage('step')),\n"
        "  collectgarbage('isrunning'), type(collectgarbage('setstepmul', 200)), collectgarbage()",
        "return collectgarbage('bogus')",
        "return collectgarbage('step', 'x')",
    });
}

// A thread's stack grows to Lua's own bound, and Lua raises "stack overflow" at the call that
// overflows it: the same depth and place as in plain Lua, however large the frames.
TEST_F(LibraryDiffTest, DeepRecursionReachesLuasOwnStackBound)
{
    // sum(100000) is 5000050000 and needs 100000 frames at once. The addition after the inner call
    // matters in these functions: "return f(...)" alone would be a tail call, reuse its frame and
    // run without end. Passing depth and all former arguments on makes each frame one slot larger,
    // so the stack fills with the square of the depth. The last snippet overflows twice in one
    // state and compares both messages, so the first overflow must leave the stack usable.
    ExpectSame({
        "local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end return sum(100000)",
        "local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end\n"
        "return coroutine.wrap(function() return sum(100000) end)()",
        // Frames that grow with their arguments.
        "local depth = 0\n"
        "local function f(...)\n"
        "  depth = depth + 1\n"
        "  return 1 + f(depth, ...)\n"
        "end\n"
        "local ok, e = pcall(f) return depth, ok, e",
        // Frames of a few slots, to the bound, in the chunk and in coroutines.
        "local depth = 0\n"
        "local function f(a, b, c)\n"
        "  depth = depth + 1\n"
        "  local x, y = a, b\n"
        "  return f(x, y, c) + 1\n"
        "end\n"
        "local ok, e = pcall(f, 1, 2, 3) return depth, ok, e",
        "local depth = 0\n"
        "local function f(a, b, c) depth = depth + 1 local x, y = a, b return f(x, y, c) + 1 end\n"
        "return depth, coroutine.resume(coroutine.create(f), 1, 2, 3)",
        "local depth = 0\n"
        "local function f(a, b, c) depth = depth + 1 local x, y = a, b return f(x, y, c) + 1 end\n"
        "local ok, e = pcall(coroutine.wrap(f), 1, 2, 3) return depth, ok, e",
        // Uncaught, and again after the stack was given back.
        "local function f(a, b, c) local x, y = a, b return f(x, y, c) + 1 end f(1, 2, 3)",
        "local function f(a, b, c) local x, y = a, b return f(x, y, c) + 1 end\n"
        "local first = select(2, pcall(f, 1, 2, 3)) local second = select(2, pcall(f, 1, 2, 3)) return first, second",
    });
}

// Frames of one slot reach the memory bound of all scripts before Lua's stack bound (each
// call holds its slot and its call record): the recursion ends with Lua's memory error, and the
// host goes on with its memory back.
TEST_F(LibraryDiffTest, RecursionPastTheMemoryBoundEndsWithTheMemoryError)
{
    // The same recursion in the chunk, under pcall and in a coroutine, so the error passes each
    // way out. "f() f() end" calls without return, which keeps it from being a tail call that
    // would reuse the frame.
    const char* const cases[] = {
        "local function f() f() end f()",
        "local function f() f() end return pcall(f)",
        "return coroutine.resume(coroutine.create(function() local function f() f() end f() end))",
    };
    for (const char* code : cases) {
        SCOPED_TRACE(code);
        // The capture is emptied for each case, or the line about the memory limit from the first
        // case would satisfy the check for the others.
        log.Clear();
        // Only the host runs these snippets. The memory bound is the sandbox's and a plain state
        // does not have it, so there is nothing to compare with.
        const std::string ours = luaoracle::RunSandboxed(host, code);
        // The quotes belong to the searched text: the error has to be Lua's bare memory message as
        // a whole string, without a place or other words around it.
        EXPECT_NE(ours.find("\"not enough memory\""), std::string::npos) << ours;
        EXPECT_TRUE(log.Contains("scripts reach the memory limit of 64 MiB"));
        // The same host then needs 100000 frames at once for the sum, which it can only hold if
        // the memory of the failed recursion was given back.
        ExpectSame("local function sum(n) if n == 0 then return 0 end return n + sum(n - 1) end return sum(100000)");
    }
}
