// Saves and the other operations on one file come in the order asked: a save of a file is
// found by the file, however its name is spelt; every operation on the file takes its turn
// behind the saves of it asked before; a save's file is fixed when it is asked; a refused save
// is told on its own; a child made by fork while the writer is busy saves and reads at once.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/SaveQueue.h"
#include "tests/Sanitizer.h"
#include "held_saves.h"
#include "temp_folder.h"
#include "winapi.h"

using Kelb::IO::SaveOutcome;
using Kelb::IO::SaveQueue;

namespace {

// The current folder for a while.
struct InFolder {
    explicit InFolder(const std::filesystem::path& folder) : before(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(before); }
    std::filesystem::path before;
};

// The queue made current, and the writer kept busy with a save of another file whose sync is
// held until Release (or the end of the test).
struct BusyWriter {
    explicit BusyWriter(const TempFolder& dir)
    {
        queue.MakeCurrent();
        ZizTest::HoldSyncs();
        queue.Save(dir.Engine("ahead.dat"), Bytes("ahead"), 0, [this](const SaveOutcome& o) { Note("ahead", o); });
        EXPECT_TRUE(ZizTest::WaitForSyncsWaiting(1));
    }
    ~BusyWriter()
    {
        ZizTest::ReleaseSyncs();
        queue.WaitAll();
        queue.Leave();
    }
    void Release()
    {
        ZizTest::ReleaseSyncs();
        queue.WaitAll();
        queue.Deliver();
    }
    SaveQueue::Done Told(const std::string& what)
    {
        return [this, what](const SaveOutcome& o) { Note(what, o); };
    }
    void Note(const std::string& what, const SaveOutcome& o)
    {
        told.push_back(what);
        outcomes.push_back(o);
    }

    SaveQueue queue;
    std::vector<std::string> told;
    std::vector<SaveOutcome> outcomes;
};

// Runs what on a thread of its own: it must still wait after a while (for the held save), and
// have ended once the save is let go.
void RunBehindTheSave(BusyWriter& writer, const std::function<void()>& what, const std::string& row)
{
    std::atomic<bool> ended {false};
    std::thread other([&] {
        what();
        ended = true;
    });
    usleep(100000);
    EXPECT_FALSE(ended) << row << ": did not wait for the save of its file";
    writer.Release();
    other.join();
}

} // namespace

// Three saves of s.dat, the middle one by another spelling of its name, while the writer is
// busy with another file: the three are one file's, so the last one's content is what stays,
// told once at the first one's place; a reader by that spelling waits for it.
TEST(SaveQueue, AFileIsFoundHoweverItsNameIsSpelt)
{
    struct Row {
        const char* name;
        std::string (*spelling)(const TempFolder& dir);
        bool relative;
    };
    const Row rows[] = {
        {"a link to it", [](const TempFolder& d) { return std::string(d.Engine("dir/l.dat").CStr()); }, false},
        {"dir//s.dat", [](const TempFolder& d) { return std::string(d.Engine("dir").CStr()) + "//s.dat"; }, false},
        {"dir/./s.dat", [](const TempFolder& d) { return std::string(d.Engine("dir").CStr()) + "/./s.dat"; }, false},
        {"dir/sub/../s.dat",
         [](const TempFolder& d) { return std::string(d.Engine("dir").CStr()) + "/sub/../s.dat"; }, false},
        {"dir\\sub\\..\\s.dat",
         [](const TempFolder& d) { return std::string(d.Engine("dir").CStr()) + "\\sub\\..\\s.dat"; }, false},
        {"relative", [](const TempFolder&) { return std::string("s.dat"); }, true},
        {"relative ./s.dat", [](const TempFolder&) { return std::string("./s.dat"); }, true},
    };
    for (const Row& row : rows) {
        TempFolder dir;
        dir.Put("dir/s.dat", "old");
        std::filesystem::create_directories(dir.path / "dir" / "sub");
        std::filesystem::create_symlink("s.dat", dir.path / "dir" / "l.dat");
        const Kelb::String name = dir.Engine("dir/s.dat");
        const Kelb::String spelt(row.spelling(dir).c_str());
        InFolder here(row.relative ? dir.path / "dir" : std::filesystem::current_path());
        std::string read;
        {
            BusyWriter writer(dir);
            writer.queue.Save(name, Bytes("first"), 0, writer.Told("first"));
            writer.queue.Save(spelt, Bytes("second"), 0, writer.Told("second"));
            writer.queue.Save(name, Bytes("third"), 0, writer.Told("third"));
            EXPECT_EQ(writer.queue.PendingCount(), 2u) << row.name;
            EXPECT_TRUE(Kelb::IO::SavePending(spelt)) << row.name;
            RunBehindTheSave(writer, [&] { read = Win::Util::ReadFileText(spelt).CStr(); }, row.name);
            EXPECT_EQ(writer.told, (std::vector<std::string> {"ahead", "third"})) << row.name;
        }
        EXPECT_EQ(read, "third") << row.name;
        EXPECT_EQ(dir.Get("dir/s.dat"), "third") << row.name;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "dir" / "l.dat")) << row.name;
    }
}

// While a save of s.dat ("new") waits, each operation on s.dat is asked; it comes after the
// save: what it reads is "new", and what it writes stays.
TEST(SaveQueue, EveryOperationOnAFileTakesItsTurnBehindItsSaves)
{
    using Files = std::map<std::string, std::string>; // name -> content; "-" absent
    struct Row {
        const char* name;
        std::function<std::string(const TempFolder& dir)> operation; // its result as text
        std::string result;
        Files after;
    };
    auto E = [](const TempFolder& d, const char* name) { return d.Engine(name); };
    const Row rows[] = {
        {"copy from it", [&](const TempFolder& d) { return std::to_string(Win::Util::CopyFile(E(d, "s.dat"), E(d, "c.dat"), true)); },
         "1", {{"s.dat", "new"}, {"c.dat", "new"}}},
        {"move from it", [&](const TempFolder& d) { return std::to_string(Win::Util::MoveFile(E(d, "s.dat"), E(d, "m.dat"), true)); },
         "1", {{"s.dat", "-"}, {"m.dat", "new"}}},
        {"move from it, written through",
         [&](const TempFolder& d) { return std::to_string(Win::Util::MoveFileWriteThrough(E(d, "s.dat"), E(d, "w.dat"))); },
         "1", {{"s.dat", "-"}, {"w.dat", "new"}}},
        {"copy onto it", [&](const TempFolder& d) { return std::to_string(Win::Util::CopyFile(E(d, "o.dat"), E(d, "s.dat"), true)); },
         "1", {{"s.dat", "other"}, {"o.dat", "other"}}},
        {"copy onto it, not over it",
         [&](const TempFolder& d) { return std::to_string(Win::Util::CopyFile(E(d, "o.dat"), E(d, "s.dat"), false)); },
         "0", {{"s.dat", "new"}}},
        {"move onto it", [&](const TempFolder& d) { return std::to_string(Win::Util::MoveFile(E(d, "o.dat"), E(d, "s.dat"), true)); },
         "1", {{"s.dat", "other"}, {"o.dat", "-"}}},
        {"WriteFile", [&](const TempFolder& d) { return std::to_string(Win::Util::WriteFile(E(d, "s.dat"), Kelb::String("direct"))); },
         "1", {{"s.dat", "direct"}}},
        {"SaveFile", [&](const TempFolder& d) { return std::to_string(Kelb::IO::SaveFile(E(d, "s.dat"), "direct", 6)); },
         "1", {{"s.dat", "direct"}}},
        {"AppendToFile", [&](const TempFolder& d) { return std::to_string(Win::Util::AppendToFile(E(d, "s.dat"), Kelb::String("+"))); },
         "1", {{"s.dat", "new+"}}},
        {"DeleteFile", [&](const TempFolder& d) { return std::to_string(Win::Util::DeleteFile(E(d, "s.dat"))); },
         "1", {{"s.dat", "-"}}},
        {"ReadFile", [&](const TempFolder& d) { return std::string(Win::Util::ReadFileText(E(d, "s.dat")).CStr()); },
         "new", {{"s.dat", "new"}}},
        {"FileSize", [&](const TempFolder& d) { u64 size = 0; Win::Util::FileSize(E(d, "s.dat"), size); return std::to_string(size); },
         "3", {{"s.dat", "new"}}},
        {"a file stream written", [&](const TempFolder& d) {
             Kelb::IO::FileStream stream(E(d, "s.dat"), kStreamWrite);
             return std::to_string(stream.WriteBlock("streamed", 8));
         }, "8", {{"s.dat", "streamed"}}},
    };
    for (const Row& row : rows) {
        TempFolder dir;
        dir.Put("s.dat", "old");
        dir.Put("o.dat", "other");
        std::string result;
        {
            BusyWriter writer(dir);
            writer.queue.Save(dir.Engine("s.dat"), Bytes("new"), 0, writer.Told("new"));
            RunBehindTheSave(writer, [&] { result = row.operation(dir); }, row.name);
            EXPECT_EQ(writer.told, (std::vector<std::string> {"ahead", "new"})) << row.name;
        }
        EXPECT_EQ(result, row.result) << row.name;
        for (const auto& [file, content] : row.after) {
            if (content == "-") {
                EXPECT_FALSE(std::filesystem::exists(dir.path / file)) << row.name << ": " << file;
            } else {
                EXPECT_EQ(dir.Get(file), content) << row.name << ": " << file;
            }
        }
    }
}

// A relative name is the file of the folder that is current when the save is asked.
TEST(SaveQueue, ASavesFileIsFixedWhenItIsAsked)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.path / "a");
    std::filesystem::create_directories(dir.path / "b");
    {
        BusyWriter writer(dir);
        {
            InFolder a(dir.path / "a");
            writer.queue.Save("rel.dat", Bytes("asked in a"), 0, writer.Told("rel"));
        }
        InFolder b(dir.path / "b");
        writer.Release();
        EXPECT_EQ(writer.told, (std::vector<std::string> {"ahead", "rel"}));
    }
    EXPECT_EQ(dir.Get("a/rel.dat"), "asked in a");
    EXPECT_FALSE(std::filesystem::exists(dir.path / "b" / "rel.dat"));
}

// Runs what on a thread of its own: it must end while the save still waits (it is not of the
// save's file). When it does not, the save is let go so that the test ends.
void NotBehindTheSave(BusyWriter& writer, const std::function<void()>& what, const std::string& row)
{
    std::atomic<bool> ended {false};
    std::thread other([&] {
        what();
        ended = true;
    });
    for (int i = 0; i < 200 && !ended; ++i) {
        usleep(10000);
    }
    EXPECT_TRUE(ended) << row << ": waited for a save of another file";
    if (!ended) {
        writer.Release();
    }
    other.join();
}

// A save is written at the place its name led to when it was asked: what is renamed, moved or
// linked afterwards, while it waits, does not send it elsewhere, and readers and writers of
// other files neither wait for it nor are written over by it.
TEST(SaveQueue, ASaveIsWrittenWhereItWasAsked)
{
    using Files = std::map<std::string, std::string>; // name -> content; "-" absent
    struct Row {
        const char* name;
        // Asks the saves and changes the folder while they wait; may let the writer go.
        std::function<void(BusyWriter& writer, const TempFolder& dir, const std::string& row)> run;
        std::vector<std::string> told;
        Files after;
        // Not null: the last save fails, for this reason.
        const char* reason = nullptr;
    };
    auto repoint = [](const TempFolder& d, const char* link, const char* target) {
        std::filesystem::remove(d.path / link);
        std::filesystem::create_symlink(target, d.path / link);
    };
    const Row rows[] = {
        {"saved by its name, then through a link that takes its place, the link then pointed elsewhere",
         [&](BusyWriter& w, const TempFolder& d, const std::string&) {
             w.queue.Save(d.Engine("s.dat"), Bytes("first"), 0, w.Told("first"));
             w.queue.Save(d.Engine("l.dat"), Bytes("second"), 0, w.Told("second"));
             repoint(d, "l.dat", "other.dat");
         },
         {"ahead", "second"}, {{"s.dat", "second"}, {"other.dat", "other"}}},
        {"saved through a link, the link then pointed elsewhere",
         [&](BusyWriter& w, const TempFolder& d, const std::string& row) {
             w.queue.Save(d.Engine("l.dat"), Bytes("new"), 0, w.Told("new"));
             repoint(d, "l.dat", "other.dat");
             NotBehindTheSave(w, [&] {
                 EXPECT_FALSE(Kelb::IO::SavePending(d.Engine("l.dat"))) << row;
                 EXPECT_EQ(std::string(Win::Util::ReadFileText(d.Engine("l.dat")).CStr()), "other") << row;
             }, row);
             std::string read;
             RunBehindTheSave(w, [&] { read = Win::Util::ReadFileText(d.Engine("s.dat")).CStr(); }, row);
             EXPECT_EQ(read, "new") << row;
         },
         {"ahead", "new"}, {{"s.dat", "new"}, {"other.dat", "other"}}},
        // (Written by a file stream, which does not wait for the disk as the held writer does.)
        {"its folder moved away and another moved in, then a direct write there",
         [&](BusyWriter& w, const TempFolder& d, const std::string& row) {
             w.queue.Save(d.Engine("d/s.dat"), Bytes("queued"), 0, w.Told("queued"));
             std::filesystem::rename(d.path / "d", d.path / "d.old");
             std::filesystem::create_directories(d.path / "d");
             NotBehindTheSave(w, [&] {
                 Kelb::IO::FileStream stream(d.Engine("d/s.dat"), kStreamWrite);
                 EXPECT_EQ(stream.WriteBlock("direct", 6), 6u) << row;
             }, row);
         },
         {"ahead", "queued"}, {{"d/s.dat", "direct"}, {"d.old/s.dat", "queued"}}},
        {"its folder moved with MoveFile",
         [&](BusyWriter& w, const TempFolder& d, const std::string& row) {
             w.queue.Save(d.Engine("d/s.dat"), Bytes("queued"), 0, w.Told("queued"));
             NotBehindTheSave(w, [&] { EXPECT_TRUE(Win::Util::MoveFile(d.Engine("d"), d.Engine("e"), false)) << row; }, row);
         },
         {"ahead", "queued"}, {{"e/s.dat", "queued"}, {"d/s.dat", "-"}}},
        // The folder made in its place may be given the removed one's inode number.
        {"its folder removed and another made in its place",
         [&](BusyWriter& w, const TempFolder& d, const std::string& row) {
             std::filesystem::remove(d.path / "d" / "s.dat");
             w.queue.Save(d.Engine("d/s.dat"), Bytes("queued"), 0, w.Told("queued"));
             std::filesystem::remove(d.path / "d");
             std::filesystem::create_directories(d.path / "d");
             NotBehindTheSave(w, [&] {
                 EXPECT_FALSE(Kelb::IO::SavePending(d.Engine("d/s.dat"))) << row;
                 EXPECT_FALSE(Win::Util::FileExists(d.Engine("d/s.dat"))) << row;
             }, row);
         },
         {"ahead", "queued"}, {{"d/s.dat", "-"}}, "its folder is missing"},
    };
    for (const Row& row : rows) {
        TempFolder dir;
        dir.Put("s.dat", "old");
        dir.Put("other.dat", "other");
        dir.Put("d/s.dat", "old");
        std::filesystem::create_symlink("s.dat", dir.path / "l.dat");
        {
            BusyWriter writer(dir);
            row.run(writer, dir, row.name);
            writer.Release();
            EXPECT_EQ(writer.told, row.told) << row.name;
            for (size_t i = 0; i < writer.outcomes.size(); ++i) {
                const bool fails = row.reason && i + 1 == writer.outcomes.size();
                EXPECT_EQ(writer.outcomes[i].ok, !fails) << row.name << ": " << writer.told[i] << ": "
                                                         << Kelb::IO::SaveFailureReason(writer.outcomes[i].error).CStr();
                if (fails) {
                    EXPECT_EQ(Kelb::IO::SaveFailureReason(writer.outcomes[i].error), row.reason) << row.name;
                }
            }
        }
        for (const auto& [file, content] : row.after) {
            if (content == "-") {
                EXPECT_FALSE(std::filesystem::exists(dir.path / file)) << row.name << ": " << file;
            } else {
                EXPECT_EQ(dir.Get(file), content) << row.name << ": " << file;
            }
        }
    }
}

// Names that cannot be given to the system exactly are each their own save, each told as
// refused for its name; so is the save made at once.
TEST(SaveQueue, EachRefusedSaveIsToldWithItsOwnReason)
{
    TempFolder dir;
    const Kelb::String notUtf8a((std::string(dir.Engine().CStr()) + "\\\xFF" "a.dat").c_str());
    const Kelb::String notUtf8b((std::string(dir.Engine().CStr()) + "\\\xFE" "b.dat").c_str());
    const Kelb::String withNul((std::string(dir.Engine().CStr()) + std::string("\\n\0ul.dat", 9)).c_str(),
                               dir.Engine().Length() + 9);
    {
        BusyWriter writer(dir);
        writer.queue.Save(notUtf8a, Bytes("a"), 0, writer.Told("a"));
        writer.queue.Save(notUtf8b, Bytes("b"), 0, writer.Told("b"));
        writer.queue.Save(withNul, Bytes("nul"), 0, writer.Told("nul"));
        writer.queue.Save(notUtf8a, Bytes("a again"), 0, writer.Told("a again"));
        writer.Release();
        ASSERT_EQ(writer.told, (std::vector<std::string> {"ahead", "a", "b", "nul", "a again"}));
        for (size_t i = 1; i < writer.outcomes.size(); ++i) {
            EXPECT_FALSE(writer.outcomes[i].ok) << writer.told[i];
            EXPECT_EQ(writer.outcomes[i].error, ERROR_INVALID_NAME) << writer.told[i];
            EXPECT_EQ(Kelb::IO::SaveFailureReason(writer.outcomes[i].error), "its name cannot be used") << writer.told[i];
        }
    }
    u32 error = 0;
    EXPECT_FALSE(Kelb::IO::SaveFile(notUtf8a, "x", 1, 0, error));
    EXPECT_EQ(Kelb::IO::SaveFailureReason(error), "its name cannot be used");
    EXPECT_FALSE(Kelb::IO::SaveFile(notUtf8b, "x", 1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1) << "only ahead.dat was written";
}

// Children made by fork while the writer thread and another thread take the queue's lock over
// and over: each child's save and read of a file are made at once, and it ends. A child that
// has not ended after a long while is stopped and counted.
TEST(SaveQueue, AChildMadeWhileTheWriterIsBusyEnds)
{
    if (kSanitized)
        GTEST_SKIP() << kForkWhileAllocating;
    struct Row {
        const char* name;
        bool (*child)(const TempFolder& dir);
    };
    const Row rows[] = {
        {"SaveLater", [](const TempFolder& d) {
             bool saved = false;
             Kelb::IO::SaveLater(d.Engine("child.dat"), Bytes("child"), 0, [&](const SaveOutcome& o) { saved = o.ok; });
             return saved;
         }},
        {"FileStream::Open", [](const TempFolder& d) {
             Kelb::IO::FileStream stream;
             return stream.Open(d.Engine("busy.dat"), kStreamRead);
         }},
        {"FileExists and SavePending", [](const TempFolder& d) {
             return Win::Util::FileExists(d.Engine("busy.dat")) && !Kelb::IO::SavePending(d.Engine("busy.dat"));
         }},
        {"Pending, WaitAll, Deliver", [](const TempFolder& d) {
             SaveQueue& queue = *SaveQueue::Current();
             queue.WaitAll();
             return !queue.Pending(d.Engine("busy.dat")) && queue.Deliver() == 0 && queue.PendingCount() == 0;
         }},
    };
    constexpr int kForks = 25;
    for (const Row& row : rows) {
        TempFolder dir;
        dir.Put("busy.dat", "busy");
        SaveQueue queue;
        queue.MakeCurrent();
        std::atomic<bool> stop {false};
        std::thread feeder([&] {
            for (u32 i = 0; !stop; ++i) {
                queue.Save(dir.Engine("busy.dat"), Bytes("busy " + std::to_string(i)), 0, {});
                queue.Pending(dir.Engine("busy.dat"));
                Kelb::IO::IsKept(dir.Engine("busy.dat"));
                queue.Deliver();
            }
        });
        int failed = 0;
        int stuck = 0;
        for (int n = 0; n < kForks; ++n) {
            const pid_t child = fork();
            if (child == 0) {
                _exit(row.child(dir) ? 0 : 1);
            }
            ASSERT_GT(child, 0);
            int status = 0;
            pid_t got = 0;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while ((got = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
                usleep(1000);
            }
            if (got == 0) {
                ++stuck;
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
            } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                ++failed;
            }
        }
        stop = true;
        feeder.join();
        queue.WaitAll();
        queue.Deliver();
        queue.Leave();
        EXPECT_EQ(stuck, 0) << row.name << ": children that never ended of " << kForks;
        EXPECT_EQ(failed, 0) << row.name;
    }
}
