// The sandbox's string.find, match, gmatch and gsub against the Lua library's on the same
// pattern, subject, replacement and start: any difference in results or error messages is a
// failure. The input is three lines (the function and its optional start, the pattern, the
// replacement; in the last two "\n", "\r", "\0" and "\\" stand for a line feed, a carriage
// return, a NUL and a backslash) and the subject, which is the rest of the input:
//   find|plain|match|gmatch|gsub|gsubtable|gsubfunction [start]
//   pattern
//   replacement
//   subject...
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../../game/script/lua_oracle.h"
#include "FuzzInput.h"

namespace {

// A search that the sandbox ends within this budget is compared; one that it ends is bounded,
// which is all that is asked of it (the library might search for a long time).
constexpr u64 kBudget = 2000000;

std::string Quote(const std::string& text)
{
    std::string quoted = "\"";
    for (const unsigned char c : text) {
        quoted += "\\" + std::to_string(c);
    }
    return quoted + "\"";
}

// The next line of the input from at (without its end); the rest when there is no end.
std::string Line(const std::string& input, size_t& at)
{
    const size_t end = input.find('\n', at);
    const std::string line = input.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? input.size() : end + 1;
    return line;
}

// A line with its escapes undone.
std::string Unescape(const std::string& line)
{
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        const char next = i + 1 < line.size() ? line[i + 1] : 0;
        if (line[i] == '\\' && (next == 'n' || next == 'r' || next == '0' || next == '\\')) {
            text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == '0' ? '\0' : '\\';
            ++i;
        } else {
            text += line[i];
        }
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) {
        return 0;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    const std::string head = Line(input, at);
    const std::string pattern = Unescape(Line(input, at));
    const std::string replacement = Unescape(Line(input, at));
    const std::string subject = input.substr(at);
    const size_t blank = head.find(' ');
    const std::string function = head.substr(0, blank);
    // A start (or gsub's count) as the script would give it: a number where the text is one.
    const std::string start = blank == std::string::npos ? "nil" : "tonumber(" + Quote(head.substr(blank + 1)) + ") or " +
                                                                       Quote(head.substr(blank + 1));
    std::string code = "local S, P, R, A = " + Quote(subject) + ", " + Quote(pattern) + ", " + Quote(replacement) + ", " +
                       start + "\n";
    if (function == "find") {
        code += "return string.find(S, P, A)";
    } else if (function == "plain") {
        code += "return string.find(S, P, A, true)";
    } else if (function == "match") {
        code += "return string.match(S, P, A)";
    } else if (function == "gmatch") {
        code += "local r, n = {}, 0\n"
                "for a, b in string.gmatch(S, P) do n = n + 1 r[n] = tostring(a) .. '|' .. tostring(b) if n > 500 then break end end\n"
                "return n, table.concat(r, ',')";
    } else if (function == "gsub") {
        code += "return string.gsub(S, P, R, A)";
    } else if (function == "gsubtable") {
        code += "return string.gsub(S, P, {a = R, b = false, c = 7, [''] = R .. R}, A)";
    } else if (function == "gsubfunction") {
        code += "return string.gsub(S, P, function(...) local n = select('#', ...)\n"
                "  if n % 3 == 0 then return nil elseif n % 3 == 1 then return R .. tostring((...)) end return false end, A)";
    } else {
        return 0;
    }
    static LuaInstance* host = [] {
        auto* made = new LuaInstance();
        made->SetInstructionBudget(kBudget);
        return made;
    }();
    const std::string ours = luaoracle::RunSandboxed(*host, code);
    if (ours.rfind("failed:", 0) == 0) {
        return 0;
    }
    const std::string library = luaoracle::RunPlain(code);
    if (ours != library) {
        std::fprintf(stderr, "the sandbox and the library differ\n%s\n  sandbox: %s\n  library: %s\n", code.c_str(),
                     ours.c_str(), library.c_str());
        std::abort();
    }
    return 0;
}
