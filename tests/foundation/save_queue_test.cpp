// The writer of the application: saves handed over are written beside the caller, one after
// the other in the order asked, a waiting save of a file replaced by a later one, readers of a
// file waiting for its save, and how each save ended told in that order with its reason.
#define ZIZ_INTERPOSE_FILES
#include "tests/InterposedFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/SaveQueue.h"
#include "held_saves.h"
#include "temp_folder.h"
#include "tests/ScratchDisks.h"
#include "winapi.h"

using Kelb::IO::SaveOutcome;
using Kelb::IO::SaveQueue;

TEST(SaveQueue, SavesEndInTheOrderAskedAndAreToldOnlyWhenDelivered)
{
    TempFolder dir;
    SaveQueue queue;
    std::vector<std::string> told;
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
        queue.Save(dir.Engine(name), Bytes(std::string("content of ") + name), 0, [&told, name](const SaveOutcome& o) {
            told.push_back(std::string(name) + (o.ok ? " ok" : " failed"));
        });
    }
    EXPECT_TRUE(told.empty()) << "told on the writer's thread";
    queue.WaitAll();
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(queue.Deliver(), 3u);
    EXPECT_EQ(told, (std::vector<std::string> {"a.dat ok", "b.dat ok", "c.dat ok"}));
    EXPECT_EQ(dir.Get("b.dat"), "content of b.dat");
    EXPECT_EQ(queue.Deliver(), 0u);
    EXPECT_EQ(queue.Ended(), 3u);
}

// While the first save waits for the disk, the caller goes on; a second save of the same file
// waits behind it, and a third replaces the second: the file is written twice, never from two
// saves mixed, and the replaced save is not told.
TEST(SaveQueue, ALaterSaveOfAFileReplacesTheOneThatWaits)
{
    TempFolder dir;
    dir.Put("s.dat", "old");
    SaveQueue queue;
    std::vector<std::string> told;
    auto note = [&told](std::string what) { return [&told, what](const SaveOutcome& o) { told.push_back(what); }; };
    {
        Held held;
        queue.Save(dir.Engine("s.dat"), Bytes("first"), 0, note("first"));
        ASSERT_TRUE(ZizTest::WaitForSyncsWaiting(1));
        queue.Save(dir.Engine("s.dat"), Bytes("second, longer"), 0, note("second"));
        queue.Save(dir.Engine("other.dat"), Bytes("other"), 0, note("other"));
        queue.Save(dir.Engine("s.dat"), Bytes("third"), 0, note("third"));
        // The caller went on: the first save still waits for the disk.
        EXPECT_EQ(ZizTest::SyncsWaiting(), 1);
        EXPECT_EQ(dir.Get("s.dat"), "old");
        EXPECT_EQ(queue.PendingCount(), 3u);
        EXPECT_TRUE(queue.Pending(dir.Engine("s.dat")));
        EXPECT_EQ(queue.Deliver(), 0u);
        EXPECT_TRUE(told.empty());
    }
    queue.WaitAll();
    EXPECT_EQ(queue.Deliver(), 3u);
    // The third took the second's place, before the other file.
    EXPECT_EQ(told, (std::vector<std::string> {"first", "third", "other"}));
    EXPECT_EQ(dir.Get("s.dat"), "third");
    EXPECT_EQ(dir.Get("other.dat"), "other");
    EXPECT_EQ(queue.Ended(), 3u);
}

// A file opened, looked for or deleted while its save is under way is so once it is written.
TEST(SaveQueue, ReadersMeetTheNewContent)
{
    TempFolder dir;
    dir.Put("r.dat", "old");
    SaveQueue queue;
    queue.MakeCurrent();
    std::atomic<bool> read {false};
    std::string content;
    {
        Held held;
        Kelb::IO::SaveLater(dir.Engine("r.dat"), Bytes("new content"), 0, {});
        ASSERT_TRUE(ZizTest::WaitForSyncsWaiting(1));
        EXPECT_TRUE(Kelb::IO::SavePending(dir.Engine("r.dat")));
        EXPECT_FALSE(Kelb::IO::SavePending(dir.Engine("another.dat")));
        std::thread reader([&] {
            content = Win::Util::ReadFile(dir.Engine("r.dat")).ToText().CStr();
            read = true;
        });
        // Another file is read at once.
        EXPECT_TRUE(Win::Util::FileExists(dir.Engine("")));
        usleep(100000);
        EXPECT_FALSE(read) << "the reader did not wait for the save";
        ZizTest::ReleaseSyncs();
        reader.join();
    }
    EXPECT_EQ(content, "new content");
    queue.Leave();
    EXPECT_EQ(SaveQueue::Current(), nullptr);
}

// Without a queue (a tool, a test of the game world) a save is made at once and told before
// SaveLater returns; content that cannot be put together is told at once too.
TEST(SaveQueue, WithoutAQueueASaveIsMadeAtOnce)
{
    TempFolder dir;
    ASSERT_EQ(SaveQueue::Current(), nullptr);
    int told = 0;
    Kelb::IO::SaveLater(dir.Engine("now.dat"), Bytes("now"), 0, [&](const SaveOutcome& o) {
        EXPECT_TRUE(o.ok);
        ++told;
    });
    EXPECT_EQ(told, 1);
    EXPECT_EQ(dir.Get("now.dat"), "now");
    Kelb::IO::SaveLater(dir.Engine("never.dat"), [](IIOStream&) { return false; }, 0, [&](const SaveOutcome& o) {
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, Kelb::IO::kSaveNotPutTogether);
        ++told;
    });
    EXPECT_EQ(told, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.path / "never.dat"));
}

// A queue that goes writes what still waits (its Done is not told: its owner may be gone).
TEST(SaveQueue, WhatWaitsIsWrittenBeforeTheQueueGoes)
{
    TempFolder dir;
    bool told = false;
    {
        SaveQueue queue;
        Held held;
        queue.Save(dir.Engine("1.dat"), Bytes("one"), 0, [&](const SaveOutcome&) { told = true; });
        queue.Save(dir.Engine("2.dat"), Bytes("two"), 0, [&](const SaveOutcome&) { told = true; });
        ASSERT_TRUE(ZizTest::WaitForSyncsWaiting(1));
        ZizTest::ReleaseSyncs();
    }
    EXPECT_FALSE(told);
    EXPECT_EQ(dir.Get("1.dat"), "one");
    EXPECT_EQ(dir.Get("2.dat"), "two");
}

// A child made by fork has no writer thread: its saves are made at once.
TEST(SaveQueue, AChildProcessSavesAtOnce)
{
    TempFolder dir;
    SaveQueue queue;
    queue.Save(dir.Engine("parent.dat"), Bytes("parent"), 0, {});
    queue.WaitAll();
    const pid_t child = fork();
    if (child == 0) {
        bool told = false;
        queue.Save(dir.Engine("child.dat"), Bytes("child"), 0, [&](const SaveOutcome& o) { told = o.ok; });
        _exit(told ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dir.Get("child.dat"), "child");
    EXPECT_EQ(queue.Deliver(), 1u);
}

// How a save failed, as the system said it, in plain words: a full disk and a folder that may
// not be written are told apart, and the old file stays.
TEST(SaveQueue, AFailureCarriesTheSystemsReason)
{
    TempFolder dir;
    SaveQueue queue;
    auto outcome = [&](const std::string& name) {
        SaveOutcome got;
        queue.Save(dir.Engine(name), Bytes(std::string(100, 'x')), 0, [&](const SaveOutcome& o) { got = o; });
        queue.WaitAll();
        queue.Deliver();
        return got;
    };
    // A full disk: writes into the folder fail with ENOSPC.
    std::filesystem::create_directories(dir.path / "full");
    dir.Put("full/f.dat", "old");
    ZizTest::MakeFolderFull(dir.Native("full"));
    SaveOutcome full = outcome("full/f.dat");
    ZizTest::MakeFolderFull("");
    EXPECT_FALSE(full.ok);
    EXPECT_EQ(full.error, ERROR_DISK_FULL);
    EXPECT_EQ(Kelb::IO::SaveFailureReason(full.error), "the disk is full");
    EXPECT_EQ(dir.Get("full/f.dat"), "old");
    // A real full disk, where the system lets one be made.
    {
        std::filesystem::create_directories(dir.path / "tiny");
        dir.Put("tiny/t.dat", "old");
        ZizTest::FullFolder tiny(dir.Native("tiny"));
        if (tiny.Made()) {
            const SaveOutcome o = outcome("tiny/t.dat");
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(Kelb::IO::SaveFailureReason(o.error), "the disk is full");
            EXPECT_EQ(dir.Get("tiny/t.dat"), "old");
        }
    }
    // A folder that may not be written.
    std::filesystem::create_directories(dir.path / "locked");
    dir.Put("locked/l.dat", "old");
    {
        ZizTest::ReadOnlyFolder locked(dir.Native("locked"));
        if (locked.Made()) {
            const SaveOutcome o = outcome("locked/l.dat");
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(Kelb::IO::SaveFailureReason(o.error), locked.Reason());
            EXPECT_EQ(dir.Get("locked/l.dat"), "old");
        }
    }
    // The file kept because it could not be read, a missing folder.
    dir.Put("kept.dat", "unread");
    Kelb::IO::KeepFile(dir.Engine("kept.dat"));
    const SaveOutcome kept = outcome("kept.dat");
    Kelb::IO::FileWasRead(dir.Engine("kept.dat"));
    EXPECT_EQ(Kelb::IO::SaveFailureReason(kept.error), "the file could not be read and is kept");
    EXPECT_EQ(Kelb::IO::SaveFailureReason(outcome("no/such/folder.dat").error), "its folder is missing");
    EXPECT_EQ(Kelb::IO::SaveFailureReason(12345), "the system refused it (error 12345)");
}
