/*
 * Pins the conversions of Kelb::Convert to exact results by tables: lenient number parsing, number
 * and hex formatting, and transcoding among UTF-8, UTF-16, Latin-1 and code page 1252. Several
 * parsing tables run twice, once on the narrow text and once on the same text sent through
 * UTF8ToWide, so both overloads have to agree and a change in UTF8ToWide can fail the parsing
 * tests too. Raw builds inputs from byte values, and Bytes turns results into std::string for
 * comparison.
 */
#include "foundation/Convert.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using Kelb::String;
using Kelb::WideString;
namespace Convert = Kelb::Convert;

namespace {

// Takes the length from the string instead of stopping at the first zero, so an embedded NUL or a
// wrong length fails the comparison.
std::string Bytes(const String& s)
{
    return std::string(s.CStr(), s.Length());
}

// The list holds unsigned char because a value such as 0xC3 does not fit a signed char and would
// be rejected as narrowing.
String Raw(std::initializer_list<unsigned char> bytes)
{
    std::string s(bytes.begin(), bytes.end());
    return String(s);
}

} // namespace

// A minus counts as a sign in base 10 and as the first character: " -42" gives 0 although "  17"
// gives 17, and "-5" in base 16 gives 0. In base 10 a leading "0x" or "#" switches to hex, but
// "0X1F" stops at the X and "-0x10" at the x. Base 8 still reads "12" as twelve. Values beyond 32
// bits wrap, so 4294967295 becomes -1.
TEST(Convert, ToI32)
{
    struct Case { const char* text; u32 base; i32 want; };
    const Case cases[] = {
        {"42", 10, 42},     {"-42", 10, -42},   {" -42", 10, 0},    {"12abc", 10, 12},
        {"", 10, 0},        {"abc", 10, 0},     {"0x1F", 10, 31},   {"#ff", 10, 255},
        {"0X1F", 10, 0},    {"1e3", 10, 1},     {"  17", 10, 17},   {"0x 1F", 10, 31},
        {"-0x10", 10, 0},   {"ff", 16, 255},    {"-5", 16, 0},      {"12", 8, 12},
        {"2147483647", 10, 2147483647}, {"-2147483648", 10, std::numeric_limits<i32>::min()},
        {"4294967295", 10, -1}, {"0x", 10, 0},  {"#", 10, 0},       {"-", 10, 0},
        {"12-3", 10, 12},   {"1.9", 10, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert::ToI32(c.text, c.base), c.want) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(Convert::ToI32(Convert::UTF8ToWide(c.text), c.base), c.want) << "wide " << c.text;
    }
}

// Follows the syntax of ToI32 but stops at the range ends instead of wrapping. 4294967297 is 2^32
// + 1 and would wrap to 1 in 32 bits; 18446744073709551617 is 2^64 + 1 and would do so even in 64
// bits, so overflow has to be noticed while the digits are read, not afterwards.
TEST(Convert, ToI32ClampedHoldsTheRange)
{
    constexpr i32 kMax = std::numeric_limits<i32>::max(), kMin = std::numeric_limits<i32>::min();
    struct Case { const char* text; u32 base; i32 want; };
    const Case cases[] = {
        {"42", 10, 42},           {"-42", 10, -42},         {" -42", 10, 0},          {"12abc", 10, 12},
        {"0x1F", 10, 31},         {"#ff", 10, 255},         {"ff", 16, 255},          {"", 10, 0},
        {"2147483647", 10, kMax}, {"-2147483648", 10, kMin}, {"2147483648", 10, kMax}, {"-2147483649", 10, kMin},
        {"4294967297", 10, kMax}, {"99999999999", 10, kMax}, {"-99999999999", 10, kMin},
        {"18446744073709551617", 10, kMax}, {"0xFFFFFFFF", 10, kMax}, {"#1FFFFFFFFFFFFFFFF", 10, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert::ToI32Clamped(c.text, c.base), c.want) << '"' << c.text << "\" base " << c.base;
    }
}

TEST(Convert, SignedAndUnsigned64)
{
    EXPECT_EQ(Convert::ToI64("-9223372036854775808"), std::numeric_limits<i64>::min());
    EXPECT_EQ(Convert::ToI64("9223372036854775807"), std::numeric_limits<i64>::max());
    // The hex prefix works in base 10, and the sixteen F digits fill all 64 bits, which read as a
    // signed number give -1.
    EXPECT_EQ(Convert::ParseSigned(String("#FFFFFFFFFFFFFFFF"), 10), -1);
    EXPECT_EQ(Convert::ToU64("18446744073709551615"), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(Convert::ToU64("140737488355328"), 140737488355328ull); // a 64-bit address
    // Overlong numbers wrap without undefined behaviour.
    EXPECT_EQ(Convert::ToU64("18446744073709551616"), 0u);
    (void)Convert::ToI64("99999999999999999999999999999999");
    // Whether ToU64 gives the text's own number.
    struct Case { const char* text; u32 base; bool fits; };
    // What counts is the number the parser reads, not how well formed the text is: "junk" reads as
    // 0 and fits. Leading zeros cost nothing. "-1" does not fit in base 10, yet " -1" does,
    // because after a blank the minus is no sign and the result is 0; base 16 knows no sign
    // either.
    for (const Case& c : {Case {"18446744073709551615", 10, true}, Case {"018446744073709551615", 10, true},
                          Case {"18446744073709551616", 10, false}, Case {"99999999999999999999999", 10, false},
                          Case {"-1", 10, false}, Case {"-0", 10, true}, Case {" -1", 10, true},
                          Case {"12abc", 10, true}, Case {"", 10, true}, Case {"junk", 10, true},
                          Case {"0xFFFFFFFFFFFFFFFF", 10, true}, Case {"#10000000000000000", 10, false},
                          Case {"-1", 16, true}}) {
        EXPECT_EQ(Convert::FitsU64(c.text, c.base), c.fits) << '"' << c.text << "\" base " << c.base;
    }
}

// A negative number wraps into the unsigned range: "-7" gives 2^32 - 7, which is 0xFFFFFFF9. "A1"
// needs the "#" to be read as hex in base 10, giving 10 * 16 + 1 = 161, while base 16 accepts the
// prefix as well as bare digits.
TEST(Convert, ToU32)
{
    struct Case { const char* text; u32 base; u32 want; };
    const Case cases[] = {
        {"FF00FF", 16, 0xFF00FF}, {"ff", 16, 255},      {"xyz", 16, 0},   {"A1", 10, 0},
        {"#A1", 10, 161},         {"-1", 10, 0xFFFFFFFF}, {"0x1f", 10, 31}, {"123", 10, 123},
        {"12-3", 10, 12},         {" 7", 10, 7},        {"", 16, 0},      {"#FF80FF80", 16, 0xFF80FF80},
        {"1Z", 16, 1},            {"0x0000FF", 10, 255}, {"-", 10, 0},    {"-7", 10, 0xFFFFFFF9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert::ToU32(c.text, c.base), c.want) << '"' << c.text << "\" base " << c.base;
        EXPECT_EQ(Convert::ToU32(Convert::UTF8ToWide(c.text), c.base), c.want) << "wide " << c.text;
    }
    // A wide unit above 0xFF is no digit.
    EXPECT_EQ(Convert::ToU32(u"12\u0663", 10), 12u);
}

// More lenient than strtod: blanks inside the number are skipped, a second minus does not make
// "--3" negative, and a second point is dropped while its digits still count, so "1.2.3" gives
// 1.23. Other characters, the comma among them, end the number.
TEST(Convert, ToF32)
{
    struct Case { const char* text; f32 want; };
    const Case cases[] = {
        {"1.5", 1.5f},   {"-0.25", -0.25f}, {" 2 .5", 2.5f}, {"--3", 3.0f}, {"3x7", 3.0f},
        {"", 0.0f},      {"abc", 0.0f},     {".5", 0.5f},    {"7.", 7.0f},  {"0.1", 0.1f},
        {"1e3", 1000.0f}, {"2.5E-1", 0.25f}, {"1.2.3", 1.23f}, {"-", 0.0f}, {"12,5", 12.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert::ToF32(c.text), c.want) << '"' << c.text << '"';
        EXPECT_EQ(Convert::ToF32(Convert::UTF8ToWide(c.text)), c.want) << "wide " << c.text;
    }
    // Compared with double literals, so a result that passed through f32 or was off by the last
    // bit would fail.
    EXPECT_EQ(Convert::ParseFloat(String("0.3")), 0.3);
    EXPECT_EQ(Convert::ParseFloat(String("123456.789")), 123456.789);
    EXPECT_TRUE(std::isinf(Convert::ParseFloat(String("1e999"))));
    // Too small an exponent gives zero, not an error. Since -0.0 equals 0.0, the next check leaves
    // the sign of that zero open.
    EXPECT_EQ(Convert::ParseFloat(String("1e-999")), 0.0);
    EXPECT_EQ(Convert::ParseFloat(String("-1e-999")), 0.0);
}

TEST(Convert, ParsingIgnoresTheProcessLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because later setlocale calls may overwrite the string behind the returned pointer.
    std::string saved = old ? old : "C";
    // Both locales write a decimal comma, with which strtod would read "1.5" as 1. The French one
    // is tried if the German one is not installed.
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8");
    EXPECT_EQ(Convert::ToF32("1.5"), 1.5f);
    EXPECT_EQ(Bytes(Convert::ToString(2.5)), "2.5");
    // 2.25 is exact in binary and lies halfway between 2.2 and 2.3; the tie goes to the even
    // digit.
    EXPECT_EQ(Bytes(Convert::ToString(2.25, 1)), "2.2");
    // The locale belongs to the whole process. The checks above are EXPECT and not ASSERT, so that
    // a failure cannot return before this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched) {
        GTEST_LOG_(INFO) << "no comma locale installed; checked in the C locale only";
    }
}

TEST(Convert, DecimalText)
{
    EXPECT_EQ(Bytes(Convert::ToString(0)), "0");
    EXPECT_EQ(Bytes(Convert::ToString(-15)), "-15");
    // The smallest i64 has no positive counterpart, so formatting by negating it first would
    // overflow.
    EXPECT_EQ(Bytes(Convert::ToString(std::numeric_limits<i64>::min())), "-9223372036854775808");
    EXPECT_EQ(Bytes(Convert::ToString(4294967295u)), "4294967295");
    EXPECT_EQ(Bytes(Convert::ToString(std::numeric_limits<u64>::max())), "18446744073709551615");
    EXPECT_EQ(Bytes(Convert::ToStringSigned(-1)), "-1");
    EXPECT_EQ(Bytes(Convert::ToString(1.5)), "1.5");
    EXPECT_EQ(Bytes(Convert::ToString(3.14159, 2)), "3.14");
    EXPECT_EQ(Bytes(Convert::ToString(std::nan(""))), "nan");
    EXPECT_EQ(Convert::ToWideString(-42), u"-42");
}

// With minDigits 0 the number has just its own digits. Otherwise it is padded to minDigits and
// then to an even length, so that the digits pair up into bytes: 0x1AB has three digits and with a
// minimum of 2 becomes "01AB", and 0x12345 with 3 becomes "012345".
TEST(Convert, ToHex)
{
    struct Case { u64 value; u32 minDigits; const char* want; };
    const Case cases[] = {
        {0x1AB, 0, "1AB"}, {0x1AB, 2, "01AB"}, {5, 1, "05"}, {0, 0, "0"}, {0xFF, 4, "00FF"},
        {0, 1, "00"},      {0xABCDEF, 0, "ABCDEF"}, {0xFFFFFFFFFFFFFFFFull, 0, "FFFFFFFFFFFFFFFF"},
        {0x10, 0, "10"},   {0x1, 8, "00000001"}, {0x12345, 3, "012345"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(Convert::ToHex(c.value, c.minDigits)), c.want) << c.value << "," << c.minDigits;
    }
    EXPECT_EQ(Convert::ToWideHex(0xFF, 4), u"00FF");
}

TEST(Convert, Bytes)
{
    const u8 data[] = {0x00, 0x1F, 0xAB};
    EXPECT_EQ(Bytes(Convert::BytesToHex(data, 3)), "001FAB");
    // Starts as true to show that a successful call clears the flag.
    bool error = true;
    EXPECT_EQ(Convert::HexToBytes("001fAB", &error), (std::vector<u8>{0x00, 0x1F, 0xAB}));
    EXPECT_FALSE(error);
    // The last digit of an odd count becomes the high half of a byte whose low half is filled with
    // F: "C" gives 0xCF.
    EXPECT_EQ(Convert::HexToBytes("ABC", &error), (std::vector<u8>{0xAB, 0xCF}));
    EXPECT_FALSE(error);
    Convert::HexToBytes("A?", &error);
    EXPECT_TRUE(error);
    const u8 bcd[] = {0x12, 0x34};
    EXPECT_EQ(Convert::BCDToInt(bcd, 2), 1234);
    // A D in the first half byte is the minus sign and the rest are digits: D, 1, 2, 3 give -123.
    const u8 negative[] = {0xD1, 0x23};
    EXPECT_EQ(Convert::BCDToInt(negative, 2), -123);
    EXPECT_TRUE(Convert::ToBool("1"));
    EXPECT_TRUE(Convert::ToBool("True"));
    EXPECT_FALSE(Convert::ToBool("0"));
    EXPECT_FALSE(Convert::ToBool(""));
}

// Two kinds of bad input differ. A well-formed sequence for a code point that UTF-16 cannot hold
// is dropped, while malformed bytes leave one U+FFFD per broken sequence, and the character after
// it is kept. The emoji is U+1F600: less 0x10000 that is 0xF600, whose upper ten bits give 0xD83D
// and whose lower ten give 0xDE00.
TEST(Convert, UTF8ToWide)
{
    struct Case { String text; WideString want; };
    const Case cases[] = {
        {Raw({}), u""},
        {Raw({'a', 'b'}), u"ab"},
        {Raw({0xC3, 0xA9}), u"\u00E9"},
        {Raw({0xE2, 0x82, 0xAC}), u"\u20AC"},
        {Raw({0xF0, 0x9F, 0x98, 0x80}), WideString{0xD83D, 0xDE00}},
        {Raw({0xED, 0xA0, 0x80}), u""},              // surrogate code point
        {Raw({0xF4, 0x90, 0x80, 0x80}), u""},        // above U+10FFFF
        // Malformed input gives U+FFFD, never a NUL or a control code.
        {Raw({0x80}), u"\uFFFD"},
        {Raw({'a', 0x80, 'b'}), u"a\uFFFDb"},
        {Raw({0xC3}), u"\uFFFD"},
        {Raw({0xC3, 'x'}), u"\uFFFDx"},
        {Raw({0xE2, 0x82, 'x'}), u"\uFFFDx"},
        {Raw({0xC0, 0xAF}), u"\uFFFD"},              // overlong "/"
        {Raw({0xC0, 0x80}), u"\uFFFD"},              // overlong NUL
        {Raw({0xE0, 0x80, 0xAF}), u"\uFFFD"},
        {Raw({0xC3, 0xA9, 0xA9}), u"\u00E9\uFFFD"},
        {Raw({0xDC, 'b'}), u"\uFFFDb"},              // a Latin-1 byte
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Convert::UTF8ToWide(c.text), c.want) << "input of " << c.text.Length() << " bytes";
    }
}

// Unpaired surrogates are treated unequally: a high one vanishes, a low one becomes U+FFFD (EF BF
// BD). A dropped high surrogate must not swallow the next unit, so 0xD800, 0xD83D, 0xDE00 still
// yields the emoji. The row from 0x7F to 0xFFFF walks the borders between one, two and three
// bytes.
TEST(Convert, WideToUTF8)
{
    struct Case { WideString text; String want; };
    const Case cases[] = {
        {u"", Raw({})},
        {u"\u00E9", Raw({0xC3, 0xA9})},
        {WideString{0xD83D, 0xDE00}, Raw({0xF0, 0x9F, 0x98, 0x80})},
        {u"\u20AC", Raw({0xE2, 0x82, 0xAC})},
        {WideString{0xD83D}, Raw({})},                       // lone high surrogate at the end
        {WideString{0xD83D, 'A'}, Raw({'A'})},               // high surrogate not followed by a low one
        {WideString{0xDE00}, Raw({0xEF, 0xBF, 0xBD})},       // lone low surrogate: U+FFFD
        {WideString{'x', 0xDC00, 'y'}, Raw({'x', 0xEF, 0xBF, 0xBD, 'y'})},
        {WideString{0xD800, 0xD83D, 0xDE00}, Raw({0xF0, 0x9F, 0x98, 0x80})},
        {WideString{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF}, Raw({0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF})},
        {WideString{0xDBFF, 0xDFFF}, Raw({0xF4, 0x8F, 0xBF, 0xBF})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Bytes(Convert::WideToUTF8(c.text)), Bytes(c.want)) << "input of " << c.text.size() << " units";
    }
    const char16_t units[] = {'h', 'i', 0};
    // The count leaves out the closing zero, which would otherwise end up in the output.
    EXPECT_EQ(Bytes(Convert::WideToUTF8(units, 2)), "hi");
}

TEST(Convert, RoundTripsAndAliases)
{
    String text = Raw({'K', 0xC3, 0xA4, 's', 'e', 0xF0, 0x9F, 0x98, 0x80});
    EXPECT_EQ(Convert::WideToUTF8(Convert::UTF8ToWide(text)), text);
    EXPECT_EQ(Convert::ToUTF8(Convert::UTF8ToWide(text)), text);
    EXPECT_EQ(Convert::ToNarrow(Convert::ToWide(text)), text);
    EXPECT_EQ(Convert::ToNarrow(text), text);
    EXPECT_EQ(Convert::FromNarrow(text), text);
    EXPECT_EQ(Convert::ToWide("abc"), u"abc");
    EXPECT_EQ(Bytes(Convert::Latin1ToUTF8(Raw({'a', 0xE9, 0xFF}))), Bytes(Raw({'a', 0xC3, 0xA9, 0xC3, 0xBF})));
    EXPECT_EQ(Convert::Latin1ToWide(Raw({0xC4})), u"\u00C4");
    // A character above U+00FF becomes a single question mark, whether it took three bytes, like
    // the euro sign, or four.
    EXPECT_EQ(Bytes(Convert::UTF8ToLatin1(Raw({0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80}))), Bytes(Raw({0xE9, '?', '?'})));
}

// Code page 1252, the typed text of the GUI: to UTF-8 and back, the bytes 0x80 to 0x9F by the
// code page's own characters; text it cannot hold is no 1252 text.
TEST(Convert, Cp1252)
{
    const struct {
        String cp1252, utf8;
    } both[] = {
        {Raw({}), Raw({})},
        {Raw({'h', 0xF6, 'h', 'l', 'e'}), Raw({'h', 0xC3, 0xB6, 'h', 'l', 'e'})},
        {Raw({'c', 'a', 'f', 0xE9}), Raw({'c', 'a', 'f', 0xC3, 0xA9})},
        {Raw({0x80, 0x9F, 0xFF}), Raw({0xE2, 0x82, 0xAC, 0xC5, 0xB8, 0xC3, 0xBF})},
    };
    for (const auto& c : both) {
        EXPECT_EQ(Bytes(Convert::Cp1252ToUTF8(c.cp1252)), Bytes(c.utf8));
        // Filled beforehand so that the conversion has to replace the old content, also for the
        // empty text.
        String back = "x";
        EXPECT_TRUE(Convert::UTF8ToCp1252(c.utf8, back));
        EXPECT_EQ(Bytes(back), Bytes(c.cp1252));
        EXPECT_EQ(Bytes(Convert::UTF8ToCp1252Shown(c.utf8)), Bytes(c.cp1252));
    }
    // The first three are valid UTF-8 for characters the code page lacks; the last is 1252 text
    // already, whose lone 0xF6 is not valid UTF-8.
    for (const String& lacking : {Raw({0xE2, 0x89, 0xA0}), Raw({0xE6, 0x97, 0xA5}), Raw({0xF0, 0x9F, 0x98, 0x80}),
                                  Raw({'h', 0xF6, 'h', 'l', 'e'})}) {
        String out = "x";
        EXPECT_FALSE(Convert::UTF8ToCp1252(lacking, out)) << Bytes(lacking);
        // A failed conversion empties the output instead of leaving the old text or a part. The
        // Shown form returns its input unchanged in that case.
        EXPECT_EQ(out, "");
        EXPECT_EQ(Bytes(Convert::UTF8ToCp1252Shown(lacking)), Bytes(lacking));
    }
}
