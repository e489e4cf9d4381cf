/*
 * Fixes the behaviour of a byte string that keeps its length and also ends in a NUL. The tests go
 * through building, searching, comparing, changing and moving strings, with most weight on the
 * edges: embedded NULs, positions past the end, counts that overflow 32 bits and arguments that
 * point into the string's own buffer. Some operations go by the length and others stop at the
 * first NUL, and the tests record which does what. Several of them run a table of cases, where
 * each row names its input and the wanted result.
 */
#include "foundation/String.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>

using Kelb::String;

namespace {

// What Find returns when there is no match.
const u32 kNone = 0xFFFFFFFFu;

// Copies by length, so bytes after an embedded NUL take part in the comparison.
std::string Bytes(const String& s)
{
    return std::string(s.CStr(), s.Length());
}

} // namespace

TEST(String, EmptyStringsAreValidCStrings)
{
    String a;
    String b("");
    // The braces matter: with std::string() in their place this line would declare a function.
    String c(std::string{});
    for (const String* s : {&a, &b, &c}) {
        EXPECT_EQ(s->Length(), 0u);
        ASSERT_NE(s->CStr(), nullptr);
        EXPECT_EQ(s->CStr()[0], '\0');
    }
    EXPECT_EQ(a, b);
}

TEST(String, Constructors)
{
    EXPECT_EQ(Bytes(String("Hello")), "Hello");
    EXPECT_EQ(Bytes(String("Hello", 3)), "Hel");
    EXPECT_EQ(Bytes(String('x')), "x");
    String nul('\0');
    // A NUL given as a character counts as content, so the string is not empty.
    EXPECT_EQ(nul.Length(), 1u);
    EXPECT_EQ(Bytes(String(std::string("a\0b", 3))), std::string("a\0b", 3));
    String orig("copy");
    String copy(orig);
    EXPECT_EQ(copy, orig);
    // A copy has its own buffer.
    EXPECT_NE(copy.CStr(), orig.CStr());
    EXPECT_EQ(copy.CStr()[copy.Length()], '\0');
}

TEST(String, EmbeddedNul)
{
    const char raw[] = {'a', 'b', '\0', 'c', 'd'};
    String s(raw, 5);
    EXPECT_EQ(s.Length(), 5u);
    // The search for a character ends at the first NUL, while the search for a substring goes by
    // the length and finds "cd" behind it.
    EXPECT_EQ(s.Find('c'), kNone);
    EXPECT_EQ(s.Find(String("cd"), 0), 3u);
    EXPECT_EQ(s, String(raw, 5));
    // Equality looks past the NUL as well.
    EXPECT_NE(s, String("ab"));
    EXPECT_EQ(s.CStr()[5], '\0');
}

TEST(String, Mid)
{
    String h("Hello");
    // The counted flag picks the overload. With it, a count of 0 means no bytes; without it, the
    // count in the row is unused and the rest of the string is taken.
    struct Case { u32 pos; u32 count; bool counted; const char* want; };
    // A start past the end gives an empty string and a count that is too large is cut: from 3, 10
    // bytes become "lo". In the last row 2 + 0xFFFFFFFF would wrap to 1 in 32 bits, yet the result
    // must be the remaining 3 bytes.
    const Case cases[] = {
        {3, 0, false, "lo"}, {5, 0, false, ""}, {0, 0, false, "Hello"}, {9, 0, false, ""},
        {1, 3, true, "ell"}, {3, 10, true, "lo"}, {7, 1, true, ""}, {0, 0, true, ""},
        {0, 5, true, "Hello"}, {2, 0xFFFFFFFFu, true, "llo"},
    };
    for (const Case& c : cases) {
        String r = c.counted ? h.Mid(c.pos, c.count) : h.Mid(c.pos);
        EXPECT_EQ(Bytes(r), c.want) << c.pos << "," << c.count;
        EXPECT_EQ(r.CStr()[r.Length()], '\0');
    }
}

TEST(String, FindSubstring)
{
    struct Case { const char* hay; const char* needle; u32 start; u32 want; };
    // The start must lie below the length, even for an empty needle: it is found at 2 in "Hello",
    // but not at 5 and not in an empty string. In the last row start plus needle length,
    // 0xFFFFFFFF + 2, wraps to 1 and must not pass for a position inside. Results count from the
    // beginning of the string, not from the start.
    const Case cases[] = {
        {"Hello", "l", 3, 3},   {"Hello", "lo", 4, kNone}, {"Hello", "", 2, 2},
        {"", "", 0, kNone},     {"Hello", "l", 0, 2},      {"Hello", "Hello", 0, 0},
        {"Hello", "Hello!", 0, kNone}, {"Hello", "x", 0, kNone}, {"Hello", "o", 4, 4},
        {"Hello", "", 5, kNone}, {"abab", "ab", 1, 2},     {"Hello", "l", 0xFFFFFFF0u, kNone},
        {"Hello", "lo", 0xFFFFFFFFu, kNone},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.hay).Find(String(c.needle), c.start), c.want) << c.hay << "/" << c.needle << "@" << c.start;
    }
}

TEST(String, FindChar)
{
    String s("Hello");
    EXPECT_EQ(s.Find('l'), 2u);
    EXPECT_EQ(s.Find('H'), 0u);
    EXPECT_EQ(s.Find('z'), kNone);
    // The closing NUL is not part of the content and is not found.
    EXPECT_EQ(s.Find('\0'), kNone);
    EXPECT_EQ(String().Find('a'), kNone);
    EXPECT_EQ(s.Find('l', 3), 3u);
    EXPECT_EQ(s.Find('H', 1), kNone);
    EXPECT_EQ(s.Find('o', 5), kNone);
    const char raw[] = {'a', '\0', 'a'};
    EXPECT_EQ(String(raw, 3).Find('a', 1), kNone); // stops at the NUL
}

TEST(String, Compare)
{
    struct Case { const char* s; u32 pos; u32 count; const char* other; i32 want; };
    // The result is 0 for equal, -1 or 1 for the order, and -2 for a range that does not fit. The
    // position must lie below the length, so even an empty range at 3 of "abc" gives -2, as does
    // any range in an empty string. The count is not cut: 2 + 2 exceeds 3. If the bytes match, the
    // shorter side sorts first. 1 + 0xFFFFFFFF wraps to 0 and must still give -2.
    const Case cases[] = {
        {"abc", 0, 3, "abc", 0}, {"abc", 0, 2, "abc", -1}, {"abc", 0, 3, "ab", 1},
        {"abc", 0, 2, "abd", -1}, {"abc", 3, 0, "", -2},   {"abc", 2, 2, "c", -2},
        {"", 0, 0, "", -2},       {"", 0, 0, "a", -2},     {"abc", 1, 2, "bc", 0},
        {"abc", 0, 3, "abb", 1},  {"abc", 0, 0, "", 0},    {"abc", 1, 0xFFFFFFFFu, "bc", -2},
        {"Hello.txt", 5, 4, ".txt", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(String(c.s).Compare(c.pos, c.count, String(c.other)), c.want)
            << c.s << " (" << c.pos << "," << c.count << ") " << c.other;
    }
    // Bytes compare as signed: 0x80 sorts below 'a'.
    EXPECT_EQ(String("\x80").Compare(0, 1, String("a")), -1);
}

TEST(String, EqualityAndMapOrder)
{
    EXPECT_TRUE(String("abc") == String("abc"));
    EXPECT_FALSE(String("abc") == String("abd"));
    EXPECT_TRUE(String("abc") != String("ab"));
    EXPECT_FALSE(String("abc") != String("abc"));
    EXPECT_TRUE(String("B") < String("a"));
    EXPECT_TRUE(String("ab") < String("b"));
    EXPECT_FALSE(String("b") < String("ab"));
    // Here 0xE9 sorts above 'a', while Compare puts bytes from 0x80 up below it. The two orders
    // must not be mixed.
    EXPECT_TRUE(String("a") < String("\xE9")); // unsigned bytes
    // Keys that differ only after an embedded NUL are one key.
    std::map<String, int> m;
    // The order used by the map stops at the NUL, so both keys read as "k" and the second
    // assignment overwrites the first.
    m[String("k\0x", 3)] = 1;
    m[String("k\0y", 3)] = 2;
    EXPECT_EQ(m.size(), 1u);
    std::map<String, int> order{{"b", 0}, {"a", 0}, {"B", 0}, {"ab", 0}};
    std::string keys;
    for (const auto& [k, v] : order) {
        keys += Bytes(k) + ",";
    }
    EXPECT_EQ(keys, "B,a,ab,b,");
    std::unordered_set<String> set{"x", "y", "x"};
    EXPECT_EQ(set.size(), 2u);
}

TEST(String, Concatenation)
{
    String s("ab");
    EXPECT_EQ(Bytes(s + String("cd")), "abcd");
    EXPECT_EQ(Bytes(s + 'c'), "abc");
    EXPECT_EQ(Bytes('x' + s), "xab");
    EXPECT_EQ(Bytes("xy" + s), "xyab");
    // A null pointer counts as an empty string.
    EXPECT_EQ(Bytes(static_cast<const char*>(nullptr) + s), "ab");
    EXPECT_EQ(Bytes("" + s), "ab");
    EXPECT_EQ(Bytes(s), "ab");

    String t("a");
    t += String("b");
    t += "c";
    t += static_cast<const char*>(nullptr);
    t += "";
    // Takes the first 2 bytes, "de". The null pointer and the zero counts after it add nothing.
    t.Append("def", 2);
    t.Append(nullptr, 4);
    t.Append("zzz", 0);
    // With a character the count comes first, unlike the form that takes bytes.
    t.Append(3, '!');
    t.Append(0, '?');
    EXPECT_EQ(Bytes(t), "abcde!!!");
    EXPECT_EQ(t.CStr()[t.Length()], '\0');
    t.Append(2, '\0');
    // The 8 characters so far plus two NULs, which count towards the length.
    EXPECT_EQ(t.Length(), 10u);
}

TEST(String, SelfAliasing)
{
    String s("abc");
    s += s;
    EXPECT_EQ(Bytes(s), "abcabc");
    s = s;
    EXPECT_EQ(Bytes(s), "abcabc");
    s = s.CStr();
    EXPECT_EQ(Bytes(s), "abcabc");
    // The source is the tail of the buffer being overwritten, so its bytes must not be lost before
    // they are copied.
    s = s.CStr() + 3;
    EXPECT_EQ(Bytes(s), "abc");
    s.Append(s.CStr() + 1, 2); // bytes of its own buffer
    EXPECT_EQ(Bytes(s), "abcbc");
    // Each round doubles the length: 5 bytes become 5 * 64 = 320 after six. When the buffer has to
    // grow, the old bytes must stay readable until they are copied.
    for (int i = 0; i < 6; ++i) {
        s += s; // grows past the buffer while reading it
    }
    EXPECT_EQ(s.Length(), 5u * 64);
    // Position 315 starts the last of the 64 repeats.
    EXPECT_EQ(Bytes(s.Mid(315)), "abcbc");
}

TEST(String, Index)
{
    String s("abc");
    const String& cs = s;
    EXPECT_EQ(s[1], 'b');
    EXPECT_EQ(cs[1], 'b');
    EXPECT_EQ(s[3], '\0');
    // Reading at the length or beyond gives a NUL, for the const and the writable form alike.
    EXPECT_EQ(s[100], '\0');
    EXPECT_EQ(cs[3], '\0');
    EXPECT_EQ(cs[0xFFFFFFFFu], '\0');
    s[0] = 'X';
    EXPECT_EQ(Bytes(s), "Xbc");
}

TEST(String, OutOfRangeWriteStaysPrivate)
{
    String a("abc");
    String b("xyz");
    // The writable form must return a reference even out of range. Whatever is written through it
    // must not show up in later reads, of this string or of another.
    a[10] = 'Q'; // a stray write
    EXPECT_EQ(a[10], '\0');
    EXPECT_EQ(b[10], '\0');
    // The same with a reference that is kept and written to later.
    char& ref = a[99];
    ref = 'Z';
    EXPECT_EQ(b[99], '\0');
    EXPECT_EQ(String()[0], '\0');
    EXPECT_EQ(Bytes(a), "abc");
}

TEST(String, EraseResizeClear)
{
    struct Case { const char* s; u32 pos; u32 count; const char* want; };
    // Unlike Mid, Erase does not cut a range that is too long but leaves the string alone: 2 + 2
    // exceeds 3, so "abc" stays. 1 + 0xFFFFFFFF wraps to 0 and must not pass as a range that fits.
    const Case cases[] = {
        {"abc", 1, 1, "ac"}, {"abc", 2, 2, "abc"}, {"abc", 0, 3, ""}, {"abc", 3, 0, "abc"},
        {"abc", 0, 0, "abc"}, {"abc", 1, 0xFFFFFFFFu, "abc"}, {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        String s(c.s);
        s.Erase(c.pos, c.count);
        EXPECT_EQ(Bytes(s), c.want) << c.s << " " << c.pos << "," << c.count;
        EXPECT_EQ(s.CStr()[s.Length()], '\0');
    }

    String r("abc");
    r.Resize(5);
    // Growing fills the new places with NULs, which belong to the content.
    EXPECT_EQ(Bytes(r), std::string("abc\0\0", 5));
    EXPECT_EQ(r.CStr()[5], '\0');
    r.Resize(1);
    EXPECT_EQ(Bytes(r), "a");
    EXPECT_EQ(r.CStr()[1], '\0');
    r.Resize(1);
    EXPECT_EQ(Bytes(r), "a");
    r.Resize(0);
    EXPECT_EQ(r.Length(), 0u);

    String c("text");
    c.Clear();
    EXPECT_EQ(c.Length(), 0u);
    EXPECT_STREQ(c.CStr(), "");
    c += "again";
    EXPECT_EQ(Bytes(c), "again");
}

TEST(String, MovedFrom)
{
    String a("moved");
    String b(std::move(a));
    EXPECT_EQ(Bytes(b), "moved");
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_STREQ(a.CStr(), "");
    String c("other");
    c = std::move(b);
    EXPECT_EQ(Bytes(c), "moved");
    EXPECT_EQ(b.Length(), 0u);
    // A moved-from string reads as empty and can be assigned to again.
    EXPECT_EQ(b.Find('m'), kNone);
    // The same answer as for any empty string.
    EXPECT_EQ(b.Compare(0, 0, String()), -2);
    EXPECT_EQ(b, String());
    b = "fresh";
    EXPECT_EQ(Bytes(b), "fresh");
    a += "x";
    EXPECT_EQ(Bytes(a), "x");
    // Moving a string onto itself must not empty it.
    c = std::move(c);
    EXPECT_EQ(Bytes(c), "moved");
}

TEST(String, ByteAppendsAreLinear)
{
    String s;
    const u32 n = 1u << 21;
    const char* before = nullptr;
    u32 moves = 0;
    for (u32 i = 0; i < n; ++i) {
        s.Append(1, static_cast<char>('a' + i % 26));
        // A changed address means the buffer was reallocated; the first one counts too, as the
        // pointer starts out null.
        if (s.CStr() != before) {
            ++moves;
            before = s.CStr();
        }
    }
    EXPECT_EQ(s.Length(), n);
    EXPECT_EQ(s[n - 1], static_cast<char>('a' + (n - 1) % 26));
    // Doubling from one byte would take about 22 moves for 2097152 bytes, while growing by 16
    // bytes at a time would take 131072.
    EXPECT_LT(moves, 64u); // reallocations grow geometrically
}

TEST(String, StreamsItsBytes)
{
    std::ostringstream os;
    os << String("a\0b", 3);
    // The stream gets all 3 bytes and does not stop at the NUL.
    EXPECT_EQ(os.str(), std::string("a\0b", 3));
}
