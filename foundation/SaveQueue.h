// Kelb::IO::SaveQueue: the application's writer. A save hands the file's bytes over and the
// frame goes on; a thread of the queue writes them through the one save path (SaveFile: whole
// or not at all, a link kept, owner and mode kept), one file after the other in the order the
// saves were asked for. A later save of a file whose save still waits replaces that one (its
// bytes and its Done; the place in the order stays), so a file is never written from two
// saves mixed. How each save ended is handed back on the thread that asks for it (Deliver),
// in the order the saves were asked for.
//
// Readers of a file meet its new content: opening a file stream on a file (and FileExists of
// it) waits until a save of it that is still waiting or being written has ended.
//
// One queue is the process's current one (the application's): SaveLater goes through it, or
// saves at once when there is none (or in a child process made by fork, where its thread does
// not run).
#pragma once
#include "foundation/SaveFile.h"
#include "foundation/String.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Kelb::IO {

// How a save ended: ok, or the error of SaveFile (its reason: SaveFailureReason).
struct SaveOutcome {
    bool ok = false;
    u32 error = 0;
};

class SaveQueue {
public:
    using Done = std::function<void(const SaveOutcome&)>;

    SaveQueue();
    // Writes every save still waiting, then stops its thread; a Done not delivered yet is
    // dropped (its owner may be gone).
    ~SaveQueue();
    SaveQueue(const SaveQueue&) = delete;
    SaveQueue& operator=(const SaveQueue&) = delete;

    // The process's current queue, or null.
    static SaveQueue* Current();
    // This queue becomes the current one; Leave gives the place up when it holds it.
    void MakeCurrent();
    void Leave();

    // Hands the bytes of path over (permissions 0 keeps the old file's). done, when given, is
    // run by Deliver once the save has ended.
    void Save(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, Done done);
    // A save of path waits or is being written.
    bool Pending(const Kelb::String& path);
    // Saves waiting or being written.
    size_t PendingCount();
    // Returns once no save of path waits or is being written.
    void WaitFor(const Kelb::String& path);
    // Returns once every save asked for so far has ended.
    void WaitAll();
    // Runs the Done of every save that has ended and was not delivered, in the order they were
    // asked for; the number of them, and in *failed the number that failed.
    u32 Deliver(u32* failed = nullptr);

    // Saves that have ended (written or failed) since the queue was made (for the tests).
    u64 Ended() const;

private:
    struct Job;
    void StartThread();
    void Run();
    bool OwnThreadRuns() const;
    static std::u16string KeyOf(const Kelb::String& path);
    static SaveOutcome Write(const Job& job);

    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    // Every save not yet delivered, in the order asked: waiting, being written, or ended.
    std::deque<std::shared_ptr<Job>> jobs;
    std::thread thread;
    int threadProcess = 0;
    bool stopping = false;
    u64 endedSaves = 0;
    // Saves waiting or being written, read without the lock.
    std::atomic<size_t> unended {0};
};

// Through the current queue, or at once (done is then run before this returns).
void SaveLater(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, SaveQueue::Done done);
// The content from write, put together now into memory; a content that cannot be put together
// ends the save at once with kSaveNotPutTogether.
void SaveLater(const Kelb::String& path, const SaveWriter& write, u32 permissions, SaveQueue::Done done);
// A save of path waits or is being written in the current queue.
bool SavePending(const Kelb::String& path);
// Returns once the current queue holds no save of path.
void WaitForSave(const Kelb::String& path);

} // namespace Kelb::IO
