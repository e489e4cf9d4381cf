/*
 * Converts between text and numbers, bytes and hexadecimal, and the encodings UTF-8, UTF-16,
 * Latin-1 and code page 1252. Narrow and wide numeric texts are wrapped in the same view, Units,
 * so one set of parsers serves both. The integer parsers let ParsePrefix choose base and start,
 * then read digits until the first character that does not fit; the public To functions narrow
 * that 64-bit result. Encoding conversions meet in UTF-16 or in single code points written by
 * AppendUTF8 and AppendUTF16. The functions keep no state between calls, and most of them answer
 * bad input with a default, not an error.
 */
#include "foundation/Convert.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

#include "winapi.h"

namespace Kelb {
namespace Convert {

namespace {

// A view over the units of a narrow or wide text; units above 0xFF match nothing.
struct Units {
    // Borrowed from the text, which has to outlive the view.
    const void* data;
    std::size_t size;
    bool wide;

    u32 operator[](std::size_t i) const
    {
        // The step through unsigned char keeps bytes from 0x80 up in the range 128 to 255; a
        // signed char would turn into a huge u32. The index is not checked, so callers compare it
        // with size first.
        return wide ? static_cast<const char16_t*>(data)[i] : static_cast<unsigned char>(static_cast<const char*>(data)[i]);
    }
};

Units Of(const String& s)
{
    return {s.CStr(), s.Length(), false};
}

Units Of(const WideString& s)
{
    return {s.data(), s.size(), true};
}

bool IsDigit(u32 c)
{
    return c >= '0' && c <= '9';
}

// Accepts either case and returns -1 for anything else, which the digit loops use as their end
// mark.
int HexDigit(u32 c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// Steps shared by both integer parsers: the prefix picks the base, then blanks are passed over.
std::size_t ParsePrefix(const Units& t, u32& base)
{
    std::size_t pos = 0;
    if (t.size >= 2 && t[0] == '0' && t[1] == 'x') {
        base = 16;
        pos = 2;
    }
    if (t.size > 0 && t[0] == '#') {
        base = 16;
        pos = 1;
    }
    while (pos < t.size && t[pos] == ' ') {
        ++pos;
    }
    return pos;
}

// Past sixteen digits the highest ones are shifted out, so the last sixteen remain. No digit at
// all gives 0.
u64 ParseHexDigits(const Units& t, std::size_t pos)
{
    u64 value = 0;
    for (; pos < t.size; ++pos) {
        int d = HexDigit(t[pos]);
        if (d < 0) {
            break;
        }
        value = value * 16 + static_cast<u64>(d);
    }
    return value;
}

// Decimal digits from pos; the sign counts only at the very start of the text.
// Arithmetic is modulo 2^64, so an overlong number wraps instead of overflowing.
u64 ParseDecimalDigits(const Units& t, std::size_t pos)
{
    bool negative = false;
    if (pos == 0 && pos < t.size && t[pos] == '-') {
        negative = true;
        ++pos;
    }
    u64 value = 0;
    for (; pos < t.size && IsDigit(t[pos]); ++pos) {
        value = value * 10 + (t[pos] - '0');
    }
    // Two's complement negation in unsigned arithmetic: "-1" gives 2^64 - 1, which reads as -1
    // once cast to i64.
    return negative ? ~value + 1 : value;
}

// Digits from pos as a magnitude, held at 2^32 (beyond every 32-bit number).
u64 ParseHeldDigits(const Units& t, std::size_t pos, u32 base)
{
    constexpr u64 kHeld = u64(1) << 32;
    u64 value = 0;
    for (; pos < t.size; ++pos) {
        const int d = base == 16 ? HexDigit(t[pos]) : IsDigit(t[pos]) ? static_cast<int>(t[pos] - '0') : -1;
        if (d < 0) {
            break;
        }
        // Limiting after every digit keeps the product below 2^37, so the u64 cannot overflow, and
        // a value that has reached the limit stays there. "99999999999" ends as 4294967296.
        value = std::min(value * base + static_cast<u64>(d), kHeld);
    }
    return value;
}

// Any base other than 16 is read as decimal.
i64 ParseSignedUnits(const Units& t, u32 base)
{
    std::size_t pos = ParsePrefix(t, base);
    u64 bits = base == 16 ? ParseHexDigits(t, pos) : ParseDecimalDigits(t, pos);
    return static_cast<i64>(bits);
}

// A minus sign is let through, so "-1" yields the wrapped value 2^64 - 1. A first character that
// cannot begin a number gives 0.
u64 ParseUnsignedUnits(const Units& t, u32 base)
{
    std::size_t pos = ParsePrefix(t, base);
    if (pos < t.size && !IsDigit(t[pos]) && t[pos] != '-') {
        if (base != 16 || HexDigit(t[pos]) < 0) {
            return 0;
        }
    }
    return base == 16 ? ParseHexDigits(t, pos) : ParseDecimalDigits(t, pos);
}

// Roughly the power of ten of a decimal number: digits before the point plus the exponent.
i64 DecimalMagnitude(const std::string& mantissa, const std::string& exponent, bool exponentNegative)
{
    i64 magnitude = 0;
    bool seenNonZero = false;
    bool afterPoint = false;
    for (char c : mantissa) {
        if (c == '.') {
            afterPoint = true;
        } else if (!seenNonZero && c == '0') {
            if (afterPoint) {
                --magnitude;
            }
        } else {
            seenNonZero = true;
            if (afterPoint) {
                break;
            }
            ++magnitude;
        }
    }
    i64 e = 0;
    for (char c : exponent) {
        // Stops growing once past 100000000, so an exponent of any length cannot overflow the i64.
        e = e > 100000000 ? e : e * 10 + (c - '0');
    }
    return magnitude + (exponentNegative ? -e : e);
}

// Reads leniently: spaces are skipped anywhere, points after the first are ignored, and each minus
// sign before the exponent flips the sign. "1 000.5" gives 1000.5, "1.2.3" gives 1.23 and "5-"
// gives -5. The first other character ends the number.
f64 ParseFloatUnits(const Units& t)
{
    // The accepted characters are gathered into plain C-locale text and read by from_chars,
    // which rounds correctly.
    std::string mantissa;
    std::string exponent;
    bool negative = false;
    bool fraction = false;
    bool inExponent = false;
    bool exponentNegative = false;
    bool anyDigit = false;
    for (std::size_t i = 0; i < t.size; ++i) {
        u32 c = t[i];
        if (c == ' ') {
            continue;
        }
        if (inExponent) {
            if (IsDigit(c)) {
                exponent += static_cast<char>(c);
                continue;
            }
            if ((c == '-' || c == '+') && exponent.empty() && !exponentNegative) {
                exponentNegative = c == '-';
                continue;
            }
            break;
        }
        if (c == '-') {
            negative = !negative;
        } else if (c == '.') {
            if (!fraction) {
                mantissa += '.';
                fraction = true;
            }
        } else if (IsDigit(c)) {
            mantissa += static_cast<char>(c);
            anyDigit = true;
        } else if (c == 'e' || c == 'E') {
            inExponent = true;
        } else {
            break;
        }
    }
    // Without a mantissa digit there is no number, so "-", "." and "e5" give 0.
    if (!anyDigit) {
        return 0.0;
    }
    std::string text = mantissa;
    // An exponent mark without digits is dropped, so "1e" reads as 1.
    if (!exponent.empty()) {
        text += exponentNegative ? "e-" : "e";
        text += exponent;
    }
    double value = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone: tell overflow from underflow by the decimal magnitude.
        value = DecimalMagnitude(mantissa, exponent, exponentNegative) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Works a byte at a time from the low end, so the raw text has an even number of digits. With
// minDigits 0 leading zeros are stripped: 5 gives "5". With 1 or 2 it gives "05", and with 4
// "0005". A longer value is never cut.
std::string HexText(u64 value, u32 minDigits)
{
    std::string raw;
    // The body runs once even for 0, giving "00", which the stripping below reduces to "0".
    do {
        unsigned byte = static_cast<unsigned>(value & 0xFF);
        raw.insert(raw.begin(), kHexDigits[byte & 0x0F]);
        raw.insert(raw.begin(), kHexDigits[byte >> 4]);
        value >>= 8;
    } while (value != 0);
    if (minDigits > 0) {
        if (raw.size() < minDigits) {
            raw.insert(0, minDigits - raw.size(), '0');
        }
    } else {
        std::size_t first = raw.find_first_not_of('0');
        raw = first == std::string::npos ? std::string("0") : raw.substr(first);
    }
    return raw;
}

// Copies char by char without decoding, so it suits ASCII alone, such as digits and hexadecimal
// text.
WideString Widen(const std::string& ascii)
{
    return WideString(ascii.begin(), ascii.end());
}

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. It does not check the code point; callers have to keep surrogates and values
// above U+10FFFF away.
void AppendUTF8(String& out, u32 cp)
{
    if (cp <= 0x7F) {
        out.Append(1, static_cast<char>(cp));
    } else if (cp <= 0x7FF) {
        out.Append(1, static_cast<char>(0xC0 | (cp >> 6)));
        out.Append(1, static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp <= 0xFFFF) {
        out.Append(1, static_cast<char>(0xE0 | (cp >> 12)));
        out.Append(1, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Append(1, static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.Append(1, static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
        out.Append(1, static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.Append(1, static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.Append(1, static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

constexpr char16_t kReplacement = 0xFFFD;

void AppendUTF16(WideString& out, u32 cp)
{
    // Surrogate values and numbers past the Unicode range are no characters, so nothing is
    // appended for them.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return;
    }
    if (cp > 0xFFFF) {
        // U+1F600 less 0x10000 is 0xF600, whose upper ten bits give 0xD83D. The low ten bits can
        // come from cp directly, since 0x10000 has none set there; they give 0xDE00.
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

} // namespace

i64 ParseSigned(const String& text, u32 base) { return ParseSignedUnits(Of(text), base); }
i64 ParseSigned(const WideString& text, u32 base) { return ParseSignedUnits(Of(text), base); }
u64 ParseUnsigned(const String& text, u32 base) { return ParseUnsignedUnits(Of(text), base); }
u64 ParseUnsigned(const WideString& text, u32 base) { return ParseUnsignedUnits(Of(text), base); }
f64 ParseFloat(const String& text) { return ParseFloatUnits(Of(text)); }
f64 ParseFloat(const WideString& text) { return ParseFloatUnits(Of(text)); }

// The narrow conversions keep the low bits and do not clamp: ToI8 of "200" gives -56. ToI32Clamped
// is the variant that limits instead.
i8 ToI8(const String& text, u32 base) { return static_cast<i8>(ParseSigned(text, base)); }
i16 ToI16(const String& text, u32 base) { return static_cast<i16>(ParseSigned(text, base)); }
i32 ToI32(const String& text, u32 base) { return static_cast<i32>(ParseSigned(text, base)); }
i32 ToI32(const WideString& text, u32 base) { return static_cast<i32>(ParseSigned(text, base)); }
// Like ToI32, but numbers out of range stop at the nearest i32: "3000000000" gives 2147483647 and
// "-3000000000" gives -2147483648. Hexadecimal is taken as a magnitude, so "0xFFFFFFFF" gives
// 2147483647 where ToI32 gives -1.
i32 ToI32Clamped(const String& text, u32 base)
{
    const Units t = Of(text);
    std::size_t pos = ParsePrefix(t, base);
    if (base == 16) {
        return static_cast<i32>(std::min<u64>(ParseHeldDigits(t, pos, 16), INT32_MAX));
    }
    // As for ToI32: the sign counts only at the very start of the text.
    const bool negative = pos == 0 && t.size > 0 && t[0] == '-';
    const u64 magnitude = ParseHeldDigits(t, negative ? 1 : pos, 10);
    // The negative side reaches one further, to 2^31. Negating in 64 bits avoids the overflow that
    // 2^31 would cause in an i32.
    return negative ? static_cast<i32>(-static_cast<i64>(std::min<u64>(magnitude, u64(1) << 31)))
                    : static_cast<i32>(std::min<u64>(magnitude, INT32_MAX));
}
// Tells whether ToU64 would read the digits without wrapping. Reading ends at the first non-digit
// as it does there, so a text without digits fits with value 0.
bool FitsU64(const String& text, u32 base)
{
    const Units t = Of(text);
    std::size_t pos = ParsePrefix(t, base);
    // As for ToU64: the sign counts only at the very start of a decimal text.
    const bool negative = base != 16 && pos == 0 && t.size > 0 && t[0] == '-';
    u64 value = 0;
    for (pos += negative ? 1 : 0; pos < t.size; ++pos) {
        const int d = base == 16 ? HexDigit(t[pos]) : IsDigit(t[pos]) ? static_cast<int>(t[pos] - '0') : -1;
        if (d < 0) {
            break;
        }
        // The test is turned round so that it cannot overflow itself. For 18446744073709551616 the
        // value before the last digit is 1844674407370955161, above (UINT64_MAX - 6) / 10 =
        // 1844674407370955160, so it is refused; a last digit of 5 still passes.
        if (value > (UINT64_MAX - static_cast<u64>(d)) / base) {
            return false;
        }
        value = value * base + static_cast<u64>(d);
    }
    // A minus sign is acceptable for zero alone: "-0" fits, "-1" does not.
    return !negative || value == 0;
}
i64 ToI64(const String& text, u32 base) { return ParseSigned(text, base); }
i64 ToI64(const WideString& text, u32 base) { return ParseSigned(text, base); }
// A negative text wraps here as well: ToU8 of "-1" gives 255.
u8 ToU8(const String& text, u32 base) { return static_cast<u8>(ParseUnsigned(text, base)); }
u16 ToU16(const String& text, u32 base) { return static_cast<u16>(ParseUnsigned(text, base)); }
u32 ToU32(const String& text, u32 base) { return static_cast<u32>(ParseUnsigned(text, base)); }
u32 ToU32(const WideString& text, u32 base) { return static_cast<u32>(ParseUnsigned(text, base)); }
u64 ToU64(const String& text, u32 base) { return ParseUnsigned(text, base); }
u64 ToU64(const WideString& text, u32 base) { return ParseUnsigned(text, base); }
f32 ToF32(const String& text) { return static_cast<f32>(ParseFloat(text)); }
f32 ToF32(const WideString& text) { return static_cast<f32>(ParseFloat(text)); }
f64 ToF64(const String& text) { return ParseFloat(text); }

// True for "true" and "yes" in any case, with spaces removed wherever they stand, and for any
// number that is not 0. Other words have no digits to parse and give false.
bool ToBool(const String& text)
{
    std::string lower;
    for (u32 i = 0; i < text.Length(); ++i) {
        char c = text[i];
        if (c != ' ') {
            lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    if (lower == "true" || lower == "yes") {
        return true;
    }
    return ParseSigned(text, 10) != 0;
}

String ToStringSigned(i64 value)
{
    // The longest results, such as -9223372036854775808, have 20 characters, so to_chars cannot
    // run out of room.
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, static_cast<u32>(r.ptr - buf));
}

String ToStringUnsigned(u64 value)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, static_cast<u32>(r.ptr - buf));
}

// Writes the shortest text that reads back as the same double, so 0.1 gives "0.1".
String ToString(f64 value)
{
    // Handled apart so that a NaN with its sign bit set shows no minus sign.
    if (std::isnan(value)) {
        return String("nan");
    }
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return String(buf, static_cast<u32>(r.ptr - buf));
}

String ToString(f64 value, u32 fractionDigits)
{
    if (!std::isfinite(value)) {
        return ToString(value);
    }
    if (fractionDigits > 60) {
        fractionDigits = 60;
    }
    // The largest double has 309 digits before the point; with sign, point and the 60 allowed
    // decimals that makes 371 characters.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, static_cast<int>(fractionDigits));
    if (r.ec != std::errc()) {
        return ToString(value);
    }
    return String(buf, static_cast<u32>(r.ptr - buf));
}

WideString ToWideString(i64 value)
{
    String s = ToStringSigned(value);
    return Widen(std::string(s.CStr(), s.Length()));
}

String ToHex(u64 value, u32 minDigits)
{
    return String(HexText(value, minDigits));
}

WideString ToWideHex(u64 value, u32 minDigits)
{
    return Widen(HexText(value, minDigits));
}

// Two upper-case digits per byte, high nibble first. Null data gives an empty text.
String BytesToHex(const u8* data, std::size_t size)
{
    String out;
    for (std::size_t i = 0; data && i < size; ++i) {
        out.Append(1, kHexDigits[data[i] >> 4]);
        out.Append(1, kHexDigits[data[i] & 0x0F]);
    }
    return out;
}

WideString BytesToWideHex(const u8* data, std::size_t size)
{
    String s = BytesToHex(data, size);
    return Widen(std::string(s.CStr(), s.Length()));
}

// Always delivers a byte for each started pair. A bad digit counts as 0 and raises the error flag,
// so "1G" gives 0x10. The missing last digit of an odd text counts as F without an error: "A"
// gives 0xAF. error may be null.
std::vector<u8> HexToBytes(const String& hex, bool* error)
{
    std::vector<u8> out;
    bool bad = false;
    for (u32 i = 0; i < hex.Length(); i += 2) {
        int hi = HexDigit(static_cast<unsigned char>(hex[i]));
        int lo = i + 1 < hex.Length() ? HexDigit(static_cast<unsigned char>(hex[i + 1])) : 0x0F;
        if (hi < 0) {
            bad = true;
            hi = 0;
        }
        if (lo < 0) {
            bad = true;
            lo = 0;
        }
        out.push_back(static_cast<u8>(hi << 4 | lo));
    }
    if (error) {
        *error = bad;
    }
    return out;
}

// Reads two decimal digits per byte, high nibble first. A first nibble of D marks a negative
// number, and other nibbles above 9 are skipped: D1 23 gives -123 and 12 3F gives 123.
i64 BCDToInt(const u8* data, std::size_t size)
{
    if (!data || size == 0) {
        return 0;
    }
    bool negative = (data[0] >> 4) == 0xD;
    u64 value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        for (int shift = 4; shift >= 0; shift -= 4) {
            if (i == 0 && shift == 4 && negative) {
                continue;
            }
            unsigned nibble = (data[i] >> shift) & 0x0F;
            if (nibble <= 9) {
                value = value * 10 + nibble;
            }
        }
    }
    return static_cast<i64>(negative ? ~value + 1 : value);
}

// Decodes byte by byte, collecting six bits from each continuation byte until need reaches 0.
// Malformed input does not stop it; overlong, cut-short and stray sequences leave a replacement
// character. Use UTF8ToWideExact where damage has to be noticed.
WideString UTF8ToWide(const String& text)
{
    WideString out;
    u32 cp = 0;
    u32 need = 0;     // continuation bytes still expected
    u32 minimum = 0;  // smallest code point of the sequence length (overlong check)
    for (u32 i = 0; i < text.Length(); ++i) {
        u32 b = static_cast<unsigned char>(text[i]);
        bool continuation = b >= 0x80 && b <= 0xBF;
        if (need > 0) {
            if (continuation) {
                cp = cp << 6 | (b & 0x3F);
                if (--need == 0) {
                    // C0 80 decodes to 0, below the minimum 0x80 of a two-byte sequence, so it
                    // becomes a replacement character and not a hidden zero.
                    if (cp < minimum) {
                        out += kReplacement;
                    } else {
                        AppendUTF16(out, cp);
                    }
                }
                continue;
            }
            out += kReplacement; // sequence cut short
            // The current byte is not part of the broken sequence and is examined afresh below: E2
            // 41 gives a replacement character and then "A".
            need = 0;
        }
        if (b <= 0x7F) {
            out += static_cast<char16_t>(b);
        } else if (continuation) {
            out += kReplacement; // no lead byte
        } else if (b <= 0xDF) {
            cp = b & 0x1F;
            need = 1;
            minimum = 0x80;
        } else if (b <= 0xEF) {
            cp = b & 0x0F;
            need = 2;
            minimum = 0x800;
        } else {
            cp = b & 0x07;
            need = 3;
            minimum = 0x10000;
        }
    }
    // The text ended in the middle of a sequence.
    if (need > 0) {
        out += kReplacement;
    }
    return out;
}

// Strict counterpart of UTF8ToWide: the first malformed sequence gives false. Empty text is valid.
bool IsUTF8(const String& text)
{
    const u32 n = text.Length();
    for (u32 i = 0; i < n;) {
        const u32 b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
        u32 extra = 0;
        u32 low = 0x80;
        u32 high = 0xBF;
        // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
        // Stray continuation bytes and leads above F4 fall through to the refusal as well.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            low = b == 0xE0 ? 0xA0 : 0x80;
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The sequence needs extra + 1 bytes from i. Subtracting keeps the test free of overflow,
        // and it has to come before the reads of the following bytes.
        if (n - i <= extra) {
            return false;
        }
        const u32 second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (u32 k = 2; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

bool UTF8ToWideExact(const String& text, WideString& out)
{
    out.clear();
    // Checked beforehand, because UTF8ToWide would cover errors with replacement characters. On
    // failure out is left empty.
    if (!IsUTF8(text)) {
        return false;
    }
    out = UTF8ToWide(text);
    return true;
}

// Joins surrogate pairs into one code point. A low surrogate without a high one becomes U+FFFD,
// while an unpaired high one disappears, also at the end of the text. Null units give an empty
// text.
String WideToUTF8(const char16_t* units, std::size_t count)
{
    String out;
    u32 high = 0; // pending high surrogate's part, 0 when none
    for (std::size_t i = 0; units && i < count; ++i) {
        u32 u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            // Adding 0x10000 here makes the pending value nonzero even for 0xD800, so 0 can mean
            // none. 0xD83D gives 0x1F400, and combining it with 0xDE00 gives 0x1F600.
            high = ((u - 0xD800) << 10) + 0x10000; // an earlier unpaired one is dropped
            continue;
        }
        u32 cp;
        if (u >= 0xDC00 && u <= 0xDFFF) {
            cp = high ? (high | (u - 0xDC00)) : 0xFFFD;
        } else {
            cp = u;
        }
        high = 0;
        AppendUTF8(out, cp);
    }
    return out;
}

String WideToUTF8(const WideString& text)
{
    return WideToUTF8(text.data(), text.size());
}

// Latin-1 byte values are the code points themselves, so E9 becomes C3 A9.
String Latin1ToUTF8(const String& text)
{
    String out;
    for (u32 i = 0; i < text.Length(); ++i) {
        AppendUTF8(out, static_cast<unsigned char>(text[i]));
    }
    return out;
}

WideString Latin1ToWide(const String& text)
{
    return UTF8ToWide(Latin1ToUTF8(text));
}

// Characters above U+00FF become "?", and so do the replacement characters that stand for
// malformed input.
String UTF8ToLatin1(const String& text)
{
    WideString wide = UTF8ToWide(text);
    String out;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char16_t u = wide[i];
        // Steps over the second half of the pair so that the character yields one "?" and not two.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < wide.size()) {
            ++i; // one character outside Latin-1
        }
        out.Append(1, u <= 0xFF ? static_cast<char>(u) : '?');
    }
    return out;
}

// Returns how many bytes to skip at the start of a UTF-8 text: 3 for the mark EF BB BF, otherwise
// 0.
u32 ByteOrderMarkLength(const void* text, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*>(text);
    return bytes && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
}

String Cp1252ToUTF8(const String& text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (!text.Length()) {
        return String();
    }
    // Each byte of this code page gives one UTF-16 unit, so the source length is room enough.
    WideString wide(text.Length(), u'\0');
    const int n = MultiByteToWideChar(1252, 0, text.CStr(), static_cast<int>(text.Length()),
                                      reinterpret_cast<LPWSTR>(wide.data()), static_cast<int>(wide.size()));
    wide.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return WideToUTF8(wide);
}

// out must not be the same object as text, since it is cleared before text is read. It stays empty
// when the result is false.
bool UTF8ToCp1252(const String& text, String& out)
{
    out.Clear();
    WideString wide;
    if (!UTF8ToWideExact(text, wide)) {
        return false;
    }
    if (wide.empty()) {
        return true;
    }
    std::string bytes(wide.size(), '\0');
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(1252, 0, reinterpret_cast<LPCWSTR>(wide.data()), static_cast<int>(wide.size()),
                                      bytes.data(), static_cast<int>(bytes.size()), nullptr, &usedDefault);
    // The code page has one byte per character, so a different count means failure. usedDefault
    // reports that some character had to be replaced, which is refused too.
    if (n != static_cast<int>(wide.size()) || usedDefault) {
        return false;
    }
    out = String(bytes.data(), static_cast<u32>(bytes.size()));
    return true;
}

// Falls back to the unchanged UTF-8 text when the conversion is refused, so there is something to
// show either way.
String UTF8ToCp1252Shown(const String& text)
{
    String shown;
    return UTF8ToCp1252(text, shown) ? shown : text;
}

WideString ToWide(const String& text)
{
    return UTF8ToWide(text);
}

// A null pointer is taken as empty text.
WideString ToWide(const char* text)
{
    return UTF8ToWide(String(text ? text : ""));
}

WideString ToWide(const WideString& text)
{
    return text;
}

} // namespace Convert
} // namespace Kelb
