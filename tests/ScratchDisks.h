// Folders a save cannot go into, for the tests of what the player is told:
// - ReadOnlyFolder: a folder with its files as they are, that this program cannot write
//   into: for a user its mode (0500); for root, whom no mode stops, a small file system of its
//   own mounted read-only over it with a copy of its files (when the system lets root mount);
// - FullFolder: a folder with its files on a small file system of its own that is filled up,
//   so that a save meets a full disk (only where root may mount).
// Each gives the folder back as it was when it goes.
#pragma once
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ZizTest {

class MountedCopy {
public:
    // Mounts a file system of size bytes over folder holding a copy of its files; false when
    // it cannot be mounted.
    bool Mount(const std::string& where, const char* size)
    {
        namespace fs = std::filesystem;
        std::vector<std::pair<fs::path, std::string>> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(where, ec)) {
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                files.emplace_back(entry.path().filename(), std::string(std::istreambuf_iterator<char>(in), {}));
            }
        }
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            return false;
        }
        folder = where;
        for (const auto& [name, bytes] : files) {
            std::ofstream(fs::path(where) / name, std::ios::binary) << bytes;
        }
        return true;
    }
    bool Remount(unsigned long flags)
    {
        return ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr) == 0;
    }
    ~MountedCopy()
    {
        if (!folder.empty()) {
            ::umount2(folder.c_str(), MNT_DETACH);
        }
    }
    bool Mounted() const { return !folder.empty(); }

private:
    std::string folder;
};

class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const std::string& where) : folder(where)
    {
        if (::geteuid() != 0) {
            made = ::chmod(folder.c_str(), 0500) == 0;
            reason = "there is no permission to write it";
            return;
        }
        made = copy.Mount(folder, "1m") && copy.Remount(MS_RDONLY);
        reason = "the disk is read-only";
    }
    ~ReadOnlyFolder()
    {
        if (::geteuid() != 0) {
            ::chmod(folder.c_str(), 0755);
        }
    }
    // False: the system did not let the folder be made read-only.
    bool Made() const { return made; }
    // How the game tells a save that it refused.
    const std::string& Reason() const { return reason; }

private:
    std::string folder;
    MountedCopy copy;
    bool made = false;
    std::string reason;
};

class FullFolder {
public:
    explicit FullFolder(const std::string& where)
    {
        if (::geteuid() != 0 || !copy.Mount(where, "64k")) {
            return;
        }
        // Filled up, a page at a time, until the disk takes no more.
        std::ofstream filler(where + "/filler", std::ios::binary);
        const std::string page(4096, 'f');
        for (int i = 0; i < 64 && filler.write(page.data(), std::streamsize(page.size())) && filler.flush(); ++i) {
        }
        filler.close();
        made = true;
    }
    bool Made() const { return made; }

private:
    MountedCopy copy;
    bool made = false;
};

} // namespace ZizTest
