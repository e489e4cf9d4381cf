// Lua 5.2 patterns for the sandbox: a backtracking matcher that counts its steps as it goes.
#include "game/ScriptPatterns.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "game/ScriptLibrary.h"
#include "game/ScriptSandbox.h"

namespace {

// As the library: captures of one match, and nested tries of the matcher.
constexpr int kMaxCaptures = 32;
constexpr int kMaxDepth = 200;
// Steps are handed to the budget in chunks of about this many.
constexpr u32 kStepChunk = 1024;
// A call of a replacement function from C: its own instructions are counted by the hook, the
// call itself about as many steps as these.
constexpr u32 kCallSteps = 40;
// The length of a capture still open, and of a position capture.
constexpr ptrdiff_t kOpen = -1;
constexpr ptrdiff_t kPosition = -2;

// Where the steps of the library functions go: the running entry's budget.
void CountSteps(lua_State* state, u64 steps)
{
    ScriptSandbox::Charge(state, steps);
}

unsigned char Byte(char c)
{
    return static_cast<unsigned char>(c);
}

// The classes of the C locale.
bool IsLower(unsigned c)
{
    return c >= 'a' && c <= 'z';
}
bool IsUpper(unsigned c)
{
    return c >= 'A' && c <= 'Z';
}
bool IsDigit(unsigned c)
{
    return c >= '0' && c <= '9';
}
bool IsAlpha(unsigned c)
{
    return IsLower(c) || IsUpper(c);
}
bool IsAlnum(unsigned c)
{
    return IsAlpha(c) || IsDigit(c);
}
bool IsGraph(unsigned c)
{
    return c > 32 && c < 127;
}

// Whether c is in the class that the letter (or other character) after a '%' names.
bool InClass(unsigned c, unsigned letter)
{
    bool in = false;
    switch (IsUpper(letter) ? letter + ('a' - 'A') : letter) {
    case 'a': in = IsAlpha(c); break;
    case 'c': in = c < 32 || c == 127; break;
    case 'd': in = IsDigit(c); break;
    case 'g': in = IsGraph(c); break;
    case 'l': in = IsLower(c); break;
    case 'p': in = IsGraph(c) && !IsAlnum(c); break;
    case 's': in = c == ' ' || (c >= '\t' && c <= '\r'); break;
    case 'u': in = IsUpper(c); break;
    case 'w': in = IsAlnum(c); break;
    case 'x': in = IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); break;
    case 'z': in = c == 0; break;
    default: return letter == c;
    }
    return IsUpper(letter) ? !in : in;
}

// Whether c is in the set from '[' at first to its ']' at last; the bytes of the set it read
// are added to read.
bool InSet(unsigned c, const char* first, const char* last, u64& read)
{
    bool found = true;
    const char* q = first + 1;
    if (*q == '^') {
        found = false;
        ++q;
    }
    for (; q < last; ++q) {
        if (*q == '%') {
            ++q;
            if (InClass(c, Byte(*q))) {
                read += static_cast<u64>(q - first) + 1;
                return found;
            }
        } else if (q[1] == '-' && q + 2 < last) {
            if (Byte(q[0]) <= c && c <= Byte(q[2])) {
                read += static_cast<u64>(q - first) + 3;
                return found;
            }
            q += 2;
        } else if (Byte(*q) == c) {
            read += static_cast<u64>(q - first) + 1;
            return found;
        }
    }
    read += static_cast<u64>(last - first) + 1;
    return !found;
}

struct Capture {
    const char* at;
    ptrdiff_t length;
};

// One search of a pattern in a subject. Subject and pattern are Lua strings: a NUL follows
// each, which the matcher reads where the library does (the end of the subject counts as a
// '\0' for a frontier).
class Matcher {
public:
    Matcher(lua_State* state, const char* subject, size_t length, const char* pattern, size_t patternLength)
        : L(state), subject(subject), subjectEnd(subject + length), patternEnd(pattern + patternLength)
    {
    }

    // The end of a match of the pattern from p on at s, or null.
    const char* Try(const char* s, const char* p)
    {
        if (depthLeft-- == 0) {
            luaL_error(L, "pattern too complex");
        }
        const char* end = Walk(s, p);
        ++depthLeft;
        return end;
    }

    void Step(u64 count = 1)
    {
        steps += count;
        if (steps >= kStepChunk) {
            Flush();
        }
    }

    // Hands the steps counted so far to the budget (raises when the entry is spent).
    void Flush()
    {
        const u64 counted = steps;
        steps = 0;
        CountSteps(L, counted);
    }

    // Pushes capture i of the match from s to e (the match itself when the pattern has none).
    void PushCapture(int i, const char* s, const char* e)
    {
        if (i >= level) {
            if (i != 0) {
                luaL_error(L, "invalid capture index");
            }
            Step(static_cast<u64>(e - s) + 1);
            lua_pushlstring(L, s, static_cast<size_t>(e - s));
            return;
        }
        const Capture& c = captures[i];
        if (c.length == kOpen) {
            luaL_error(L, "unfinished capture");
        }
        if (c.length == kPosition) {
            Step();
            lua_pushinteger(L, static_cast<lua_Integer>(c.at - subject + 1));
        } else {
            Step(static_cast<u64>(c.length) + 1);
            lua_pushlstring(L, c.at, static_cast<size_t>(c.length));
        }
    }

    // Pushes every capture (with s, the match when there are none); returns how many.
    int PushCaptures(const char* s, const char* e)
    {
        const int count = level == 0 && s ? 1 : level;
        luaL_checkstack(L, count, "too many captures");
        for (int i = 0; i < count; ++i) {
            PushCapture(i, s, e);
        }
        return count;
    }

    lua_State* const L;
    const char* const subject;
    const char* const subjectEnd;
    const char* const patternEnd;
    int level = 0;

private:
    // Where the single class at p ends. A set is read to its end: each byte is a step.
    const char* ClassEnd(const char* p)
    {
        if (*p == '%') {
            if (p + 1 == patternEnd) {
                luaL_error(L, "malformed pattern (ends with '%%')");
            }
            return p + 2;
        }
        if (*p != '[') {
            return p + 1;
        }
        const char* q = p + 1;
        if (*q == '^') {
            ++q;
        }
        // The first character of a set is itself, even a ']'.
        do {
            if (q == patternEnd) {
                luaL_error(L, "malformed pattern (missing ']')");
            }
            if (*q++ == '%' && q < patternEnd) {
                ++q;
            }
        } while (*q != ']');
        Step(static_cast<u64>(q - p));
        return q + 1;
    }

    // Whether c is in the set from p to its ']' at last, the bytes read counted.
    bool InSetCounted(unsigned c, const char* p, const char* last)
    {
        u64 read = 0;
        const bool in = InSet(c, p, last, read);
        Step(read);
        return in;
    }

    // Whether the byte at s is of the class from p to end.
    bool One(const char* s, const char* p, const char* end)
    {
        if (s >= subjectEnd) {
            return false;
        }
        const unsigned c = Byte(*s);
        switch (*p) {
        case '.': return true;
        case '%': return InClass(c, Byte(p[1]));
        case '[': return InSetCounted(c, p, end - 1);
        default: return Byte(*p) == c;
        }
    }

    const char* Walk(const char* s, const char* p)
    {
        for (;;) {
            Step();
            if (p == patternEnd) {
                return s;
            }
            switch (*p) {
            case '(':
                return Open(s, p[1] == ')' ? p + 2 : p + 1, p[1] == ')' ? kPosition : kOpen);
            case ')':
                return Close(s, p + 1);
            case '$':
                if (p + 1 == patternEnd) {
                    return s == subjectEnd ? s : nullptr;
                }
                break;
            case '%':
                if (p[1] == 'b') {
                    s = Balance(s, p + 2);
                    if (!s) {
                        return nullptr;
                    }
                    p += 4;
                    continue;
                }
                if (p[1] == 'f') {
                    p += 2;
                    if (*p != '[') {
                        luaL_error(L, "missing '[' after '%%f' in pattern");
                    }
                    const char* end = ClassEnd(p);
                    const unsigned before = s == subject ? 0u : Byte(s[-1]);
                    if (InSetCounted(before, p, end - 1) || !InSetCounted(Byte(*s), p, end - 1)) {
                        return nullptr;
                    }
                    p = end;
                    continue;
                }
                if (IsDigit(Byte(p[1]))) {
                    s = Same(s, Byte(p[1]));
                    if (!s) {
                        return nullptr;
                    }
                    p += 2;
                    continue;
                }
                break;
            default:
                break;
            }
            // A single class, maybe followed by a repetition or '?'.
            const char* end = ClassEnd(p);
            const char suffix = *end;
            if (!One(s, p, end)) {
                if (suffix == '*' || suffix == '?' || suffix == '-') {
                    p = end + 1;
                    continue;
                }
                return nullptr;
            }
            switch (suffix) {
            case '?':
                if (const char* matched = Try(s + 1, end + 1)) {
                    return matched;
                }
                p = end + 1;
                continue;
            case '+':
                return Longest(s + 1, p, end);
            case '*':
                return Longest(s, p, end);
            case '-':
                return Shortest(s, p, end);
            default:
                ++s;
                p = end;
                continue;
            }
        }
    }

    // As many of the class as there are, then fewer until the rest matches.
    const char* Longest(const char* s, const char* p, const char* end)
    {
        ptrdiff_t count = 0;
        while (One(s + count, p, end)) {
            ++count;
            Step();
        }
        for (;;) {
            if (const char* matched = Try(s + count, end + 1)) {
                return matched;
            }
            if (count == 0) {
                return nullptr;
            }
            --count;
        }
    }

    // As few of the class as the rest needs.
    const char* Shortest(const char* s, const char* p, const char* end)
    {
        for (;;) {
            if (const char* matched = Try(s, end + 1)) {
                return matched;
            }
            if (!One(s, p, end)) {
                return nullptr;
            }
            ++s;
        }
    }

    const char* Open(const char* s, const char* p, ptrdiff_t kind)
    {
        if (level >= kMaxCaptures) {
            luaL_error(L, "too many captures");
        }
        captures[level] = {s, kind};
        ++level;
        const char* matched = Try(s, p);
        if (!matched) {
            --level;
        }
        return matched;
    }

    const char* Close(const char* s, const char* p)
    {
        int open = level - 1;
        while (open >= 0 && captures[open].length != kOpen) {
            --open;
        }
        if (open < 0) {
            luaL_error(L, "invalid pattern capture");
        }
        captures[open].length = s - captures[open].at;
        const char* matched = Try(s, p);
        if (!matched) {
            captures[open].length = kOpen;
        }
        return matched;
    }

    // %bxy from p (at x) on.
    const char* Balance(const char* s, const char* p)
    {
        if (p + 1 >= patternEnd) {
            luaL_error(L, "malformed pattern (missing arguments to '%%b')");
        }
        if (s >= subjectEnd || *s != *p) {
            return nullptr;
        }
        const char open = p[0];
        const char close = p[1];
        int depth = 1;
        while (++s < subjectEnd) {
            Step();
            if (*s == close) {
                if (--depth == 0) {
                    return s + 1;
                }
            } else if (*s == open) {
                ++depth;
            }
        }
        return nullptr;
    }

    // %1-%9: the same text as that capture.
    const char* Same(const char* s, unsigned digit)
    {
        const int i = static_cast<int>(digit) - '1';
        if (i < 0 || i >= level || captures[i].length == kOpen) {
            luaL_error(L, "invalid capture index %%%d", i + 1);
        }
        const ptrdiff_t length = captures[i].length;
        // A position capture is never the same as a text.
        if (length < 0 || subjectEnd - s < length) {
            return nullptr;
        }
        Step(static_cast<u64>(length));
        return std::memcmp(captures[i].at, s, static_cast<size_t>(length)) == 0 ? s + length : nullptr;
    }

    int depthLeft = kMaxDepth;
    u64 steps = 0;
    Capture captures[kMaxCaptures];
};

// A start position as the library takes it: negative ones count from the end.
size_t StartAt(lua_Integer place, size_t length)
{
    if (place >= 0) {
        return static_cast<size_t>(place);
    }
    if (size_t(0) - static_cast<size_t>(place) > length) {
        return 0;
    }
    return length - (size_t(0) - static_cast<size_t>(place)) + 1;
}

// Whether the pattern has a special character; each byte looked at is a step.
bool HasSpecials(lua_State* L, const char* p, size_t length)
{
    size_t i = 0;
    for (; i < length; ++i) {
        if (std::strchr("^$*+?.([%-", p[i]) && p[i] != '\0') {
            break;
        }
    }
    CountSteps(L, static_cast<u64>(i) + 1);
    return i < length;
}

int FindOrMatch(lua_State* L, bool find)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    size_t start = StartAt(ScriptLibrary::OptInteger(L, 3, 1), length);
    if (start < 1) {
        start = 1;
    } else if (start > length + 1) {
        lua_pushnil(L);
        return 1;
    }
    if (find && (lua_toboolean(L, 4) || !HasSpecials(L, p, patternLength))) {
        // A plain search: each place the first byte is found is compared.
        const char* from = s + start - 1;
        const char* end = s + length;
        u64 steps = 1;
        const char* found = nullptr;
        if (patternLength == 0) {
            found = from;
        } else {
            while (static_cast<size_t>(end - from) >= patternLength) {
                const char* at = static_cast<const char*>(std::memchr(from, p[0], static_cast<size_t>(end - from) - patternLength + 1));
                if (!at) {
                    steps += static_cast<u64>(end - from);
                    break;
                }
                steps += static_cast<u64>(at - from) + patternLength;
                if (std::memcmp(at + 1, p + 1, patternLength - 1) == 0) {
                    found = at;
                    break;
                }
                from = at + 1;
                if (steps >= kStepChunk) {
                    CountSteps(L, steps);
                    steps = 0;
                }
            }
        }
        CountSteps(L, steps);
        if (!found) {
            lua_pushnil(L);
            return 1;
        }
        lua_pushinteger(L, static_cast<lua_Integer>(found - s + 1));
        lua_pushinteger(L, static_cast<lua_Integer>(found - s + patternLength));
        return 2;
    }
    const bool anchored = patternLength > 0 && *p == '^';
    if (anchored) {
        ++p;
        --patternLength;
    }
    Matcher matcher(L, s, length, p, patternLength);
    const char* from = s + start - 1;
    do {
        matcher.level = 0;
        if (const char* end = matcher.Try(from, p)) {
            int results = 0;
            if (find) {
                lua_pushinteger(L, static_cast<lua_Integer>(from - s + 1));
                lua_pushinteger(L, static_cast<lua_Integer>(end - s));
                results = 2 + matcher.PushCaptures(nullptr, nullptr);
            } else {
                results = matcher.PushCaptures(from, end);
            }
            matcher.Flush();
            return results;
        }
    } while (from++ < matcher.subjectEnd && !anchored);
    matcher.Flush();
    lua_pushnil(L);
    return 1;
}

// The iterator of gmatch: the subject, the pattern and the place to go on from are its
// upvalues.
int GmatchNext(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = lua_tolstring(L, lua_upvalueindex(1), &length);
    const char* p = lua_tolstring(L, lua_upvalueindex(2), &patternLength);
    Matcher matcher(L, s, length, p, patternLength);
    for (const char* from = s + lua_tointeger(L, lua_upvalueindex(3)); from <= matcher.subjectEnd; ++from) {
        matcher.level = 0;
        if (const char* end = matcher.Try(from, p)) {
            // An empty match goes on one place further.
            lua_pushinteger(L, static_cast<lua_Integer>(end - s + (end == from ? 1 : 0)));
            lua_replace(L, lua_upvalueindex(3));
            const int results = matcher.PushCaptures(from, end);
            matcher.Flush();
            return results;
        }
    }
    matcher.Flush();
    return 0;
}

// Adds the replacement of the match from s to e to the result.
void Replace(Matcher& matcher, luaL_Buffer& out, const char* s, const char* e, int kind)
{
    lua_State* L = matcher.L;
    matcher.Step();
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 3, &length);
        matcher.Step(static_cast<u64>(length));
        for (size_t i = 0; i < length; ++i) {
            if (text[i] != '%') {
                luaL_addchar(&out, text[i]);
                continue;
            }
            // The byte after a '%' (the text's NUL after a '%' at its end).
            const char next = text[++i];
            if (next == '%') {
                luaL_addchar(&out, '%');
            } else if (!IsDigit(Byte(next))) {
                luaL_error(L, "invalid use of '%%' in replacement string");
            } else if (next == '0') {
                matcher.Step(static_cast<u64>(e - s));
                luaL_addlstring(&out, s, static_cast<size_t>(e - s));
            } else {
                matcher.PushCapture(next - '1', s, e);
                luaL_addvalue(&out);
            }
        }
        return;
    }
    if (kind == LUA_TFUNCTION) {
        matcher.Step(kCallSteps);
        lua_pushvalue(L, 3);
        const int count = matcher.PushCaptures(s, e);
        lua_call(L, count, 1);
    } else {
        matcher.PushCapture(0, s, e);
        lua_gettable(L, 3);
    }
    if (!lua_toboolean(L, -1)) {
        // No replacement: the match stays.
        lua_pop(L, 1);
        matcher.Step(static_cast<u64>(e - s));
        lua_pushlstring(L, s, static_cast<size_t>(e - s));
    } else if (!lua_isstring(L, -1)) {
        luaL_error(L, "invalid replacement value (a %s)", luaL_typename(L, -1));
    } else {
        matcher.Step(static_cast<u64>(lua_rawlen(L, -1)));
    }
    luaL_addvalue(&out);
}

} // namespace

namespace ScriptPatterns {

int Find(lua_State* state)
{
    return FindOrMatch(state, true);
}

int Match(lua_State* state)
{
    return FindOrMatch(state, false);
}

int Gmatch(lua_State* state)
{
    luaL_checkstring(state, 1);
    luaL_checkstring(state, 2);
    lua_settop(state, 2);
    lua_pushinteger(state, 0);
    lua_pushcclosure(state, GmatchNext, 3);
    return 1;
}

int Gsub(lua_State* L)
{
    size_t length = 0;
    size_t patternLength = 0;
    const char* s = luaL_checklstring(L, 1, &length);
    const char* p = luaL_checklstring(L, 2, &patternLength);
    const int kind = lua_type(L, 3);
    // A negative count is taken as the library takes it: as no bound.
    const size_t most = static_cast<size_t>(ScriptLibrary::OptInteger(L, 4, static_cast<lua_Integer>(length + 1)));
    luaL_argcheck(L, kind == LUA_TNUMBER || kind == LUA_TSTRING || kind == LUA_TFUNCTION || kind == LUA_TTABLE, 3,
                  "string/function/table expected");
    const bool anchored = patternLength > 0 && *p == '^';
    if (anchored) {
        ++p;
        --patternLength;
    }
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    Matcher matcher(L, s, length, p, patternLength);
    size_t made = 0;
    while (made < most) {
        matcher.level = 0;
        const char* end = matcher.Try(s, p);
        if (end) {
            ++made;
            Replace(matcher, out, s, end, kind);
        }
        if (end && end > s) {
            s = end;
        } else if (s < matcher.subjectEnd) {
            matcher.Step();
            luaL_addchar(&out, *s++);
        } else {
            break;
        }
        if (anchored) {
            break;
        }
    }
    matcher.Step(static_cast<u64>(matcher.subjectEnd - s));
    luaL_addlstring(&out, s, static_cast<size_t>(matcher.subjectEnd - s));
    luaL_pushresult(&out);
    lua_pushinteger(L, static_cast<lua_Integer>(made));
    matcher.Flush();
    return 2;
}

void Install(lua_State* state)
{
    lua_getglobal(state, LUA_STRLIBNAME);
    if (lua_istable(state, -1)) {
        const luaL_Reg functions[] = {{"find", Find}, {"match", Match}, {"gmatch", Gmatch}, {"gsub", Gsub}, {nullptr, nullptr}};
        luaL_setfuncs(state, functions, 0);
    }
    lua_pop(state, 1);
}

} // namespace ScriptPatterns
