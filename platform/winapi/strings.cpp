/*
 * Converts text between UTF-16 and either UTF-8 or code page 1252, following the Win32 conventions
 * for lengths, size queries and last-error codes. Both public functions check their arguments,
 * settle the input length, build the whole converted text in a local string and pass it to
 * Deliver, which returns a size, fails or copies. The caller's text buffer is therefore untouched
 * on failure. On the UTF-8 path, malformed input becomes U+FFFD unless the caller asks for strict
 * handling.
 */
#include "winapi/strings.h"

#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/handles.h"

#include <cstring>
#include <string>

namespace {

constexpr DWORD kErrorNoUnicodeTranslation = 1113;
constexpr char16_t kReplacement = 0xFFFD;

// The default ANSI and OEM pages share the 1252 table, so passing either constant converts exactly
// as 1252 does.
bool Is1252(UINT codePage)
{
    return codePage == 1252 || codePage == CP_ACP || codePage == CP_OEMCP;
}

// Expects a valid code point, which DecodeUTF8's range checks ensure. U+1F600 gives 0xD800 +
// (0xF600 >> 10) = 0xD83D, then 0xDC00 + 0x200 = 0xDE00; the low half needs no subtraction because
// 0x10000 has its bottom ten bits clear.
void AppendUnit(std::u16string& out, unsigned cp)
{
    if (cp > 0xFFFF) {
        out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Strict UTF-8 decoding; false at the first malformed sequence when strict.
bool DecodeUTF8(const unsigned char* s, std::size_t n, bool strict, std::u16string& out)
{
    std::size_t i = 0;
    while (i < n) {
        unsigned b = s[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        std::size_t extra = 0;
        unsigned cp = 0;
        // C0 and C1 could only begin overlong forms, so they match no branch. Like stray
        // continuation bytes and F5 to FF, they leave extra at 0, fail below and are consumed one
        // byte at a time.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1, cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2, cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3, cp = b & 0x07;
        }
        // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF,
        // so a bad sequence is replaced only as far as it went (one U+FFFD per maximal part).
        unsigned low = 0x80;
        unsigned high = 0xBF;
        if (b == 0xE0) {
            low = 0xA0;
        } else if (b == 0xED) {
            high = 0x9F;
        } else if (b == 0xF0) {
            low = 0x90;
        } else if (b == 0xF4) {
            high = 0x8F;
        }
        std::size_t used = 1;
        bool ok = extra > 0;
        for (std::size_t k = 0; ok && k < extra; ++k) {
            // Past the end a 0 stands in, which fails either range test, so a sequence cut short
            // counts as malformed and nothing beyond n is read.
            unsigned c = i + used < n ? s[i + used] : 0;
            if (k == 0 ? (c < low || c > high) : (c & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = cp << 6 | (c & 0x3F);
            ++used;
        }
        if (!ok) {
            if (strict) {
                return false;
            }
            out += kReplacement;
        } else {
            AppendUnit(out, cp);
        }
        // The byte that failed is not counted in used and gets decoded afresh: E2 82 41 yields one
        // U+FFFD and then 'A'.
        i += used;
    }
    return true;
}

bool EncodeUTF8(const char16_t* w, std::size_t n, bool strict, std::string& out)
{
    for (std::size_t i = 0; i < n; ++i) {
        unsigned cp = w[i];
        // Testing i + 1 first keeps the look-ahead inside the input; a high surrogate in the last
        // unit falls to the next branch as unpaired.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (strict) {
                return false;
            }
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return true;
}

// Copies the result out, or reports the size needed when the buffer size is 0.
template <class Unit, class Text>
int Deliver(const Text& result, Unit* buffer, int bufferLength)
{
    if (result.size() > 0x7FFFFFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int count = static_cast<int>(result.size());
    if (bufferLength == 0) {
        return count;
    }
    // A buffer that is too small receives nothing, not even a prefix. Both callers reject empty
    // input and each conversion emits at least one unit, so a result of 0 can only mean failure.
    if (count > bufferLength) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added; one is present only if it was part of the converted input.
    std::memcpy(buffer, result.data(), result.size() * sizeof(Unit));
    return count;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteLength,
                        LPWSTR wide, int wideLength)
{
    if (!multiByte || multiByteLength == 0 || multiByteLength < -1 || wideLength < 0 || (wideLength > 0 && !wide)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (codePage != CP_UTF8 && !Is1252(codePage)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted in n, converted like any other character and included in
    // the result, so "abc" returns 4. An explicit length may span embedded zeros.
    std::size_t n = multiByteLength == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(multiByteLength);
    const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
    std::u16string result;
    result.reserve(n);
    if (codePage == CP_UTF8) {
        if (!DecodeUTF8(bytes, n, (flags & MB_ERR_INVALID_CHARS) != 0, result)) {
            SetLastError(kErrorNoUnicodeTranslation);
            return 0;
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            unsigned b = bytes[i];
            result += static_cast<char16_t>(winapi::detail::FromCp1252(static_cast<unsigned char>(b)));
        }
    }
    return Deliver(result, wide, wideLength);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength,
                        LPSTR multiByte, int multiByteLength, LPCSTR defaultChar, BOOL* usedDefaultChar)
{
    if (!wide || wideLength == 0 || wideLength < -1 || multiByteLength < 0 || (multiByteLength > 0 && !multiByte)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::size_t n = 0;
    if (wideLength == -1) {
        while (wide[n]) {
            ++n;
        }
        ++n;
    } else {
        n = static_cast<std::size_t>(wideLength);
    }
    std::string result;
    result.reserve(n);
    if (codePage == CP_UTF8) {
        if (defaultChar || usedDefaultChar) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        if (!EncodeUTF8(wide, n, (flags & WC_ERR_INVALID_CHARS) != 0, result)) {
            SetLastError(kErrorNoUnicodeTranslation);
            return 0;
        }
    } else if (Is1252(codePage)) {
        char fallback = defaultChar ? defaultChar[0] : '?';
        bool used = false;
        for (std::size_t i = 0; i < n; ++i) {
            int b = winapi::detail::ToCp1252(wide[i]);
            if (b < 0) {
                used = true;
                result += fallback;
                // Skipping the low half gives a surrogate pair one fallback character instead of
                // two.
                if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < n && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
                    ++i; // one character
                }
            } else {
                result += static_cast<char>(b);
            }
        }
        // Written before Deliver runs, so a size query or a short buffer still reports whether the
        // fallback was needed.
        if (usedDefaultChar) {
            *usedDefaultChar = used ? TRUE : FALSE;
        }
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return Deliver(result, multiByte, multiByteLength);
}
