// registry_bench: the time the typed registry's XML form takes to save and to load a registry
// of many groups (a benchmark, not a test). Each group is one first key part holding two keys,
// "Group<i>.Name" and "Group<i>.Value", so a registry of n groups has 2n entries and its XML
// document a "Registry" element with n children of two children each.
//
//   registry_bench [--runs R] [GROUPS...]
//
// Without sizes it measures 2,000, 10,000 and 50,000 groups. It prints, for each size, the
// processor seconds of SaveXML and of LoadXML (the process's CPU time, so that a busy machine
// changes them little; the fastest of R runs, 2 by default), the wall seconds of SaveXML (which
// include the file's fsync) and the file's size. The file is written to a private folder under
// the system's temporary folder (TMPDIR) and removed at the end.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/LocalRegistry.h"

namespace {

double Seconds(const std::chrono::steady_clock::time_point& since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double CpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<long> sizes;
    int runs = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--runs" && i + 1 < argc) {
            runs = std::max(1, int(std::strtol(argv[++i], nullptr, 10)));
            continue;
        }
        const long n = std::strtol(argv[i], nullptr, 10);
        if (n <= 0) {
            std::fprintf(stderr, "registry_bench: %s is no number of groups\n", argv[i]);
            return 2;
        }
        sizes.push_back(n);
    }
    if (sizes.empty()) {
        sizes = {2000, 10000, 50000};
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ziz_registry_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = (folder / "registry.xml").string();
    std::printf("%10s %10s %14s %14s %14s %10s\n", "groups", "entries", "SaveXML cpu s", "LoadXML cpu s",
                "SaveXML wall s", "bytes");
    int status = 0;
    for (const long n : sizes) {
        LocalRegistry registry;
        for (long i = 0; i < n; ++i) {
            const std::string group = "Group" + std::to_string(i);
            registry.SetString((group + ".Name").c_str(), ("name " + std::to_string(i)).c_str());
            registry.SetString((group + ".Value").c_str(), std::to_string(i * 7).c_str());
        }
        double save = 1e30, load = 1e30, saveWall = 1e30;
        for (int run = 0; run < runs; ++run) {
            auto start = std::chrono::steady_clock::now();
            double cpu = CpuSeconds();
            if (!registry.SaveXML(file.c_str())) {
                std::fprintf(stderr, "registry_bench: SaveXML of %ld groups failed\n", n);
                status = 1;
                break;
            }
            save = std::min(save, CpuSeconds() - cpu);
            saveWall = std::min(saveWall, Seconds(start));
            LocalRegistry loaded;
            cpu = CpuSeconds();
            if (!loaded.LoadXML(file.c_str()) || loaded.Values().size() != registry.Values().size() + size_t(n)) {
                std::fprintf(stderr, "registry_bench: LoadXML of %ld groups did not give them back\n", n);
                status = 1;
                break;
            }
            load = std::min(load, CpuSeconds() - cpu);
        }
        if (status != 0) {
            break;
        }
        std::printf("%10ld %10zu %14.3f %14.3f %14.3f %10ju\n", n, registry.Values().size(), save, load, saveWall,
                    std::uintmax_t(std::filesystem::file_size(file)));
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder);
    return status;
}
