/*
 * Converts text between UTF-8, UTF-16 and code page 1252, compares names without case and quotes
 * command line arguments. Conversions meet at code points: Utf8Decode, the surrogate arithmetic or
 * the code page table yields them, and AppendUtf8 or a narrower writer puts them out. The plain
 * conversions replace what they cannot express with U+FFFD or '?', while the Exact ones return
 * false and leave the output empty. No function keeps state between calls; they share one constant
 * table.
 */
#include "text_util.h"

namespace winapi::detail {
namespace {

// Code page 1252 bytes 0x80 to 0x9F; the unassigned ones are the C1 controls of the same value.
const char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes the shortest form for c: U+20AC takes the three-byte branch and gives E2 82 AC. Nothing
// is checked here, so callers pass code points up to U+10FFFF that are not surrogates.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::u32string Utf8Decode(const std::string& text)
{
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        // The lead byte's top bits give the number of bytes that follow: 110 one, 1110 two, 11110
        // three. A stray continuation byte, or one from 0xF8 up, gives -1.
        const int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (extra == 0) {
            out += b;
            ++i;
            continue;
        }
        // Only one byte is skipped, so decoding picks up again at the next byte: E2 82 at the end
        // of the text gives two U+FFFD.
        if (extra < 0 || i + static_cast<std::size_t>(extra) >= n) {
            out += 0xFFFD;
            ++i;
            continue;
        }
        char32_t c = b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (!ok || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += 0xFFFD;
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    for (char32_t c : Utf8Decode(text)) {
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, whose upper and lower ten bits give the pair D83D DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text, std::size_t length)
{
    std::string out;
    if (!text) return out;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        // The length test comes before the look at the next unit, because text need not end with a
        // NUL here. A half without its partner becomes U+FFFD.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf16ToUtf8(const char16_t* text)
{
    if (!text) return {};
    std::size_t n = 0;
    while (text[n]) ++n;
    return Utf16ToUtf8(text, n);
}

bool Utf16ToUtf8Exact(const char16_t* text, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; text && text[i]; ++i) {
        char32_t c = text[i];
        // Reading one unit ahead stays inside the string: text[i] is not the NUL, so text[i + 1]
        // is at worst the NUL, which is no low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out.clear();
            return false;
        }
        AppendUtf8(out, c);
    }
    return true;
}

bool IsUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t extra = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            // Below A0 after E0 the value would fit in two bytes; above 9F after ED it would be a
            // surrogate, D800 being ED A0 80.
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + extra >= n || s[i + 1] < low || s[i + 1] > high) return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

bool Utf8ToUtf16Exact(const std::string& text, std::u16string& out)
{
    out.clear();
    // Checked first, since Utf8ToUtf16 would put U+FFFD in place of bad bytes and hide them.
    if (!IsUtf8(text)) return false;
    out = Utf8ToUtf16(text);
    return true;
}

char32_t FromCp1252(unsigned char byte) { return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte; }

// The table is read in reverse, from character to byte: U+2122 sits at index 25 and gives 0x99.
// U+0080 is not in it and gives -1.
int ToCp1252(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (int i = 0; i < 32; ++i) {
        if (kCp1252High[i] == c) return 0x80 + i;
    }
    return -1;
}

std::string Cp1252ToUtf8(const std::string& text)
{
    std::string out;
    for (unsigned char b : text) AppendUtf8(out, FromCp1252(b));
    return out;
}

std::string Utf8ToCp1252(const std::string& text)
{
    std::string out;
    for (char32_t c : Utf8Decode(text)) {
        const int b = ToCp1252(c);
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

bool EqualsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        // Folds ASCII letters alone; bytes of longer UTF-8 sequences must match exactly.
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

std::string QuoteArgument(const std::string& arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) return arg;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes stand for themselves unless a quote follows: then each is doubled,
        // and the quote itself is escaped.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, '\\'); // before the closing quote
    return out + "\"";
}

} // namespace winapi::detail
