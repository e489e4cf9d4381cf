#include "foundation/Formatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using Kelb::Formatter;
using Kelb::String;

namespace {

std::string Text(const Formatter& f)
{
    // Starts with other text to show that Result replaces the string instead of appending. The
    // result is built from the length so that embedded zeros survive.
    String out("stale");
    f.Result(out);
    return std::string(out.CStr(), out.Length());
}

} // namespace

TEST(Formatter, TextAndIntegerPlaceholders)
{
    struct Case { std::string got; const char* want; };
    // Placeholders count from 1, and a number without an argument gives empty text. A positive
    // width pads on the right unless a fill character stands before the number: 7 with "%1:4%" is
    // "7   ", with "%01:4%" it is "0007". A negative width keeps the tail, so 2024 with -2 gives
    // "24", but it still fills when the value is short. An x converts integers or numeric text to
    // hexadecimal, and a placeholder that is never closed yields nothing.
    const Case cases[] = {
        {Text(Formatter("Tile.%1%") % 7), "Tile.7"},
        {Text(Formatter("Sound Volume %1%%%") % 80), "Sound Volume 80%"},
        {Text(Formatter("%2%-%1%") % "a" % "b"), "b-a"},
        {Text(Formatter("%3%") % "a" % "b"), ""},
        {Text(Formatter("%0%") % "a"), ""},
        {Text(Formatter("%-1%") % "a"), ""},
        {Text(Formatter("%1%%1%") % "ab"), "abab"},
        {Text(Formatter("%01:4%") % 7), "0007"},
        {Text(Formatter("%01:4%") % -7), "-007"},
        {Text(Formatter("%1:4%|") % 7), "7   |"},
        {Text(Formatter("% 1:4%") % 7), "   7"},
        {Text(Formatter("%*1:3%") % "a"), "**a"},
        {Text(Formatter("%1:-2%") % 2024), "24"},
        {Text(Formatter("%01:-6%") % 2024), "002024"},
        {Text(Formatter("%1:2%") % "long"), "long"},
        {Text(Formatter("%01:4%-%02:2%-%03:2%T%04:2%:%05:2%:%06:2%") % 2024 % 3 % 9 % 5 % 7 % 1), "2024-03-09T05:07:01"},
        {Text(Formatter("%1x:4%") % "255"), "00FF"},
        {Text(Formatter("%1x%") % 255), "FF"},
        {Text(Formatter("%x1%") % "0x1f"), "1F"},
        {Text(Formatter("%1x%") % "#abc"), "ABC"},
        {Text(Formatter("abc%")), "abc"},
        {Text(Formatter("%1") % 5), ""},
        {Text(Formatter("a%%b")), "a%b"},
        {Text(Formatter("%1:4:2:9%|") % 5), "5   |"},
        {Text(Formatter("%1q%") % 5), "5"},
        {Text(Formatter("%1%,%2%,%3%,%4%") % 4294967295u % static_cast<i64>(-5) % true % false), "4294967295,-5,1,0"},
        {Text(Formatter("%1%") % std::numeric_limits<u64>::max()), "18446744073709551615"},
        {Text(Formatter("%1%") % std::string("std")), "std"},
        {Text(Formatter("%1%") % static_cast<const char*>(nullptr)), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    // Kept out of the table because its expected values are C strings, which would end at the zero
    // byte.
    EXPECT_EQ(Text(Formatter("%1%") % String("a\0b", 3)), std::string("a\0b", 3));
}

TEST(Formatter, RealPlaceholders)
{
    struct Case { const char* format; double value; const char* want; };
    // The width covers the sign and the integer part, not the fraction: 3.5 with "%01:4:1%"
    // becomes "0003" plus ".5". For -3.5 and width 5, one is taken off, leaving four characters,
    // "-003". Without a fraction count, no decimals are written.
    const Case cases[] = {
        {"%1%", 0.75, "0"},
        {"%1:0:2%", 3.14159, "3.14"},
        {"%1:0:1%", -2.5, "-2.5"},
        {"%01:4:1%", 3.5, "0003.5"},
        {"%1:4%|", -3.0, "-3 |"},         // the width shrinks by one for a negative value
        {"%1%", -0.5, "-0"},
        {"%1:0:3%", 2.0, "2.000"},
        {"%1:0:2%", 0.999, "0.99"},       // digits are not rounded
        {"%1x%", 255.0, "255"},           // hexadecimal does not apply to reals
        {"% 1:3%", 5.0, "  5"},
        {"%1:-2%", 2024.0, "24"},
        {"%01:5%", -3.5, "-003"},         // zero fill goes after the sign
        {"%01:5:1%", -3.5, "-003.5"},
        {"%1%", 1e20, "100000000000000000000"},
        {"%1%", -1e20, "-100000000000000000000"},
        {"%1%", std::numeric_limits<double>::quiet_NaN(), "nan"},
        {"%1:0:2%", std::numeric_limits<double>::infinity(), "inf"},
        {"%01:5%", -std::numeric_limits<double>::infinity(), "-0inf"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(Formatter(c.format) % c.value), c.want) << c.format << " with " << c.value;
    }
    EXPECT_EQ(Text(Formatter("%1%") % 2.5f), "2");
    // Fraction digits far past the value's range end in zeros without overflow.
    std::string many = Text(Formatter("%1:0:400%") % 1e300);
    // 1e300 has 301 integer digits; the point makes 302, and the 400 requested decimals follow.
    EXPECT_EQ(many.size(), 302u + 400u);
    EXPECT_EQ(many.substr(many.size() - 20), std::string(20, '0'));
}

TEST(Formatter, HugeSpecificationNumbersAreBounded)
{
    std::string text = Text(Formatter("%1:99999999999999999999999%") % "x");
    // The width must still pad, yet stay within 1048576 characters instead of overflowing or
    // exhausting memory. A huge argument number simply matches nothing.
    EXPECT_GT(text.size(), 1u);
    EXPECT_LE(text.size(), (1u << 20));
    EXPECT_EQ(Text(Formatter("%99999999999999999999%") % "x"), "");
}

TEST(Formatter, ChainsKeepEveryArgument)
{
    // A copy would drop the arguments, so initialising from the chain must not go through the copy
    // constructor.
    Formatter stored = Formatter("%1%/%2%/%3%") % "a" % 2 % 3.0;
    EXPECT_EQ(stored.Arguments().size(), 3u);
    EXPECT_EQ(Text(stored), "a/2/3");

    Formatter named("%1%+%2%");
    // The operator's result is discarded here, so it has to store the arguments in the named
    // object itself.
    named % 1 % 2;
    EXPECT_EQ(Text(named), "1+2");

    String out;
    EXPECT_EQ(&(Formatter("x%1%") % 1).Result(out), &out);
    EXPECT_STREQ(out.CStr(), "x1");
    EXPECT_STREQ((Formatter("shot%1%.tga") % 12).Result().CStr(), "shot12.tga");
}

TEST(Formatter, CopiesTakeTheFormatOnly)
{
    Formatter a("%1%");
    a % "kept";
    // The copy has the format but no arguments, so its placeholder is empty, while the source
    // keeps its own.
    Formatter copy(a);
    EXPECT_EQ(Text(copy), "");
    EXPECT_TRUE(copy.Arguments().empty());
    EXPECT_EQ(Text(a), "kept");

    Formatter b("old %1%");
    b % "arg";
    b = Formatter("new %1%");
    EXPECT_STREQ(b.FormatText().CStr(), "new %1%");
    EXPECT_TRUE(b.Arguments().empty());
    const Formatter& self = b;
    b % "z";
    // Assigning an object to itself follows the same rule: the pending "z" is dropped.
    b = self;
    EXPECT_TRUE(b.Arguments().empty());
}
