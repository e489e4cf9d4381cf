// The registry: typed values under keys, in one file of the user's config folder.
//
// File: a first line "zizreg 1", then one line per key ("k <path>") followed by
// its values ("v <type> <name> <data>"); paths, names and data are hex-coded.
// The file is replaced as a whole (written to a temporary file, then renamed).
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "winapi/registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMaxValue = 1 << 20;
constexpr std::size_t kMaxFile = 16 << 20;
constexpr std::size_t kMaxPath = 1024;
const char* kShellFolders = "software\\microsoft\\windows\\currentversion\\explorer\\shell folders";

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string path; // as first written, e.g. "HKEY_CURRENT_USER\Software\Kelb Games"
    std::map<std::string, Value> values; // by lower-case name
};

struct OpenKey {
    std::string path; // lower case
};

struct Store {
    std::recursive_mutex lock;
    std::string file; // the file loaded last
    std::map<std::string, Key> keys; // by lower-case path
    std::map<HKEY, std::unique_ptr<OpenKey>> open;
};

Store& TheStore()
{
    static Store* s = new Store;
    return *s;
}

std::string Lower(std::string s)
{
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

std::string Hex(const void* data, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out.empty() ? "-" : out;
}

bool Unhex(const std::string& s, std::string& out, std::size_t limit)
{
    out.clear();
    if (s == "-") return true;
    if (s.size() % 2 || s.size() / 2 > limit) return false;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = s[i + k];
            int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        out += static_cast<char>(v);
    }
    return true;
}

std::string StoreFile()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home && *home ? home : "/tmp") + "/.config";
    }
    return base + "/Kelb Games/registry";
}

void Load(Store& s, const std::string& file)
{
    s.file = file;
    s.keys.clear();
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    in.seekg(0, std::ios::end);
    auto size = static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0));
    in.seekg(0);
    if (size > kMaxFile) {
        std::fprintf(stderr, "winapi: registry file %s is too large; ignored\n", file.c_str());
        return;
    }
    std::string line;
    if (!std::getline(in, line) || line != "zizreg 1") {
        std::fprintf(stderr, "winapi: registry file %s is not a registry; ignored\n", file.c_str());
        return;
    }
    Key* current = nullptr;
    int number = 1, bad = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::string kind, a, b, c;
        words >> kind >> a;
        std::string text;
        if (kind == "k" && Unhex(a, text, kMaxPath) && !text.empty()) {
            current = &s.keys[Lower(text)];
            current->path = text;
            continue;
        }
        words >> b >> c;
        std::string name, data;
        char* end = nullptr;
        unsigned long type = std::strtoul(a.c_str(), &end, 10);
        if (kind == "v" && current && end && *end == 0 && !a.empty() && type <= 0xFFFFFFFFul &&
            Unhex(b, name, kMaxPath) && Unhex(c, data, kMaxValue)) {
            Value& v = current->values[Lower(name)];
            v.name = name;
            v.type = static_cast<DWORD>(type);
            v.data.assign(data.begin(), data.end());
            continue;
        }
        if (!line.empty()) ++bad;
    }
    if (bad) std::fprintf(stderr, "winapi: registry file %s: %d unreadable lines skipped\n", file.c_str(), bad);
}

bool MakeFolders(const std::string& file)
{
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i] != '/') continue;
        std::string dir = file.substr(0, i);
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool Save(Store& s)
{
    if (!MakeFolders(s.file)) return false;
    std::string tmp = s.file + ".tmp" + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << "zizreg 1\n";
        for (auto& [lower, key] : s.keys) {
            out << "k " << Hex(key.path.data(), key.path.size()) << "\n";
            for (auto& [n, v] : key.values) {
                out << "v " << v.type << " " << Hex(v.name.data(), v.name.size()) << " " << Hex(v.data.data(), v.data.size())
                    << "\n";
            }
        }
        out.flush();
        if (!out) {
            out.close();
            std::remove(tmp.c_str());
            return false;
        }
    }
    if (std::rename(tmp.c_str(), s.file.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

// The store for the current config folder (tests move it with XDG_CONFIG_HOME).
Store& Current()
{
    Store& s = TheStore();
    std::string file = StoreFile();
    if (file != s.file) Load(s, file);
    return s;
}

bool RootName(HKEY key, std::string& out)
{
    if (key == HKEY_CURRENT_USER) out = "HKEY_CURRENT_USER";
    else if (key == HKEY_LOCAL_MACHINE) out = "HKEY_LOCAL_MACHINE";
    else if (key == HKEY_CLASSES_ROOT) out = "HKEY_CLASSES_ROOT";
    else if (key == HKEY_USERS) out = "HKEY_USERS";
    else return false;
    return true;
}

// The full path of a key handle and a sub-key; false for an unknown handle.
bool Resolve(Store& s, HKEY key, LPCWSTR subKey, std::string& path)
{
    if (!RootName(key, path)) {
        auto it = s.open.find(key);
        if (it == s.open.end()) return false;
        path = it->second->path;
    }
    std::string sub = subKey ? winapi::detail::Utf16ToUtf8(subKey) : "";
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (!sub.empty()) path += "\\" + sub;
    return path.size() <= kMaxPath;
}

bool IsShellFolders(const std::string& lowerPath, std::string& root)
{
    auto slash = lowerPath.find('\\');
    if (slash == std::string::npos) return false;
    root = lowerPath.substr(0, slash);
    return lowerPath.substr(slash + 1) == kShellFolders;
}

bool Exists(Store& s, const std::string& path)
{
    std::string lower = Lower(path);
    if (lower.find('\\') == std::string::npos) return true; // a root
    if (s.keys.count(lower)) return true;
    for (auto& [k, v] : s.keys) {
        if (k.size() > lower.size() && k.compare(0, lower.size(), lower) == 0 && k[lower.size()] == '\\') return true;
    }
    for (const char* root : {"hkey_current_user\\", "hkey_local_machine\\"}) {
        std::string virt = root + std::string(kShellFolders);
        if (virt == lower || (virt.size() > lower.size() && virt.compare(0, lower.size(), lower) == 0 &&
                              virt[lower.size()] == '\\'))
            return true;
    }
    return false;
}

std::string FolderPath(int csidl)
{
    char buf[MAX_PATH] = {};
    return SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK ? std::string(buf) : std::string();
}

// The folders of this system, so that every user path agrees with SHGetFolderPathA.
bool ShellFolder(const std::string& root, const std::string& lowerName, std::string& out)
{
    int csidl;
    const char* below = "";
    if (root == "hkey_current_user") {
        if (lowerName == "appdata") csidl = CSIDL_APPDATA;
        else if (lowerName == "local appdata") csidl = CSIDL_LOCAL_APPDATA;
        else if (lowerName == "personal") csidl = CSIDL_PERSONAL;
        else if (lowerName == "desktop") csidl = CSIDL_DESKTOPDIRECTORY;
        else if (lowerName == "programs") csidl = CSIDL_APPDATA, below = "\\applications";
        else return false;
    } else if (root == "hkey_local_machine") {
        if (lowerName == "common appdata") csidl = CSIDL_COMMON_APPDATA;
        else if (lowerName == "common programs") csidl = CSIDL_COMMON_APPDATA, below = "\\applications";
        else return false;
    } else {
        return false;
    }
    out = FolderPath(csidl);
    if (out.empty()) return false;
    out += below;
    return true;
}

LSTATUS Answer(DWORD type, const BYTE* bytes, std::size_t n, LPDWORD typeOut, LPBYTE data, LPDWORD size)
{
    if (typeOut) *typeOut = type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD have = *size;
    *size = static_cast<DWORD>(n);
    if (!data) return ERROR_SUCCESS;
    if (have < n) return ERROR_MORE_DATA;
    if (n) std::memcpy(data, bytes, n);
    return ERROR_SUCCESS;
}

HKEY NewHandle(Store& s, const std::string& path)
{
    auto k = std::make_unique<OpenKey>();
    k->path = path;
    HKEY h = reinterpret_cast<HKEY>(k.get());
    s.open[h] = std::move(k);
    return h;
}

std::string ValueName(LPCWSTR name) { return name ? winapi::detail::Utf16ToUtf8(name) : ""; }

LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size)
{
    if (size > kMaxValue || (size && !data) || name.size() > kMaxPath) return ERROR_INVALID_PARAMETER;
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, nullptr, path)) return ERROR_INVALID_HANDLE;
    if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED; // no values on the roots
    const std::string lower = Lower(path);
    auto before = s.keys.find(lower);
    const bool hadKey = before != s.keys.end();
    Key kept = hadKey ? before->second : Key{};
    Key& k = s.keys[lower];
    if (k.path.empty()) k.path = path;
    Value& v = k.values[Lower(name)];
    v.name = name;
    v.type = type;
    v.data.assign(data, data + size);
    if (Save(s)) return ERROR_SUCCESS;
    // Nothing changes when the change cannot be kept.
    if (hadKey) s.keys[lower] = std::move(kept);
    else s.keys.erase(lower);
    return ERROR_ACCESS_DENIED;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, subKey, path)) return ERROR_INVALID_HANDLE;
    if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(s, Lower(path));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, subKey, path)) return ERROR_INVALID_HANDLE;
    bool existed = Exists(s, path);
    if (!existed) {
        Key& k = s.keys[Lower(path)];
        k.path = path;
        if (!Save(s)) {
            s.keys.erase(Lower(path));
            return ERROR_ACCESS_DENIED;
        }
    }
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    *result = NewHandle(s, Lower(path));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, nullptr, path)) return ERROR_INVALID_HANDLE;
    std::string lower = Lower(path);
    std::string name = Lower(ValueName(valueName));
    std::string root, folder;
    if (IsShellFolders(lower, root) && ShellFolder(root, name, folder)) {
        std::u16string w = winapi::detail::Utf8ToUtf16(folder);
        return Answer(REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), (w.size() + 1) * sizeof(char16_t), type, data,
                      dataSize);
    }
    auto k = s.keys.find(lower);
    if (k == s.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
    return Answer(v->second.type, v->second.data.data(), v->second.data.size(), type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    return SetValue(key, ValueName(valueName), type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string name = valueName ? valueName : "";
    if (data && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        std::string text(reinterpret_cast<const char*>(data), dataSize);
        if (type != REG_MULTI_SZ) text = text.substr(0, strnlen(text.c_str(), text.size()));
        std::u16string w = winapi::detail::Utf8ToUtf16(text);
        w.push_back(0);
        return SetValue(key, name, type, reinterpret_cast<const BYTE*>(w.data()),
                        static_cast<DWORD>(w.size() * sizeof(char16_t)));
    }
    return SetValue(key, name, type, data, dataSize);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, nullptr, path)) return ERROR_INVALID_HANDLE;
    auto k = s.keys.find(Lower(path));
    if (k == s.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.values.find(Lower(ValueName(valueName)));
    if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
    auto kept = k->second.values.extract(v);
    if (Save(s)) return ERROR_SUCCESS;
    k->second.values.insert(std::move(kept));
    return ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, subKey, path)) return ERROR_INVALID_HANDLE;
    std::string lower = Lower(path);
    if (lower.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;
    if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
    for (auto& [k, v] : s.keys) {
        if (k.size() > lower.size() && k.compare(0, lower.size(), lower) == 0 && k[lower.size()] == '\\')
            return ERROR_ACCESS_DENIED; // has sub-keys
    }
    std::string root;
    if (IsShellFolders(lower, root)) return ERROR_ACCESS_DENIED;
    auto kept = s.keys.extract(lower);
    if (Save(s)) return ERROR_SUCCESS;
    if (!kept.empty()) s.keys.insert(std::move(kept));
    return ERROR_ACCESS_DENIED;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME*)
{
    Store& s = Current();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    std::string path;
    if (!Resolve(s, key, nullptr, path)) return ERROR_INVALID_HANDLE;
    std::string lower = Lower(path);
    std::vector<std::string> children;
    for (auto& [k, v] : s.keys) {
        if (k.size() > lower.size() && k.compare(0, lower.size(), lower) == 0 && k[lower.size()] == '\\') {
            std::string child = k.substr(lower.size() + 1);
            child = child.substr(0, child.find('\\'));
            if (std::find(children.begin(), children.end(), child) == children.end()) children.push_back(child);
        }
    }
    std::size_t longestChild = 0;
    for (auto& c : children) longestChild = std::max(longestChild, winapi::detail::Utf8ToUtf16(c).size());
    DWORD count = 0, longestName = 0, longestData = 0;
    auto k = s.keys.find(lower);
    if (k != s.keys.end()) {
        for (auto& [n, v] : k->second.values) {
            ++count;
            longestName = std::max<DWORD>(longestName, static_cast<DWORD>(winapi::detail::Utf8ToUtf16(v.name).size()));
            longestData = std::max<DWORD>(longestData, static_cast<DWORD>(v.data.size()));
        }
    }
    if (keyClass && classLength && *classLength) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(children.size());
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(longestChild);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = count;
    if (maxValueNameLength) *maxValueNameLength = longestName;
    if (maxValueLength) *maxValueLength = longestData;
    if (securityDescriptor) *securityDescriptor = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    std::string root;
    if (RootName(key, root)) return ERROR_SUCCESS;
    Store& s = TheStore();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}
