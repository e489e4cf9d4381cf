// One name means one file in every file function of the foundation, the one the kernel's own
// calls find: ".." after a link is the link target's parent, and ".." after a missing folder or
// a file is refused. Each function is run on a layout and the same call of the kernel on a copy
// of it; what they answer and what the folder holds afterwards must agree. The one difference
// allowed is the protected-links rule: another user's link in a sticky folder that every user
// may write is not followed whatever the kernel's setting, and where this kernel follows it the
// difference is told.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/SaveFile.h"
#include "foundation/SaveQueue.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The current folder for a while.
struct InFolder {
    explicit InFolder(const fs::path& folder) : before(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before); }
    fs::path before;
};

// far/s.dat "far", far/deep/, far/empty/, ./s.dat "here", ./l -> far/deep, plain.txt, empty/, src.dat;
// as root also shared/ (sticky, every user may write) with theirs -> ../far/deep of another user.
void MakeLayout(const fs::path& root)
{
    fs::create_directories(root / "far" / "deep");
    fs::create_directories(root / "far" / "empty");
    fs::create_directories(root / "empty");
    auto put = [&](const char* name, const char* text) {
        std::FILE* f = std::fopen((root / name).c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
    };
    put("far/s.dat", "far");
    put("s.dat", "here");
    put("plain.txt", "plain");
    put("src.dat", "source");
    fs::create_symlink("far/deep", root / "l");
    if (::geteuid() == 0) {
        fs::create_directories(root / "shared");
        fs::permissions(root / "shared", fs::perms::all | fs::perms::sticky_bit);
        fs::create_symlink("../far/deep", root / "shared" / "theirs");
        EXPECT_EQ(::lchown((root / "shared" / "theirs").c_str(), 65534, 65534), 0);
    }
}

// The kernel follows links by the protected-links rule (fs.protected_symlinks 1).
bool KernelProtectsLinks()
{
    std::FILE* f = std::fopen("/proc/sys/fs/protected_symlinks", "r");
    int value = 0;
    if (f) {
        if (std::fscanf(f, "%d", &value) != 1)
            value = 0;
        std::fclose(f);
    }
    return value == 1;
}

// What a folder holds, links not followed: "name: content", "name/", "name -> target".
std::string Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        if (it->is_symlink()) {
            entries[name] = " -> " + fs::read_symlink(it->path()).string();
            it.disable_recursion_pending();
        } else if (it->is_directory()) {
            entries[name] = "/";
        } else {
            std::FILE* f = std::fopen(it->path().c_str(), "rb");
            std::string text;
            for (int c; f && (c = std::fgetc(f)) != EOF;)
                text += static_cast<char>(c);
            if (f)
                std::fclose(f);
            entries[name] = ": " + text;
        }
    }
    std::string out;
    for (const auto& [name, what] : entries)
        out += name + what + "\n";
    return out;
}

std::string KernelRead(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd < 0)
        return "refused";
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(fd);
    return text;
}

std::string KernelWrite(const std::string& name, int flags, const char* text)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0)
        return "0";
    const bool ok = ::write(fd, text, std::char_traits<char>::length(text)) >= 0;
    ::close(fd);
    return ok ? "1" : "0";
}

std::string Flag(bool ok)
{
    return ok ? "1" : "0";
}

struct Call {
    const char* name;
    const char* last; // the last part the layout's prefix is followed by
    std::function<std::string(const Kelb::String& name)> engine;
    std::function<std::string(const std::string& name)> kernel;
    // The answer for a name through a link that may not be followed.
    const char* throughAForeignLink = "0";
};

} // namespace

TEST(OneNameOneFile, EveryFileFunctionFindsTheFileTheKernelFinds)
{
    const Call calls[] = {
        {"ReadFile", "s.dat",
         [](const Kelb::String& n) { ByteBuffer b; return Win::Util::ReadFile(n, b) ? std::string(b.ToText().CStr()) : "refused"; },
         KernelRead, "refused"},
        {"a file stream read", "s.dat",
         [](const Kelb::String& n) {
             Kelb::IO::FileStream s(n, kStreamRead);
             if (!s.IsGood())
                 return std::string("refused");
             char buffer[64] = {};
             return std::string(buffer, s.ReadBlock(buffer, sizeof buffer));
         },
         KernelRead, "refused"},
        {"FileSize", "s.dat",
         [](const Kelb::String& n) { u64 size = 0; return Win::Util::FileSize(n, size) ? std::to_string(size) : "refused"; },
         [](const std::string& n) { const std::string t = KernelRead(n); return t == "refused" ? t : std::to_string(t.size()); },
         "refused"},
        // An entry that is there but cannot be reached counts as there.
        {"FileExists", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::FileExists(n)); },
         [](const std::string& n) {
             struct stat st;
             return Flag(::stat(n.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR));
         },
         "1"},
        {"DirectoryExists", "deep", [](const Kelb::String& n) { return Flag(Win::Util::DirectoryExists(n)); },
         [](const std::string& n) { struct stat st; return Flag(::stat(n.c_str(), &st) == 0 && S_ISDIR(st.st_mode)); }},
        {"SaveFile", "s.dat", [](const Kelb::String& n) { return Flag(Kelb::IO::SaveFile(n, "saved", 5)); },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"SaveFile of a new file", "new.dat", [](const Kelb::String& n) { return Flag(Kelb::IO::SaveFile(n, "saved", 5)); },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"SaveFile of a name that ends as a folder's", "s.dat\\.",
         [](const Kelb::String& n) { return Flag(Kelb::IO::SaveFile(n, "saved", 5)); },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"WriteFile", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::WriteFile(n, Kelb::String("saved"))); },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"a file stream written", "s.dat",
         [](const Kelb::String& n) { Kelb::IO::FileStream s(n, kStreamWrite); return Flag(s.WriteBlock("saved", 5) == 5); },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"AppendToFile", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::AppendToFile(n, Kelb::String("+"))); },
         [](const std::string& n) { return KernelWrite(n, O_APPEND, "+"); }},
        {"the writer thread", "s.dat",
         [](const Kelb::String& n) {
             Kelb::IO::SaveQueue queue;
             queue.MakeCurrent();
             bool ok = false;
             Kelb::IO::SaveLater(n, std::vector<u8> {'s', 'a', 'v', 'e', 'd'}, 0,
                                 [&](const Kelb::IO::SaveOutcome& o) { ok = o.ok; });
             queue.WaitAll();
             queue.Deliver();
             queue.Leave();
             return Flag(ok);
         },
         [](const std::string& n) { return KernelWrite(n, O_TRUNC, "saved"); }},
        {"DeleteFile", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::DeleteFile(n)); },
         [](const std::string& n) { return Flag(::unlink(n.c_str()) == 0); }},
        {"MoveFile from it", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::MoveFile(n, "moved.dat", false)); },
         [](const std::string& n) { return Flag(::rename(n.c_str(), "moved.dat") == 0); }},
        {"MoveFile onto it", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::MoveFile("src.dat", n, true)); },
         [](const std::string& n) { return Flag(::rename("src.dat", n.c_str()) == 0); }},
        {"CopyFile from it", "s.dat", [](const Kelb::String& n) { return Flag(Win::Util::CopyFile(n, "copy.dat", false)); },
         [](const std::string& n) {
             const std::string t = KernelRead(n);
             return t == "refused" ? "0" : KernelWrite("copy.dat", O_EXCL, t.c_str());
         }},
        {"CreateSubDir", "made",
         [](const Kelb::String& n) { return Flag(Win::Util::CreateSubDir(n)); },
         [](const std::string& n) {
             // Every level in turn, one already there taken as it is.
             for (size_t i = 1; i <= n.size(); ++i)
                 if ((i == n.size() || n[i] == '/') && ::mkdir(n.substr(0, i).c_str(), 0777) != 0 && errno != EEXIST)
                     return "0";
             return "1";
         }},
        {"RemoveDirectory", "empty", [](const Kelb::String& n) { return Flag(Win::Util::RemoveDirectory(n)); },
         [](const std::string& n) { return Flag(::rmdir(n.c_str()) == 0); }},
    };
    // The name before its last part; "shared\\theirs" is another user's link in a sticky folder
    // that every user may write.
    const char* prefixes[] = {"l\\..\\", "missing\\..\\", "plain.txt\\..\\", "far\\..\\", "l\\.\\..\\", "l\\..\\..\\",
                              "l/../", "", "shared\\theirs\\..\\"};
    const bool root = ::geteuid() == 0;
    const bool kernelProtects = KernelProtectsLinks();
    TempFolder dir;
    for (const Call& call : calls) {
        for (const char* prefix : prefixes) {
            const bool foreign = std::string(prefix).rfind("shared", 0) == 0;
            if (foreign && !root) {
                continue; // only root can give a link to another user
            }
            for (const bool absolute : {false, true}) {
                const fs::path kernelRoot = dir.path / "kernel";
                const fs::path engineRoot = dir.path / "engine";
                fs::remove_all(kernelRoot);
                fs::remove_all(engineRoot);
                MakeLayout(kernelRoot);
                MakeLayout(engineRoot);
                std::string relative = std::string(prefix) + call.last;
                std::string native = relative;
                for (char& c : native)
                    if (c == '\\')
                        c = '/';
                std::string kernelAnswer, engineAnswer;
                {
                    InFolder here(kernelRoot);
                    kernelAnswer = call.kernel(absolute ? (kernelRoot / native).string() : native);
                }
                {
                    InFolder here(engineRoot);
                    std::string engineRootText = engineRoot.string();
                    for (char& c : engineRootText)
                        if (c == '/')
                            c = '\\';
                    const std::string name = absolute ? engineRootText + "\\" + relative : relative;
                    engineAnswer = call.engine(Kelb::String(name.c_str()));
                }
                const std::string row = std::string(call.name) + " of " + (absolute ? "<folder>\\" : "") + relative;
                if (foreign && !kernelProtects) {
                    // The protected-links rule holds whatever the kernel's setting: the link is
                    // not followed, nothing is read or changed, and an entry reached through it
                    // is there but cannot be reached.
                    fs::remove_all(kernelRoot);
                    MakeLayout(kernelRoot);
                    EXPECT_EQ(engineAnswer, call.throughAForeignLink) << row;
                    EXPECT_EQ(Snapshot(engineRoot), Snapshot(kernelRoot)) << row;
                    if (engineAnswer != kernelAnswer) {
                        std::printf("%s: differs from the kernel's own call (%s, not %s) only by the protected-links "
                                    "rule, which this kernel does not apply (fs.protected_symlinks 0)\n",
                                    row.c_str(), engineAnswer.c_str(), kernelAnswer.c_str());
                    }
                    continue;
                }
                EXPECT_EQ(engineAnswer, kernelAnswer) << row;
                EXPECT_EQ(Snapshot(engineRoot), Snapshot(kernelRoot)) << row;
            }
        }
    }
}
