// Text conversions used inside the layer: UTF-8, UTF-16 and code page 1252.
#pragma once
#include "winapi/types.h"

#include <string>

namespace winapi::detail {

std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const char16_t* text, std::size_t length);
std::string Utf16ToUtf8(const char16_t* text); // up to the NUL; null gives ""
// The exact conversions, for names of files: false (out empty) when the text has no exact form
// in the other encoding (a UTF-16 unit without its pair; bytes that are not well-formed UTF-8:
// overlong, a surrogate, past U+10FFFF, cut short).
bool Utf16ToUtf8Exact(const char16_t* text, std::string& out); // up to the NUL
bool Utf8ToUtf16Exact(const std::string& text, std::u16string& out);
bool IsUtf8(const std::string& text);
// The character of a code page 1252 byte; the five bytes the code page leaves free stand
// for the C1 controls of their value.
char32_t FromCp1252(unsigned char byte);
// The code page 1252 byte of a character, or -1 when the code page lacks it.
int ToCp1252(char32_t c);
std::string Cp1252ToUtf8(const std::string& text);
// Characters outside code page 1252 become '?'.
std::string Utf8ToCp1252(const std::string& text);
// Code points of UTF-8 text; invalid bytes give U+FFFD.
std::u32string Utf8Decode(const std::string& text);
bool EqualsNoCase(const std::string& a, const std::string& b);
// One argument of a command line, written so that the Windows split gives it back
// exactly: quoted when it is empty or holds blanks or quotes.
std::string QuoteArgument(const std::string& arg);

} // namespace winapi::detail
