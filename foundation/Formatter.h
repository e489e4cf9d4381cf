// Kelb::Formatter: fills numbered placeholders ("Tile.%1%", "%01:4%", "%1:0:2%", "%1x:4%")
// with the arguments appended by operator%.
//
//   Kelb::String name;
//   (Kelb::Formatter("Tile.%1%") % 7).Result(name);      // "Tile.7"
//   Kelb::String line = (Kelb::Formatter("%2%-%1%") % "a" % "b").Result();  // "b-a"
//
// A placeholder is %[fill]number[:width[:precision]]%, with "x" anywhere for hexadecimal
// and "-" before the width for cutting to the last characters; "%%" writes "%".
#pragma once
#include "foundation/String.h"

#include <concepts>
#include <string>
#include <utility>
#include <vector>

namespace Kelb {

class Formatter {
public:
    struct Argument {
        String text;    // kind 0
        f64 value = 0;  // kind 1
        u32 kind = 0;   // 0 text, 1 real number
    };

    explicit Formatter(const String& format);
    explicit Formatter(const char* format) : Formatter(String(format ? format : "")) {}
    // Copies take the format only; the arguments stay behind.
    Formatter(const Formatter& other);
    Formatter& operator=(const Formatter& other);
    // Moves keep the arguments, so a chain may be stored.
    Formatter(Formatter&& other) noexcept = default;
    Formatter& operator=(Formatter&& other) noexcept = default;
    ~Formatter();

    // Each form appends one argument; on a temporary the chain moves along.
    Formatter& operator%(const String& text) & { AddText(text); return *this; }
    Formatter&& operator%(const String& text) && { AddText(text); return std::move(*this); }
    Formatter& operator%(const char* text) & { AddText(String(text ? text : "")); return *this; }
    Formatter&& operator%(const char* text) && { AddText(String(text ? text : "")); return std::move(*this); }
    Formatter& operator%(const std::string& text) & { AddText(String(text)); return *this; }
    Formatter&& operator%(const std::string& text) && { AddText(String(text)); return std::move(*this); }
    Formatter& operator%(f64 value) & { AddReal(value); return *this; }
    Formatter&& operator%(f64 value) && { AddReal(value); return std::move(*this); }
    // Integers as decimal text ("-" for negatives); bool as "1" or "0".
    template <std::integral T>
    Formatter& operator%(T value) &
    {
        AddInteger(value);
        return *this;
    }
    template <std::integral T>
    Formatter&& operator%(T value) &&
    {
        AddInteger(value);
        return std::move(*this);
    }

    // The formatted text, written into out.
    String& Result(String& out) const;
    String Result() const;
    // The formatting engine: out is replaced by the formatted text.
    void Format(String& out) const;

    const String& FormatText() const { return m_format; }
    const std::vector<Argument>& Arguments() const { return m_arguments; }

private:
    template <std::integral T>
    void AddInteger(T value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            AddText(String(value ? "1" : "0"));
        } else if constexpr (std::is_signed_v<T>) {
            AddSigned(static_cast<i64>(value));
        } else {
            AddUnsigned(static_cast<u64>(value));
        }
    }
    void AddText(const String& text);
    void AddSigned(i64 value);
    void AddUnsigned(u64 value);
    void AddReal(f64 value);
    void Replace(const String& spec, String& out) const;

    String m_format;
    std::vector<Argument> m_arguments;
};

} // namespace Kelb
