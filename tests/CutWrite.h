// Runs a write in a child process whose files may grow to limit bytes at most (the write is cut
// short there, as on a full disk), and tells how it went.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <cstddef>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace ZizTest {

// True when a temporary of the save path (".~" and a number) is left in the folder (written
// with "/" or "\").
inline bool TemporaryLeft(std::string name)
{
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const std::filesystem::path folder(name);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(".~", 0) == 0)
            return true;
    return false;
}

enum class CutResult { kFailed, kSucceeded, kCrashed };

template <class Write>
CutResult WriteCutShort(std::size_t limit, Write&& write)
{
    const pid_t child = fork();
    if (child == 0) {
        // A write past the limit fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit r {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        setrlimit(RLIMIT_FSIZE, &r);
        const bool ok = write();
        _exit(ok ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return CutResult::kCrashed;
    return WEXITSTATUS(status) == 1 ? CutResult::kSucceeded
         : WEXITSTATUS(status) == 0 ? CutResult::kFailed
                                    : CutResult::kCrashed;
}

} // namespace ZizTest
