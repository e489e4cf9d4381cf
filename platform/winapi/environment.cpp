// Environment variables and the command line.
#include "text_util.h"
#include "winapi/environment.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Reads, sets and expands environment variables through the C library, whose strings are treated
// as UTF-8, and rebuilds the process's command line. The wide calls convert their text and then
// use the same lookup or the narrow setter, so an empty name or one containing '=' is refused on
// both paths. The command line is built once on first use, and its wide and narrow forms are kept
// as separate copies.
bool ValidName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

const char* Lookup(const std::string& name)
{
    if (!ValidName(name)) return nullptr;
    return std::getenv(name.c_str());
}

const std::string& CommandLineUtf8()
{
    static const std::string line = [] {
        // The system lists the arguments here with a zero byte after each, which is why the loop
        // below splits at zeros and quotes every piece before joining them with spaces.
        std::ifstream in("/proc/self/cmdline", std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string out;
        std::size_t start = 0;
        while (start < raw.size()) {
            std::size_t end = raw.find('\0', start);
            if (end == std::string::npos) end = raw.size();
            if (!out.empty()) out += ' ';
            out += winapi::detail::QuoteArgument(raw.substr(start, end - start));
            start = end + 1;
        }
        return out;
    }();
    return line;
}

} // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size)
{
    const char* value = name ? Lookup(name) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::size_t n = std::strlen(value);
    // For the value "abc" a buffer of 3 is too small and the result is 4, the size needed with the
    // zero; a buffer of 4 is filled and the result is 3, without it. A result not below size thus
    // means nothing was copied.
    if (!buffer || size <= n) return static_cast<DWORD>(n + 1);
    std::memcpy(buffer, value, n + 1);
    return static_cast<DWORD>(n);
}

DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size)
{
    // A name without an exact form names no variable (it would read another one).
    std::string exact;
    const char* value = name && winapi::detail::Utf16ToUtf8Exact(name, exact) ? Lookup(exact) : nullptr;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::u16string w = winapi::detail::Utf8ToUtf16(value);
    // Sizes here count UTF-16 units, not bytes; only the copy below multiplies by the unit size.
    if (!buffer || size <= w.size()) return static_cast<DWORD>(w.size() + 1);
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(w.size());
}

BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value)
{
    if (!name || !ValidName(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A null value removes the variable, while an empty string is passed on as a value; an
    // existing variable is overwritten.
    int r = value ? setenv(name, value, 1) : unsetenv(name);
    return r == 0 ? TRUE : FALSE;
}

BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value)
{
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Exactly or not at all: a UTF-16 unit without its pair would set or remove another variable.
    std::string n, v;
    if (!winapi::detail::Utf16ToUtf8Exact(name, n) || (value && !winapi::detail::Utf16ToUtf8Exact(value, v))) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return SetEnvironmentVariableA(n.c_str(), value ? v.c_str() : nullptr);
}

DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size)
{
    if (!source) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string in(source), out;
    for (std::size_t i = 0; i < in.size();) {
        std::size_t close = in[i] == u'%' ? in.find(u'%', i + 1) : std::u16string::npos;
        // "%%" encloses no name, so it is copied as it stands.
        if (close != std::u16string::npos && close > i + 1) {
            std::string name;
            const std::u16string quoted = in.substr(i + 1, close - i - 1);
            const char* v = winapi::detail::Utf16ToUtf8Exact(quoted.c_str(), name) ? Lookup(name) : nullptr;
            if (v) {
                out += winapi::detail::Utf8ToUtf16(v);
                i = close + 1;
                continue;
            }
        }
        // An unknown name stays in the text. Only its first '%' is passed over, so the closing one
        // can open the next name: with A unset and B set to "x", "%A%B%" becomes "%Ax".
        out += in[i++];
    }
    DWORD need = static_cast<DWORD>(out.size() + 1);
    // The result is the size needed with the zero in either case; a buffer that is too small is
    // left untouched.
    if (destination && size >= need) std::memcpy(destination, out.c_str(), need * sizeof(WCHAR));
    return need;
}

LPWSTR GetCommandLineW()
{
    // Static, so the pointer stays valid after the call and is the same each time; what a caller
    // writes into it is seen by later callers.
    static std::u16string line = winapi::detail::Utf8ToUtf16(CommandLineUtf8());
    return line.data();
}

LPSTR GetCommandLineA()
{
    static std::string line = CommandLineUtf8();
    return line.data();
}
