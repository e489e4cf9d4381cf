// Conversions between numbers and text, and between UTF-8 and UTF-16 text.
// Parsing and printing never depend on the process locale.
#pragma once
#include "foundation/String.h"

#include <concepts>
#include <cstddef>
#include <string>
#include <vector>

namespace Kelb {

// UTF-16 text for the wide Windows functions.
using WideString = std::u16string;

namespace Convert {

// Integer parsers: decimal, or hexadecimal after "0x" or "#" or with base 16.
// A parse stops at the first character that does not belong to the number.
i64 ParseSigned(const String& text, u32 base = 10);
i64 ParseSigned(const WideString& text, u32 base = 10);
u64 ParseUnsigned(const String& text, u32 base = 10);
u64 ParseUnsigned(const WideString& text, u32 base = 10);
// Real parser: blanks are passed over, every "-" flips the sign.
f64 ParseFloat(const String& text);
f64 ParseFloat(const WideString& text);

i8 ToI8(const String& text, u32 base = 10);
i16 ToI16(const String& text, u32 base = 10);
i32 ToI32(const String& text, u32 base = 10);
i32 ToI32(const WideString& text, u32 base = 10);
// The number ToI32 reads, held to the i32 range: a number beyond it reads as the nearest
// end instead of its low 32 bits (hexadecimal digits too are a magnitude here).
i32 ToI32Clamped(const String& text, u32 base = 10);
i64 ToI64(const String& text, u32 base = 10);
i64 ToI64(const WideString& text, u32 base = 10);
u8 ToU8(const String& text, u32 base = 10);
u16 ToU16(const String& text, u32 base = 10);
u32 ToU32(const String& text, u32 base = 10);
u32 ToU32(const WideString& text, u32 base = 10);
u64 ToU64(const String& text, u32 base = 10);
u64 ToU64(const WideString& text, u32 base = 10);
// Whether the number ToU64 reads is the text's own: neither negative nor beyond 64 bits
// (where ToU64 gives another number).
bool FitsU64(const String& text, u32 base = 10);
f32 ToF32(const String& text);
f32 ToF32(const WideString& text);
f64 ToF64(const String& text);
// "true", "yes" (any case) or a number other than 0.
bool ToBool(const String& text);

// Decimal text: "-" in front of a negative value.
String ToStringSigned(i64 value);
String ToStringUnsigned(u64 value);
template <std::integral T>
String ToString(T value)
{
    if constexpr (std::is_signed_v<T>) {
        return ToStringSigned(static_cast<i64>(value));
    } else {
        return ToStringUnsigned(static_cast<u64>(value));
    }
}
// Shortest text that reads back as the same value ("1.5", "-0.25", "1e+300", "inf", "nan").
String ToString(f64 value);
// Fixed-point text with the given number of fraction digits, rounded.
String ToString(f64 value, u32 fractionDigits);
WideString ToWideString(i64 value);

// Upper-case hexadecimal: two digits per byte; at least minDigits digits
// (zeros in front), or without leading zeros when minDigits is 0.
String ToHex(u64 value, u32 minDigits = 0);
WideString ToWideHex(u64 value, u32 minDigits = 0);

// Two upper-case hexadecimal digits per byte.
String BytesToHex(const u8* data, std::size_t size);
WideString BytesToWideHex(const u8* data, std::size_t size);
// Pairs of hexadecimal digits to bytes; an odd last digit gets the low nibble F.
// A character that is no hexadecimal digit sets *error (when given) and counts as 0.
std::vector<u8> HexToBytes(const String& hex, bool* error = nullptr);
// Packed decimal, two digits per byte; a first nibble 0xD marks a negative value.
// Other nibbles above 9 are passed over.
i64 BCDToInt(const u8* data, std::size_t size);

// UTF-8 to UTF-16. Malformed or overlong sequences give U+FFFD; surrogate code
// points and code points above U+10FFFF give nothing.
WideString UTF8ToWide(const String& text);
// True when the text is well-formed UTF-8 (no overlong form, surrogate, code point above
// U+10FFFF, stray or missing continuation byte): UTF8ToWide gives it back exactly.
bool IsUTF8(const String& text);
// The exact UTF-16 form: false (out empty) when the text is not well-formed UTF-8, which
// UTF8ToWide would give as another text.
bool UTF8ToWideExact(const String& text, WideString& out);
// UTF-16 to UTF-8. A high surrogate without its low one is dropped; a low
// surrogate without a high one gives U+FFFD.
String WideToUTF8(const WideString& text);
String WideToUTF8(const char16_t* units, std::size_t count);

// ISO-8859-1 bytes to UTF-8 and back (characters above U+00FF become "?").
String Latin1ToUTF8(const String& text);
WideString Latin1ToWide(const String& text);
String UTF8ToLatin1(const String& text);

// The length of a UTF-8 byte-order mark at the start of text (some editors write one, and a
// reader takes it as nothing): 3, else 0.
u32 ByteOrderMarkLength(const void* text, std::size_t size);

// Code page 1252 bytes (the text the input back end types and the GUI shows) to UTF-8.
String Cp1252ToUTF8(const String& text);
// The code page 1252 form of UTF-8 text: false (out empty) when the text is not well-formed
// UTF-8 or holds a character that the code page lacks.
bool UTF8ToCp1252(const String& text, String& out);
// UTF-8 text as the GUI and the fonts show it: its code page 1252 form, or, when it has none
// (not UTF-8, or with a character the code page lacks), its bytes as they are.
String UTF8ToCp1252Shown(const String& text);

// Narrow text is UTF-8 on this platform.
WideString ToWide(const String& text);
WideString ToWide(const char* text);
WideString ToWide(const WideString& text);
inline String ToNarrow(const String& text) { return text; }
inline String ToNarrow(const WideString& text) { return WideToUTF8(text); }
inline String ToUTF8(const String& text) { return text; }
inline String ToUTF8(const WideString& text) { return WideToUTF8(text); }
inline String ToUTF8(const char* text) { return String(text ? text : ""); }
inline String FromNarrow(const String& text) { return text; }

} // namespace Convert
} // namespace Kelb
