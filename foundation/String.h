// Kelb::String: the engine's byte string with an explicit length, always NUL-terminated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

// Fixed-width number types of the engine.
using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i8 = std::int8_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;
using f32 = float;
using f64 = double;

namespace Kelb {

class String {
public:
    // Absent position (returned by the searches).
    static constexpr u32 npos = 0xFFFFFFFFu;

    String();
    String(const char* text);
    String(const char* bytes, u32 count);
    String(char c);
    String(const std::string& text);
    String(const String& other);
    String(String&& other) noexcept;
    ~String();

    String& operator=(const String& other);
    String& operator=(const char* text);
    String& operator=(String&& other) noexcept;

    String operator+(const String& other) const;
    String operator+(char c) const;
    String& operator+=(const String& other);
    String& operator+=(const char* text);
    String& Append(const char* bytes, u32 count);
    String& Append(u32 count, char c);

    u32 Length() const { return m_length; }
    // Never null; a moved-from string reads as "".
    const char* CStr() const { return m_data ? m_data : ""; }

    // Out of range: a byte of this string's own that reads NUL on every call.
    char& operator[](u32 index);
    char operator[](u32 index) const;

    u32 Find(char c) const;
    u32 Find(char c, u32 start) const;
    u32 Find(const String& other, u32 start) const;
    i32 Compare(u32 pos, u32 count, const String& other) const;

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const { return !(*this == other); }
    bool operator<(const String& other) const;

    String Mid(u32 pos) const;
    String Mid(u32 pos, u32 count) const;
    void Erase(u32 pos, u32 count);
    void Resize(u32 newLength);
    void Clear();

private:
    void Assign(const char* bytes, u32 count);
    // Makes room for count more bytes (plus NUL); keeps the text.
    bool Grow(u32 count);

    char* m_data;
    u32 m_reserved;
    u32 m_length;
    u32 m_capacity; // bytes usable for text; the buffer holds m_capacity + 1
    char m_outOfRange;
};

String operator+(char c, const String& s);
String operator+(const char* text, const String& s);

std::ostream& operator<<(std::ostream& os, const String& s);

} // namespace Kelb

template <>
struct std::hash<Kelb::String> {
    std::size_t operator()(const Kelb::String& s) const noexcept
    {
        return std::hash<std::string_view>()(std::string_view(s.CStr(), s.Length()));
    }
};
