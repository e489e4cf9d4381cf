// The string functions of a level script's state whose work grows with their data, and
// tonumber: Lua 5.2's, with their arguments read as its library reads them (through the same
// auxiliary functions: a count written as text is a count, a number is truncated as the
// library truncates it), the same results and errors, and their work in C counted as they go
// (ScriptLibrary.h). string.len is the library's own: its work is constant.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/ScriptLibrary.h"
#include "game/ScriptSandbox.h"

using namespace ScriptLimits;

namespace {

using ScriptLibrary::Count;

// The steps of bytes copied whole.
constexpr u64 Copied(size_t bytes)
{
    return bytes / kCopyBytesPerStep;
}

// A string position as the library takes it: a negative one counts from the end (-1 is the
// last byte), one before the start is 0.
size_t Place(lua_Integer position, size_t length)
{
    if (position >= 0) {
        return static_cast<size_t>(position);
    }
    const size_t back = 0u - static_cast<size_t>(position);
    return back > length ? 0 : length - back + 1;
}

int Sub(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    size_t first = Place(ScriptLibrary::CheckInteger(state, 2), length);
    size_t last = Place(ScriptLibrary::OptInteger(state, 3, -1), length);
    first = std::max<size_t>(first, 1);
    last = std::min(last, length);
    if (first > last) {
        Count(state, sandbox, 1);
        lua_pushliteral(state, "");
        return 1;
    }
    const size_t size = last - first + 1;
    Count(state, sandbox, 1 + Copied(size));
    lua_pushlstring(state, text + first - 1, size);
    return 1;
}

// upper, lower and reverse: each byte of the result made from one of the text, counted block
// by block as they go.
template <typename Make>
int ByteByByte(lua_State* state, Make make)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    Count(state, sandbox, 1);
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(state, &buffer, length);
    for (size_t at = 0; at < length;) {
        const size_t end = at + std::min<size_t>(length - at, kLookSteps);
        Count(state, sandbox, end - at);
        for (; at < end; ++at) {
            out[at] = make(text, length, at);
        }
    }
    luaL_pushresultsize(&buffer, length);
    return 1;
}

int Upper(lua_State* state)
{
    return ByteByByte(state, [](const char* text, size_t, size_t at) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at])));
    });
}

int Lower(lua_State* state)
{
    return ByteByByte(state, [](const char* text, size_t, size_t at) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[at])));
    });
}

int Reverse(lua_State* state)
{
    return ByteByByte(state, [](const char* text, size_t length, size_t at) { return text[length - 1 - at]; });
}

// The library's bound of a result's size, which no text within the allocation cap reaches.
constexpr size_t kMaxResult = ~static_cast<size_t>(0);

int Rep(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    size_t length = 0;
    size_t separatorLength = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    const int count = ScriptLibrary::CheckInt(state, 2);
    const char* separator = luaL_optlstring(state, 3, "", &separatorLength);
    Count(state, sandbox, 1);
    if (count <= 0) {
        lua_pushliteral(state, "");
        return 1;
    }
    const size_t piece = length + separatorLength;
    if (piece < length || piece >= kMaxResult / static_cast<size_t>(count)) {
        return luaL_error(state, "resulting string too large");
    }
    const size_t total = static_cast<size_t>(count) * length + static_cast<size_t>(count - 1) * separatorLength;
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(state, &buffer, total);
    // A step for each copy and for the bytes it copies, counted a block of copies at a time.
    constexpr int kBlock = 1024;
    for (int made = 0; made < count;) {
        const int block = std::min(count - made, kBlock);
        Count(state, sandbox, static_cast<u64>(block) + Copied(static_cast<size_t>(block) * piece));
        for (const int end = made + block; made < end; ++made) {
            if (made > 0 && separatorLength > 0) {
                std::memcpy(out, separator, separatorLength);
                out += separatorLength;
            }
            std::memcpy(out, text, length);
            out += length;
        }
    }
    luaL_pushresultsize(&buffer, total);
    return 1;
}

int Byte(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    size_t length = 0;
    const char* text = luaL_checklstring(state, 1, &length);
    size_t first = Place(ScriptLibrary::OptInteger(state, 2, 1), length);
    size_t last = Place(ScriptLibrary::OptInteger(state, 3, static_cast<lua_Integer>(first)), length);
    first = std::max<size_t>(first, 1);
    last = std::min(last, length);
    if (first > last) {
        Count(state, sandbox, 1);
        return 0;
    }
    const int count = static_cast<int>(last - first + 1);
    if (first + static_cast<size_t>(count) <= last) {
        return luaL_error(state, "string slice too long");
    }
    luaL_checkstack(state, count, "string slice too long");
    // A step for each value pushed.
    Count(state, sandbox, static_cast<u64>(count));
    const unsigned char* from = reinterpret_cast<const unsigned char*>(text) + first - 1;
    for (int i = 0; i < count; ++i) {
        lua_pushinteger(state, from[i]);
    }
    return count;
}

int Char(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    const int count = lua_gettop(state);
    // A step for each code, more for one written as text, which is read as a number.
    Count(state, sandbox, 1 + static_cast<u64>(count));
    luaL_Buffer buffer;
    char* out = luaL_buffinitsize(state, &buffer, static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        if (lua_type(state, i) == LUA_TSTRING) {
            Count(state, sandbox, kNumberTextSteps + Copied(lua_rawlen(state, i)));
        }
        const int code = ScriptLibrary::CheckInt(state, i);
        luaL_argcheck(state, static_cast<unsigned char>(code) == code, i, "value out of range");
        out[i - 1] = static_cast<char>(static_cast<unsigned char>(code));
    }
    luaL_pushresultsize(&buffer, static_cast<size_t>(count));
    return 1;
}

// string.format: a specification is '%', flags, a width and a precision of two digits each and
// the conversion; an item is written into kMaxItem bytes at most.
constexpr char kFlags[] = "-+ #0";
constexpr size_t kMaxSpec = 32;
constexpr size_t kMaxItem = 512;

const char* ScanSpec(lua_State* state, const char* from, char* spec)
{
    const char* p = from;
    while (*p != '\0' && std::strchr(kFlags, *p) != nullptr) {
        ++p;
    }
    if (static_cast<size_t>(p - from) >= sizeof kFlags) {
        luaL_error(state, "invalid format (repeated flags)");
    }
    for (int digit = 0; digit < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++digit) {
        ++p;
    }
    if (*p == '.') {
        ++p;
        for (int digit = 0; digit < 2 && std::isdigit(static_cast<unsigned char>(*p)); ++digit) {
            ++p;
        }
    }
    if (std::isdigit(static_cast<unsigned char>(*p))) {
        luaL_error(state, "invalid format (width or precision too long)");
    }
    // '%', the flags, width and precision, and the conversion.
    *spec++ = '%';
    const size_t size = static_cast<size_t>(p - from) + 1;
    std::memcpy(spec, from, size);
    spec[size] = '\0';
    return p;
}

// Puts a length modifier before the conversion at the end of spec.
void AddLengthModifier(char* spec, const char* modifier)
{
    const size_t length = std::strlen(spec);
    const size_t added = std::strlen(modifier);
    const char conversion = spec[length - 1];
    std::memcpy(spec + length - 1, modifier, added);
    spec[length - 1 + added] = conversion;
    spec[length + added] = '\0';
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
template <typename Value>
int WriteItem(char* item, const char* spec, Value value)
{
    const int written = std::snprintf(item, kMaxItem, spec, value);
    return written < 0 ? 0 : std::min(written, static_cast<int>(kMaxItem) - 1);
}
#pragma GCC diagnostic pop

// The integer that a number's conversion to the C type gives, where it is in range; the
// library refuses the number when it is off by a whole unit or more.
long SignedPart(double number)
{
    return number >= -9223372036854775808.0 && number < 9223372036854775808.0 ? static_cast<long>(number)
                                                                               : std::numeric_limits<long>::min();
}

unsigned long UnsignedPart(double number)
{
    return number > 0.0 && number < 18446744073709551616.0 ? static_cast<unsigned long>(number) : 0;
}

// %q: the text between quotes, with '"', '\' and newlines escaped and control bytes written as
// decimal escapes, counted block by block.
void AddQuoted(lua_State* state, ScriptSandbox* sandbox, luaL_Buffer* buffer, int arg)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, arg, &length);
    luaL_addchar(buffer, '"');
    for (size_t at = 0; at < length;) {
        const size_t end = at + std::min<size_t>(length - at, kLookSteps);
        Count(state, sandbox, end - at);
        for (; at < end; ++at) {
            const unsigned char ch = static_cast<unsigned char>(text[at]);
            if (ch == '"' || ch == '\\' || ch == '\n') {
                luaL_addchar(buffer, '\\');
                luaL_addchar(buffer, static_cast<char>(ch));
            } else if (ch == '\0' || std::iscntrl(ch)) {
                // In decimal; the byte after it (the text's terminator after the last) decides
                // whether the escape needs all three digits.
                char escape[4];
                size_t size = 0;
                const bool digitNext = std::isdigit(static_cast<unsigned char>(text[at + 1])) != 0;
                if (digitNext || ch >= 100) {
                    escape[size++] = static_cast<char>('0' + ch / 100);
                }
                if (digitNext || ch >= 10) {
                    escape[size++] = static_cast<char>('0' + ch / 10 % 10);
                }
                escape[size++] = static_cast<char>('0' + ch % 10);
                luaL_addchar(buffer, '\\');
                luaL_addlstring(buffer, escape, size);
            } else {
                luaL_addchar(buffer, static_cast<char>(ch));
            }
        }
    }
    luaL_addchar(buffer, '"');
}

int Format(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    const int top = lua_gettop(state);
    int arg = 1;
    size_t formatLength = 0;
    const char* at = luaL_checklstring(state, arg, &formatLength);
    const char* const end = at + formatLength;
    Count(state, sandbox, 1);
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    while (at < end) {
        if (*at != '%') {
            // The text up to the next item, copied whole.
            const void* found = std::memchr(at, '%', static_cast<size_t>(end - at));
            const char* next = found ? static_cast<const char*>(found) : end;
            Count(state, sandbox, 1 + Copied(static_cast<size_t>(next - at)));
            luaL_addlstring(&buffer, at, static_cast<size_t>(next - at));
            at = next;
            continue;
        }
        // The byte after '%' (the text's terminator after a last '%').
        ++at;
        if (*at == '%') {
            luaL_addchar(&buffer, '%');
            ++at;
            continue;
        }
        char spec[kMaxSpec];
        char* item = luaL_prepbuffsize(&buffer, kMaxItem);
        int written = 0;
        if (++arg > top) {
            luaL_argerror(state, arg, "no value");
        }
        at = ScanSpec(state, at, spec);
        // An item is a step, a number written as text kNumberTextSteps more.
        Count(state, sandbox, 1);
        switch (*at++) {
        case 'c':
            Count(state, sandbox, kNumberTextSteps);
            written = WriteItem(item, spec, ScriptLibrary::CheckInt(state, arg));
            break;
        case 'd':
        case 'i': {
            Count(state, sandbox, kNumberTextSteps);
            const lua_Number number = ScriptLibrary::CheckNumber(state, arg);
            const long whole = SignedPart(number);
            const lua_Number off = number - static_cast<lua_Number>(whole);
            luaL_argcheck(state, -1 < off && off < 1, arg, "not a number in proper range");
            AddLengthModifier(spec, "l");
            written = WriteItem(item, spec, whole);
            break;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            Count(state, sandbox, kNumberTextSteps);
            const lua_Number number = ScriptLibrary::CheckNumber(state, arg);
            const unsigned long whole = UnsignedPart(number);
            const lua_Number off = number - static_cast<lua_Number>(whole);
            luaL_argcheck(state, -1 < off && off < 1, arg, "not a non-negative number in proper range");
            AddLengthModifier(spec, "l");
            written = WriteItem(item, spec, whole);
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'a':
        case 'A':
        case 'g':
        case 'G':
            Count(state, sandbox, kNumberTextSteps);
            written = WriteItem(item, spec, static_cast<double>(ScriptLibrary::CheckNumber(state, arg)));
            break;
        case 'q':
            AddQuoted(state, sandbox, &buffer, arg);
            break;
        case 's': {
            size_t length = 0;
            const bool number = lua_type(state, arg) == LUA_TNUMBER;
            const char* text = luaL_tolstring(state, arg, &length);
            Count(state, sandbox, Copied(length) + (number ? kNumberTextSteps : 0));
            if (!std::strchr(spec, '.') && length >= 100) {
                // No precision, and too long to be formatted: the text as it is.
                luaL_addvalue(&buffer);
            } else {
                written = WriteItem(item, spec, text);
                lua_pop(state, 1);
            }
            break;
        }
        default:
            return luaL_error(state, "invalid option '%%%c' to 'format'", *(at - 1));
        }
        luaL_addsize(&buffer, static_cast<size_t>(written));
    }
    luaL_pushresult(&buffer);
    return 1;
}

// string.dump: the pieces of the binary chunk, each counted as it is written.
struct DumpTarget {
    luaL_Buffer buffer;
    ScriptSandbox* sandbox;
};

int DumpPiece(lua_State* state, const void* bytes, size_t size, void* target)
{
    auto* to = static_cast<DumpTarget*>(target);
    Count(state, to->sandbox, 1 + Copied(size));
    luaL_addlstring(&to->buffer, static_cast<const char*>(bytes), size);
    return 0;
}

int Dump(lua_State* state)
{
    DumpTarget target;
    target.sandbox = ScriptSandbox::Of(state);
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_settop(state, 1);
    luaL_buffinit(state, &target.buffer);
    if (lua_dump(state, DumpPiece, &target) != 0) {
        return luaL_error(state, "unable to dump given function");
    }
    luaL_pushresult(&target.buffer);
    return 1;
}

// tonumber: a text in a base from 2 to 36 is read digit by digit, each a step; other texts
// are converted as the library converts them, their bytes counted.
constexpr char kSpaces[] = " \f\n\r\t\v";

int ToNumber(lua_State* state)
{
    ScriptSandbox* const sandbox = ScriptSandbox::Of(state);
    if (lua_isnoneornil(state, 2)) {
        Count(state, sandbox, 1 + (lua_type(state, 1) == LUA_TSTRING ? Copied(lua_rawlen(state, 1)) : 0));
        int isNumber = 0;
        const lua_Number number = lua_tonumberx(state, 1, &isNumber);
        if (isNumber) {
            lua_pushnumber(state, number);
            return 1;
        }
        luaL_checkany(state, 1);
    } else {
        size_t length = 0;
        const char* text = luaL_checklstring(state, 1, &length);
        const char* const end = text + length;
        const int base = ScriptLibrary::CheckInt(state, 2);
        luaL_argcheck(state, 2 <= base && base <= 36, 2, "base out of range");
        Count(state, sandbox, 1 + length);
        text += std::strspn(text, kSpaces);
        bool negative = false;
        if (*text == '-') {
            ++text;
            negative = true;
        } else if (*text == '+') {
            ++text;
        }
        if (std::isalnum(static_cast<unsigned char>(*text))) {
            lua_Number number = 0;
            do {
                const unsigned char ch = static_cast<unsigned char>(*text);
                const int digit = std::isdigit(ch) ? ch - '0' : std::toupper(ch) - 'A' + 10;
                if (digit >= base) {
                    break;
                }
                number = number * static_cast<lua_Number>(base) + static_cast<lua_Number>(digit);
                ++text;
            } while (std::isalnum(static_cast<unsigned char>(*text)));
            text += std::strspn(text, kSpaces);
            if (text == end) {
                lua_pushnumber(state, negative ? -number : number);
                return 1;
            }
        }
    }
    lua_pushnil(state);
    return 1;
}

} // namespace

namespace ScriptLibrary {

void InstallStrings(lua_State* state)
{
    static const luaL_Reg functions[] = {
        {"byte", Byte},       {"char", Char}, {"dump", Dump}, {"format", Format}, {"lower", Lower},
        {"rep", Rep},         {"reverse", Reverse}, {"sub", Sub}, {"upper", Upper}, {nullptr, nullptr},
    };
    lua_getglobal(state, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        luaL_setfuncs(state, functions, 0);
    }
    lua_pop(state, 1);
    lua_pushcfunction(state, ToNumber);
    lua_setglobal(state, "tonumber");
}

} // namespace ScriptLibrary
