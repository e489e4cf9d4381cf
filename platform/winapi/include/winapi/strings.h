// Code-page conversions between multi-byte text and UTF-16.
// Code pages: CP_UTF8 and 1252 (Western European); CP_ACP and CP_OEMCP stand for 1252 here.
#pragma once
#include "winapi/types.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x00000400;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;

// Returns the number of UTF-16 units written (or needed, when cchWideChar is 0);
// 0 on failure with the last error set. A length of -1 means "up to and with the NUL".
// Malformed UTF-8 becomes U+FFFD, or fails with MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength);

// Returns the number of bytes written (or needed, when multiByteLength is 0);
// 0 on failure with the last error set. For 1252 a character outside the code page
// becomes the default character ("?" when none is given) and sets *usedDefaultChar;
// for CP_UTF8 both must be null. An unpaired surrogate becomes U+FFFD, or fails
// with WC_ERR_INVALID_CHARS.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                        LPSTR multiByte, int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar);
