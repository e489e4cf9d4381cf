/*
 * Expands a format text in one pass over its characters, using arguments collected beforehand. The
 * text between two percent signs is gathered as a specification, ParseSpec splits it into numbers
 * and flags, and Replace finds the argument by its one-based number. Integers become decimal text
 * as soon as they are added and share the text route, while reals keep their value until RealText
 * knows the precision. Formatting leaves the formatter unchanged, so it can be repeated with the
 * same arguments.
 */
#include "foundation/Formatter.h"

#include "foundation/Convert.h"

#include <charconv>
#include <cmath>

namespace Kelb {

namespace {

// Numbers in a specification saturate here, which bounds the padding and the fraction digits.
constexpr i64 kSpecLimit = 1 << 20;

struct Spec {
    i64 argument = 0;
    i64 width = 0;
    i64 precision = 0;
    char fill = 0; // 0: none
    bool hex = false;
};

// Colons separate argument, width and precision; fields after the third are dropped. A first
// character that is not a digit, "-", ":" or "x" becomes the fill, and such a character further on
// is ignored. For example "*2:6" gives fill "*", argument 2, width 6.
Spec ParseSpec(const String& s)
{
    Spec spec;
    i64 v = 0;
    bool minus = false;
    u32 field = 0;
    auto store = [&](i64 value) {
        if (field == 0) {
            spec.argument = value;
        } else if (field == 1) {
            spec.width = value;
        } else if (field == 2) {
            spec.precision = value;
        }
    };
    for (u32 i = 0; i < s.Length(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9') {
            // Only a zero in first place is the fill; later zeros are digits. "01:4" gives fill
            // "0", argument 1, width 4, and "10" is argument 10.
            if (c == '0' && i == 0) {
                spec.fill = '0';
            } else {
                v = v * 10 + (c - '0');
                if (v > kSpecLimit) {
                    v = kSpecLimit;
                }
            }
        } else if (c == '-') {
            minus = true;
        } else if (c == ':') {
            store(minus ? -v : v);
            ++field;
            v = 0;
            minus = false;
        } else if (c == 'x') {
            spec.hex = true;
        } else if (i == 0) {
            spec.fill = c;
        }
    }
    // The last field has no colon after it, so it is stored here.
    store(minus ? -v : v);
    return spec;
}

// Pads to the width: the fill in front (a zero fill goes after a leading "-"), or blanks at the end.
void Pad(String& text, u32 width, char fill)
{
    // Returning here also keeps the unsigned subtraction below from wrapping.
    if (text.Length() >= width) {
        return;
    }
    u32 missing = width - text.Length();
    if (!fill) {
        text.Append(missing, ' ');
        return;
    }
    String padding;
    padding.Append(missing, fill);
    // The sign stays in front of the zeros: "-7" at width 4 becomes "-007", not "00-7".
    if (fill == '0' && text.Length() > 0 && text[0] == '-') {
        text = String('-') + padding + text.Mid(1);
    } else {
        text = padding + text;
    }
}

// Keeps the last width characters.
void Cut(String& text, u32 width)
{
    if (text.Length() > width) {
        text = text.Mid(text.Length() - width);
    }
}

// Decimal digits of the whole part of a finite, non-negative value (exact, any size).
String WholeDigits(f64 magnitude)
{
    // The largest finite f64 has 309 digits before the point, so the buffer has room for each one.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, std::trunc(magnitude), std::chars_format::fixed, 0);
    if (r.ec != std::errc()) {
        return String("0");
    }
    return String(buf, static_cast<u32>(r.ptr - buf));
}

// The width covers only the whole part with its sign; the fraction is appended after padding and
// cutting.
String RealText(f64 value, i64 width, i64 precision, char fill)
{
    bool negative = value < 0;
    String text;
    if (std::isnan(value)) {
        text = "nan";
    } else if (std::isinf(value)) {
        text = negative ? "-inf" : "inf";
    } else {
        // A negative value with a nonzero whole part has its width lowered by one: -3.5 with width
        // 4, precision 2 and fill "0" is padded to 3 and gives "-03.50". For -0.5 the width stays
        // as given, and the text is "-0".
        if (std::trunc(value) < 0 && width != 0) {
            --width;
        }
        text = WholeDigits(std::fabs(value));
        if (negative) {
            text = String('-') + text;
        }
    }
    bool cut = width < 0;
    u32 w = static_cast<u32>(cut ? -width : width);
    if (w != 0) {
        Pad(text, w, fill);
        if (cut) {
            Cut(text, w);
        }
    }
    if (precision > 0 && std::isfinite(value)) {
        text.Append(1, '.');
        f64 rest = std::fabs(value);
        for (i64 i = 0; i < precision; ++i) {
            // The whole part is never removed from rest, fmod drops it: 2.75 runs through 27.5 and
            // 275, giving digits 7 and 5.
            rest *= 10;
            // Digits are not rounded; once the value has run out of range only zeros follow.
            int digit = std::isfinite(rest) ? static_cast<int>(std::fmod(rest, 10.0)) : 0;
            text.Append(1, static_cast<char>('0' + digit));
        }
    }
    return text;
}

} // namespace

Formatter::Formatter(const String& format) : m_format(format) {}

Formatter::Formatter(const Formatter& other) : m_format(other.m_format) {}

Formatter& Formatter::operator=(const Formatter& other)
{
    if (this != &other) {
        m_format = other.m_format;
    }
    // This stands outside the check, so assigning a formatter to itself drops its arguments too.
    m_arguments.clear();
    return *this;
}

Formatter::~Formatter() = default;

void Formatter::AddText(const String& text)
{
    m_arguments.push_back(Argument{text, 0.0, 0});
}

void Formatter::AddSigned(i64 value)
{
    AddText(Convert::ToString(value));
}

void Formatter::AddUnsigned(u64 value)
{
    AddText(Convert::ToString(value));
}

void Formatter::AddReal(f64 value)
{
    m_arguments.push_back(Argument{String(), value, 1});
}

String& Formatter::Result(String& out) const
{
    Format(out);
    return out;
}

String Formatter::Result() const
{
    String out;
    Format(out);
    return out;
}

// A "%" opens a specification and the next one closes it; an empty one writes "%". With the
// argument 7, "a%1%b%%" gives "a7b%". A specification still open at the end of the format writes
// nothing.
void Formatter::Format(String& out) const
{
    String result;
    String spec;
    bool open = false;
    for (u32 i = 0; i < m_format.Length(); ++i) {
        char c = m_format[i];
        if (c == '%') {
            if (!open) {
                open = true;
                spec.Clear();
            } else if (spec.Length() == 0) {
                result.Append(1, '%');
                open = false;
            } else {
                Replace(spec, result);
                open = false;
            }
        } else if (open) {
            spec.Append(1, c);
        } else {
            result.Append(1, c);
        }
    }
    out = std::move(result);
}

void Formatter::Replace(const String& specText, String& out) const
{
    Spec spec = ParseSpec(specText);
    // A missing, zero, negative or too large argument number makes the placeholder vanish, and
    // keeps the index below within the vector.
    if (spec.argument <= 0 || static_cast<u64>(spec.argument) > m_arguments.size()) {
        return;
    }
    const Argument& arg = m_arguments[static_cast<std::size_t>(spec.argument - 1)];
    // For a real number the hexadecimal flag has no effect.
    if (arg.kind == 1) {
        out += RealText(arg.value, spec.width, spec.precision, spec.fill);
        return;
    }
    String text = arg.text;
    bool cut = spec.width < 0;
    u32 width = static_cast<u32>(cut ? -spec.width : spec.width);
    if (spec.hex) {
        // The number is parsed back from its decimal text, so the text "255" and the integer 255
        // give the same result.
        text = Convert::ToHex(Convert::ParseUnsigned(text, 10), width);
    }
    if (width != 0) {
        Pad(text, width, spec.fill);
        // Padding comes first, so a cut field has exactly the asked width: at -3, "12345" gives
        // "345" and "7" gives "7" with two blanks.
        if (cut) {
            Cut(text, width);
        }
    }
    out += text;
}

} // namespace Kelb
