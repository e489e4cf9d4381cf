// The winapi code-page conversions that the foundation's wide text relies on.
#include "winapi.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts in two calls: the first, without a buffer, returns the length needed, and the second
// must write exactly that many units. A length of 0, from empty or refused input, gives an empty
// string.
std::u16string ToWide(UINT codePage, const std::string& bytes, DWORD flags = 0)
{
    int n = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    }
    return out;
}

// The same two-call scheme in the other direction. Leave usedDefault null for CP_UTF8, which
// refuses a non-null pointer.
std::string ToBytes(UINT codePage, const std::u16string& wide, BOOL* usedDefault = nullptr, DWORD flags = 0)
{
    int n = WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, usedDefault);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, flags, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, usedDefault), n);
    }
    return out;
}

} // namespace

TEST(CodePage, UTF8ToUTF16)
{
    struct Case { std::string bytes; std::u16string want; };
    // Malformed input gives one U+FFFD for each rejected piece. E2 82 before x is a valid start
    // cut short, so it becomes one; C0 AF, the surrogate ED A0 80 and the too large F4 90 80 80
    // can't start a valid sequence, so each byte becomes its own. U+1F600 needs a pair: less
    // 0x10000 it is 0xF600, whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
    const Case cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", std::u16string{0xD83D, 0xDE00}},
        {"\x80", u"\uFFFD"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"a\xC3", u"a\uFFFD"},
        {"\xE2\x82x", u"\uFFFDx"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x8F\xBF\xBF", std::u16string{0xDBFF, 0xDFFF}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToWide(CP_UTF8, c.bytes), c.want) << c.bytes;
    }
    // Cleared first, so that the code read below must come from this call.
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\x80", 1, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), 1113u);
}

TEST(CodePage, UTF16ToUTF8)
{
    EXPECT_EQ(ToBytes(CP_UTF8, u"\u00E9\u20AC"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string{0xD83D, 0xDE00}), "\xF0\x9F\x98\x80");
    // A surrogate without its partner becomes EF BF BD, and the character next to it survives.
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string{0xDE00, 'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(ToBytes(CP_UTF8, std::u16string{'x', 0xD83D}), "x\xEF\xBF\xBD");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xDE00", 1, nullptr, 0, nullptr, nullptr), 0);
    BOOL used = FALSE;
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(CodePage, Windows1252)
{
    // Byte 0x81 has no character in this code page and maps to U+0081 instead of failing.
    EXPECT_EQ(ToWide(1252, "\xC4\xD6\xDC\xDF\x80\x9F\x81"), u"\u00C4\u00D6\u00DC\u00DF\u20AC\u0178\u0081");
    EXPECT_EQ(ToWide(CP_ACP, "A\xE9"), u"A\u00E9");
    // Starts as TRUE so that the check proves the call cleared it.
    BOOL used = TRUE;
    EXPECT_EQ(ToBytes(1252, u"\u00C4\u20AC\u0178", &used), "\xC4\x80\x9F");
    EXPECT_FALSE(used);
    // The surrogate pair counts as one character, so four units become two question marks and the
    // a.
    EXPECT_EQ(ToBytes(1252, std::u16string{0x4E2D, 0xD83D, 0xDE00, 'a'}, &used), "??a");
    EXPECT_TRUE(used);
    char buf[4] = {};
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u4E2D", 1, buf, 4, "*", nullptr), 1);
    EXPECT_EQ(buf[0], '*');
}

TEST(CodePage, LengthsAndErrors)
{
    char16_t wide[8] = {};
    // -1 counts the NUL.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, wide, 8), 3);
    EXPECT_EQ(wide[2], u'\0');
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab", -1, nullptr, 0, nullptr, nullptr), 3);
    SetLastError(0);
    // Four units do not fit into two, so the call reports failure rather than a shortened count.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", 4, wide, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // An explicit length of 0 is an error, unlike -1, which measures the text itself.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "", 0, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 8), 0);
    EXPECT_EQ(MultiByteToWideChar(437, 0, "a", 1, wide, 8), 0);
    EXPECT_EQ(WideCharToMultiByte(437, 0, u"a", 1, nullptr, 0, nullptr, nullptr), 0);
}
