/*
 * Implements a byte string that keeps its length apart from its heap buffer, which always has one
 * byte more than the capacity for a closing NUL. Text is replaced through Assign and lengthened
 * through Append, which has Grow make room first. Moving from a string leaves it with a null
 * buffer and zero length and capacity, so code that touches m_data checks for that or relies on
 * the length test. Bytes may include NULs: most operations go by the length, but the search for a
 * character and the less-than comparison stop at the first NUL.
 */
#include "foundation/String.h"

#include <cstring>
#include <ostream>

namespace Kelb {

namespace {

// One below the largest u32, so that a length plus its NUL still fits in 32 bits.
constexpr u32 kMaxLength = 0xFFFFFFFEu;

// The capacity does not count the NUL's byte. new[] throws when memory runs out, so Assign, Grow
// and Clear call this before they delete the old buffer and the string stays whole.
char* NewBuffer(u32 capacity)
{
    char* p = new char[static_cast<std::size_t>(capacity) + 1];
    p[0] = '\0';
    return p;
}

// Cuts an oversized length instead of letting the cast wrap: 4294967301 becomes 4294967294, not 5.
u32 ClampLength(std::size_t n)
{
    return n > kMaxLength ? kMaxLength : static_cast<u32>(n);
}

} // namespace

String::String() : m_data(NewBuffer(0)), m_reserved(0), m_length(0), m_capacity(0), m_outOfRange(0) {}

String::String(const char* text) : String(text, text ? ClampLength(std::strlen(text)) : 0) {}

String::String(const char* bytes, u32 count) : m_data(nullptr), m_reserved(0), m_length(0), m_capacity(0), m_outOfRange(0)
{
    // Null bytes or a count above the limit give an empty string, which still gets a buffer of its
    // own.
    if (!bytes || count > kMaxLength) {
        count = 0;
    }
    m_data = NewBuffer(count);
    m_capacity = count;
    if (count) {
        std::memcpy(m_data, bytes, count);
    }
    m_data[count] = '\0';
    m_length = count;
}

String::String(char c) : String(&c, 1) {}

// Goes by size, so NULs inside text are kept, whereas the const char* constructor ends at the
// first one.
String::String(const std::string& text) : String(text.data(), ClampLength(text.size())) {}

String::String(const String& other) : String(other.CStr(), other.m_length) {}

// Takes the buffer over without allocating, which is what lets it be noexcept.
String::String(String&& other) noexcept
    : m_data(other.m_data), m_reserved(0), m_length(other.m_length), m_capacity(other.m_capacity), m_outOfRange(0)
{
    other.m_data = nullptr;
    other.m_length = 0;
    other.m_capacity = 0;
}

String::~String()
{
    delete[] m_data;
}

// Replaces the text; the bytes may lie inside this string's own buffer.
void String::Assign(const char* bytes, u32 count)
{
    if (!bytes) {
        count = 0;
    }
    // A buffer that is large enough is reused and keeps its capacity. The null test covers a
    // moved-from string, where a count of 0 would otherwise pass and the closing NUL would be
    // written through null.
    if (m_data && count <= m_capacity) {
        if (count) {
            std::memmove(m_data, bytes, count);
        }
    } else {
        char* p = NewBuffer(count);
        if (count) {
            std::memcpy(p, bytes, count);
        }
        delete[] m_data;
        m_data = p;
        m_capacity = count;
    }
    m_data[count] = '\0';
    m_length = count;
}

bool String::Grow(u32 count)
{
    // Subtracting from the limit avoids a sum that could wrap. On false the string is unchanged.
    if (count > kMaxLength - m_length) {
        return false;
    }
    u32 needed = m_length + count;
    if (m_data && needed <= m_capacity) {
        return true;
    }
    // Geometric growth keeps byte-by-byte appends linear.
    u64 grown = static_cast<u64>(m_capacity) * 2;
    if (grown < 15) {
        grown = 15;
    }
    // Takes the larger of the doubled capacity and the need, within the limit. From 15, appending
    // one byte to a full buffer gives 30; appending 100 gives exactly 115, as 30 would not do.
    u32 capacity = grown > needed ? static_cast<u32>(grown > kMaxLength ? kMaxLength : grown) : needed;
    char* p = NewBuffer(capacity);
    if (m_data) {
        std::memcpy(p, m_data, m_length);
    }
    p[m_length] = '\0';
    delete[] m_data;
    m_data = p;
    m_capacity = capacity;
    return true;
}

String& String::operator=(const String& other)
{
    if (this != &other) {
        Assign(other.CStr(), other.m_length);
    }
    return *this;
}

String& String::operator=(const char* text)
{
    // Without this, strlen would shorten a string that holds a NUL. A pointer further into the
    // buffer is handled by the memmove in Assign.
    if (m_data && text == m_data) {
        return *this;
    }
    Assign(text, text ? ClampLength(std::strlen(text)) : 0);
    return *this;
}

String& String::operator=(String&& other) noexcept
{
    if (this != &other) {
        delete[] m_data;
        m_data = other.m_data;
        m_length = other.m_length;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_length = 0;
        other.m_capacity = 0;
    }
    return *this;
}

String String::operator+(const String& other) const
{
    String r(*this);
    r += other;
    return r;
}

String String::operator+(char c) const
{
    String r(*this);
    r.Append(1, c);
    return r;
}

String& String::operator+=(const String& other)
{
    return Append(other.CStr(), other.m_length);
}

String& String::operator+=(const char* text)
{
    if (text) {
        Append(text, ClampLength(std::strlen(text)));
    }
    return *this;
}

// Appends all of the bytes or, when the result would pass the limit, none, and the caller is not
// told.
String& String::Append(const char* bytes, u32 count)
{
    if (!bytes || count == 0) {
        return *this;
    }
    // The bytes may be this string's own: note their offset before the buffer moves.
    bool own = m_data && bytes >= m_data && bytes <= m_data + m_capacity;
    std::size_t offset = own ? static_cast<std::size_t>(bytes - m_data) : 0;
    if (!Grow(count)) {
        return *this;
    }
    // For "ab" += itself with capacity 2, the offset is 0, Grow moves the text to a buffer of 15,
    // and the two bytes are read from there to give "abab".
    const char* src = own ? m_data + offset : bytes;
    std::memmove(m_data + m_length, src, count);
    m_length += count;
    m_data[m_length] = '\0';
    return *this;
}

String& String::Append(u32 count, char c)
{
    if (count == 0 || !Grow(count)) {
        return *this;
    }
    std::memset(m_data + m_length, static_cast<unsigned char>(c), count);
    m_length += count;
    m_data[m_length] = '\0';
    return *this;
}

char& String::operator[](u32 index)
{
    if (m_data && index < m_length) {
        return m_data[index];
    }
    // Reset on each such access, so a value written earlier through the returned reference is not
    // read back. Such a write never reaches the text.
    m_outOfRange = '\0';
    return m_outOfRange;
}

char String::operator[](u32 index) const
{
    return (m_data && index < m_length) ? m_data[index] : '\0';
}

u32 String::Find(char c) const
{
    if (m_length == 0) {
        return npos;
    }
    return Find(c, 0);
}

u32 String::Find(char c, u32 start) const
{
    // A NUL is never found, and the loop below ends at the first one, so 'b' is not found in the
    // three bytes a, NUL, b.
    if (start >= m_length || c == '\0') {
        return npos;
    }
    for (u32 i = start; i < m_length && m_data[i] != '\0'; ++i) {
        if (m_data[i] == c) {
            return i;
        }
    }
    return npos;
}

u32 String::Find(const String& other, u32 start) const
{
    // The sum is made in 64 bits so that it cannot wrap, and passing this test keeps the
    // subtraction in the loop from going below zero. An empty other matches at start, provided
    // start lies before the end.
    if (start >= m_length || static_cast<u64>(start) + other.m_length > m_length) {
        return npos;
    }
    const char* o = other.CStr();
    for (u32 i = start; i <= m_length - other.m_length; ++i) {
        if (std::memcmp(m_data + i, o, other.m_length) == 0) {
            return i;
        }
    }
    return npos;
}

// Compares count bytes from pos with the whole of other. Returns -1, 0 or 1, or -2 when the range
// does not lie inside the string. On "abc", comparing (0, 2) with "abd" finds both bytes equal and
// gives -1, because 2 is less than 3.
i32 String::Compare(u32 pos, u32 count, const String& other) const
{
    if (pos >= m_length || static_cast<u64>(pos) + count > m_length) {
        return -2;
    }
    const char* o = other.CStr();
    u32 n = count < other.m_length ? count : other.m_length;
    for (u32 i = 0; i < n; ++i) {
        // Bytes are compared as signed here, so 0xE9 counts as -23 and sorts before 'a'; operator<
        // puts it after.
        auto a = static_cast<i8>(m_data[pos + i]);
        auto b = static_cast<i8>(o[i]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    if (count < other.m_length) {
        return -1;
    }
    return count > other.m_length ? 1 : 0;
}

bool String::operator==(const String& other) const
{
    return m_length == other.m_length && std::memcmp(CStr(), other.CStr(), m_length) == 0;
}

bool String::operator<(const String& other) const
{
    // strcmp compares as unsigned bytes and stops at the first NUL.
    return std::strcmp(CStr(), other.CStr()) < 0;
}

String String::Mid(u32 pos) const
{
    if (pos >= m_length) {
        return String();
    }
    return String(m_data + pos, m_length - pos);
}

String String::Mid(u32 pos, u32 count) const
{
    if (pos >= m_length) {
        return String();
    }
    // A count that runs past the end is cut to what is left: Mid(4, 10) of "abcdef" gives "ef".
    if (static_cast<u64>(pos) + count <= m_length) {
        return String(m_data + pos, count);
    }
    return String(m_data + pos, m_length - pos);
}

void String::Erase(u32 pos, u32 count)
{
    // Unlike Mid, a range that runs past the end is not cut: nothing is erased.
    if (pos >= m_length || static_cast<u64>(pos) + count > m_length) {
        return;
    }
    // Erase(1, 2) on "abcdef" moves the 3 bytes "def" down to position 1, giving "adef". The
    // ranges may overlap, hence memmove.
    std::memmove(m_data + pos, m_data + pos + count, m_length - pos - count);
    m_length -= count;
    m_data[m_length] = '\0';
}

void String::Resize(u32 newLength)
{
    if (newLength > kMaxLength || (m_data && newLength == m_length)) {
        return;
    }
    if (newLength < m_length) {
        // Shrinking keeps the buffer and its capacity; Clear is what gives the memory back.
        m_length = newLength;
        m_data[m_length] = '\0';
        return;
    }
    u32 add = newLength - m_length;
    // Gives a moved-from string a buffer even when newLength is 0, since Append returns at once
    // for a count of 0.
    if (!m_data) {
        Assign("", 0);
    }
    Append(add, '\0');
}

void String::Clear()
{
    char* p = NewBuffer(0);
    delete[] m_data;
    m_data = p;
    m_reserved = 0;
    m_length = 0;
    m_capacity = 0;
}

String operator+(char c, const String& s)
{
    String r(c);
    r += s;
    return r;
}

String operator+(const char* text, const String& s)
{
    String r(text ? text : "");
    r += s;
    return r;
}

std::ostream& operator<<(std::ostream& os, const String& s)
{
    // An unformatted write by length: NULs inside the text are written out, and the stream's width
    // and fill have no effect.
    return os.write(s.CStr(), static_cast<std::streamsize>(s.Length()));
}

} // namespace Kelb
