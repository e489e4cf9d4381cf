// Child processes on posix_spawn and waitpid.
#include "file_place.h"
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "winapi/memory.h"
#include "winapi/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct ProcessObject : winapi::KernelObject {
    pid_t pid = 0;
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;

    // Reaps the child when it has ended; true once it has.
    bool Poll(bool block)
    {
        if (exited) return true;
        int status = 0;
        pid_t r;
        do {
            r = waitpid(pid, &status, block ? 0 : WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == pid) {
            exited = true;
            exitCode = WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status))
                                         : static_cast<DWORD>(128 + WTERMSIG(status));
        } else if (r < 0) {
            exited = true; // not our child any more
            exitCode = 0;
        }
        return exited;
    }
    bool Close() override
    {
        // A child still running when its last handle goes is reaped when it ends.
        if (!Poll(false)) {
            const pid_t child = pid;
            try {
                std::thread([child] {
                    int status = 0;
                    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
            } catch (const std::system_error&) {
            }
        }
        return true;
    }
};

struct ThreadObject : winapi::KernelObject {};

// Splits a command line by the Windows rules: blanks separate arguments, double
// quotes group, 2n backslashes before a quote give n backslashes, 2n+1 give a quote.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> args;
    std::string cur;
    bool inQuotes = false, any = false;
    for (std::size_t i = 0; i < line.size();) {
        char c = line[i];
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') {
                ++n;
                ++i;
            }
            if (i < line.size() && line[i] == '"') {
                cur.append(n / 2, '\\');
                if (n % 2) {
                    cur += '"';
                    ++i;
                }
            } else {
                cur.append(n, '\\');
            }
            any = true;
            continue;
        }
        if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
            ++i;
            continue;
        }
        if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
            ++i;
            continue;
        }
        cur += c;
        any = true;
        ++i;
    }
    if (any) args.push_back(cur);
    return args;
}

std::string NativePath(std::string p)
{
    for (auto& c : p) {
        if (c == '\\') c = '/';
    }
    if (p.size() > 4 && winapi::detail::EqualsNoCase(p.substr(p.size() - 4), ".exe")) {
        struct stat st;
        if (stat(p.c_str(), &st) != 0) p.resize(p.size() - 4);
    }
    return p;
}

// Whether the program held (a descriptor without access) is a script: its interpreter opens it
// by its name, so it is started by its name. Also when it cannot be read through the
// descriptor (no /proc): its name is what is left.
bool IsScript(int image)
{
    const std::string held = "/proc/self/fd/" + std::to_string(image);
    const int fd = open(held.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return true;
    char start[2] = {};
    const bool script = read(fd, start, 2) == 2 && start[0] == '#' && start[1] == '!';
    close(fd);
    return script;
}

// The entries of an environment block; false when a UTF-16 entry has no exact form (a unit
// without its pair would give the program another name or value).
bool EnvironmentBlock(const void* block, bool unicode, std::vector<std::string>& out)
{
    out.clear();
    if (unicode) {
        const auto* p = static_cast<const char16_t*>(block);
        while (*p) {
            std::size_t n = 0;
            while (p[n]) ++n;
            out.emplace_back();
            if (!winapi::detail::Utf16ToUtf8Exact(p, out.back())) return false;
            p += n + 1;
        }
    } else {
        const auto* p = static_cast<const char*>(block);
        while (*p) {
            out.emplace_back(p);
            p += std::strlen(p) + 1;
        }
    }
    return true;
}

} // namespace

BOOL CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                    DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory, LPSTARTUPINFOW,
                    LPPROCESS_INFORMATION info)
{
    if (info) *info = PROCESS_INFORMATION{};
    // The program, its folder and its arguments are given exactly or not at all: a UTF-16 unit
    // without its pair would name another file.
    std::string line, application, folder;
    if ((commandLine && !winapi::detail::Utf16ToUtf8Exact(commandLine, line)) ||
        (applicationName && !winapi::detail::Utf16ToUtf8Exact(applicationName, application)) ||
        (currentDirectory && !winapi::detail::Utf16ToUtf8Exact(currentDirectory, folder))) {
        std::fprintf(stderr, "winapi: a program, folder or argument holds a UTF-16 unit without its pair; the "
                     "program is not started\n");
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    std::vector<std::string> args = SplitCommandLine(line);
    std::string program = applicationName ? application : (args.empty() ? "" : args[0]);
    if (program.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    program = NativePath(program);
    if (args.empty()) args.push_back(program);
    // Only the first word of a command line, and only without a folder, is looked up on PATH.
    // Any other relative path, an application name without a folder too, counts from the
    // caller's folder, not from the one the program starts in.
    const bool search = !applicationName && program.find('/') == std::string::npos;
    if (program[0] != '/' && !search) {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here)) program = std::string(here) + "/" + program;
    }

    // The program and its folder are reached through links only where the protected-links
    // rule allows (told on standard error otherwise), and each is held open as its walk found
    // it: the program is started through its descriptor, and starts in the folder held.
    int image = -1, dir = -1;
    auto refused = [&](int error) {
        if (image >= 0) close(image);
        if (dir >= 0) close(dir);
        SetLastError(error == ENOENT ? ERROR_FILE_NOT_FOUND
                     : error == EACCES || error == ELOOP ? ERROR_ACCESS_DENIED
                                                         : ERROR_INVALID_PARAMETER);
        return FALSE;
    };
    std::string started = program;
    if (!search) {
        image = winapi::detail::OpenNamed(program, O_PATH);
        if (image < 0) return refused(errno);
        if (!IsScript(image)) started = "/proc/self/fd/" + std::to_string(image);
    }
    if (currentDirectory) {
        dir = winapi::detail::OpenNamed(NativePath(folder), O_PATH | O_DIRECTORY);
        if (dir < 0) return refused(errno);
    }

    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    std::vector<char*> envp;
    char** env = environ;
    if (environment) {
        if (!EnvironmentBlock(environment, (creationFlags & CREATE_UNICODE_ENVIRONMENT) != 0, envStrings)) {
            std::fprintf(stderr, "winapi: an environment variable holds a UTF-16 unit without its pair; the program "
                         "is not started\n");
            return refused(EINVAL);
        }
        for (auto& e : envStrings) envp.push_back(e.data());
        envp.push_back(nullptr);
        env = envp.data();
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (dir >= 0) posix_spawn_file_actions_addfchdir_np(&actions, dir);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (creationFlags & CREATE_NEW_PROCESS_GROUP) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = 0;
    int r = search ? posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), env)
                   : posix_spawn(&pid, started.c_str(), &actions, &attr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (dir >= 0) close(dir);
    if (image >= 0) close(image);
    if (r != 0) {
        SetLastError(r == ENOENT ? ERROR_FILE_NOT_FOUND : r == EACCES ? ERROR_ACCESS_DENIED : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* p = new ProcessObject;
    p->pid = pid;
    HANDLE process = winapi::AddKernelObject(p);
    HANDLE thread = winapi::AddKernelObject(new ThreadObject);
    if (info) {
        info->hProcess = process;
        info->hThread = thread;
        info->dwProcessId = static_cast<DWORD>(pid);
        info->dwThreadId = static_cast<DWORD>(pid);
    } else {
        CloseHandle(process);
        CloseHandle(thread);
    }
    return TRUE;
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* count)
{
    if (!count) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    *count = 0;
    const std::vector<std::string> args = SplitCommandLine(commandLine ? winapi::detail::Utf16ToUtf8(commandLine) : "");
    std::vector<std::u16string> wide;
    std::size_t characters = 0;
    for (const auto& a : args) {
        wide.push_back(winapi::detail::Utf8ToUtf16(a));
        characters += wide.back().size() + 1;
    }
    // One block: the pointers (and a null), then the texts.
    const std::size_t table = (wide.size() + 1) * sizeof(LPWSTR);
    auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, table + characters * sizeof(char16_t)));
    if (!block) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* pointers = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<char16_t*>(block + table);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        pointers[i] = reinterpret_cast<LPWSTR>(text);
        std::memcpy(text, wide[i].c_str(), (wide[i].size() + 1) * sizeof(char16_t));
        text += wide[i].size() + 1;
    }
    pointers[wide.size()] = nullptr;
    *count = static_cast<int>(wide.size());
    return pointers;
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    auto* p = winapi::FindKernelObjectOf<ProcessObject>(process);
    if (!p || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    p->Poll(false);
    *exitCode = p->exitCode;
    return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    auto* p = winapi::FindKernelObjectOf<ProcessObject>(process);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!p->Poll(false)) {
        kill(p->pid, SIGKILL);
        p->Poll(true);
        p->exitCode = exitCode;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    auto* p = winapi::FindKernelObjectOf<ProcessObject>(handle);
    if (!p) {
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    if (milliseconds == INFINITE) {
        p->Poll(true);
        return WAIT_OBJECT_0;
    }
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!p->Poll(false)) {
        if (std::chrono::steady_clock::now() >= until) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return WAIT_OBJECT_0;
}
