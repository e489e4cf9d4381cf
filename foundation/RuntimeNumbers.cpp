/*
 * Reads numbers from the start of a text: both functions skip white space, take the sign
 * themselves and stop at the first character that does not fit. Null or a text without a number
 * gives 0.
 */
#include "foundation/RuntimeNumbers.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace Kelb {

namespace {

const char* SkipSpace(const char* p)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) {
        ++p;
    }
    return p;
}

} // namespace

i32 RuntimeAtoi(const char* text)
{
    if (!text) {
        return 0;
    }
    const char* p = SkipSpace(text);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    // Wraps like the 32-bit runtime instead of overflowing.
    u32 value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10u + static_cast<u32>(*p - '0');
        ++p;
    }
    // Negating as unsigned lets -2147483648 come out exactly, where a signed negation would
    // overflow.
    return static_cast<i32>(negative ? 0u - value : value);
}

f64 RuntimeAtof(const char* text)
{
    if (!text) {
        return 0.0;
    }
    const char* p = SkipSpace(text);
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    f64 value = 0.0;
    const char* end = p + std::strlen(p);
    std::from_chars_result r = std::from_chars(p, end, value, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument) {
        return 0.0;
    }
    // Out of range: from_chars leaves the value alone; the runtime gives the limit.
    if (r.ec == std::errc::result_out_of_range) {
        // The error does not tell too large from too small, so the sign of the exponent decides:
        // 1e-400 gives 0, 1e400 gives HUGE_VAL.
        bool tiny = false;
        for (const char* q = p; q < r.ptr; ++q) {
            if (*q == 'e' || *q == 'E') {
                tiny = q + 1 < r.ptr && q[1] == '-';
                break;
            }
        }
        value = tiny ? 0.0 : HUGE_VAL;
    }
    return negative ? -value : value;
}

} // namespace Kelb
