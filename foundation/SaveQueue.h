// Kelb::IO::SaveQueue: the application's writer. A save hands the file's bytes over and the
// frame goes on; a thread of the queue writes them through the one save path (SaveFile: whole
// or not at all, a link kept, owner and mode kept), one file after the other in the order the
// saves were asked for. A save's file is fixed when it is asked: its name is walked then and
// the folder it leads to is held until the save is written there (FilePlace), so a relative
// name is the current folder's of that moment, a folder moved meanwhile takes the save along,
// and a link changed meanwhile does not send it elsewhere; a name that leads to no folder then
// fails. A later save of a file whose save still waits replaces that one (its bytes and its
// Done; the place in the order stays), so a file is never written from two saves mixed. How
// each save ended is handed back on the thread that asks for it (Deliver), in the order the
// saves were asked for; a save whose name is refused is told so on its own.
//
// Saves of one file are found by the file's place (FilePlace: its folder, held, and its last
// part, links followed), not by the spelling of its name. Every other operation on a file
// takes its turn behind the saves of it asked before: opening a file stream on it
// (reads, writes, appends, its size and times), FileExists and the like, SaveFile and
// Win::Util::WriteFile, a copy or move from it or onto it, a delete.
//
// One queue is the process's current one (the application's): SaveLater goes through it, or
// saves at once when there is none. In a child process made by fork the queue's thread does
// not run: the child saves at once and never waits for, or takes the lock of, its parent's
// saves.
#pragma once
#include "foundation/SaveFile.h"
#include "foundation/String.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Kelb::IO {

struct FilePlace;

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
    // A save of path's file waits or is being written.
    bool Pending(const Kelb::String& path);
    // Saves waiting or being written.
    size_t PendingCount();
    // Returns once every save of path's file asked so far has ended.
    void WaitFor(const Kelb::String& path);
    // The same for a place already walked.
    void WaitFor(const FilePlace& place);
    // Returns once every save asked for so far has ended.
    void WaitAll();
    // Runs the Done of every save that has ended and was not delivered, in the order they were
    // asked for; the number of them, and in *failed the number that failed.
    u32 Deliver(u32* failed = nullptr);

    // Saves that have ended (written or failed) since the queue was made (for the tests).
    u64 Ended() const;

private:
    struct Job;
    struct Shared;
    bool Forked() const;
    void Run();
    static SaveOutcome Write(const Job& job);

    // The process that made the queue: its thread writes.
    const int owner;
    // The lock, the saves and the thread; in a child made by fork it is the parent's, left
    // as it is.
    Shared* shared;
    // Saves waiting or being written, read without the lock.
    std::atomic<size_t> unended {0};
};

// Through the current queue, or at once (done is then run before this returns).
void SaveLater(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, SaveQueue::Done done);
// The content from write, put together now into memory; a content that cannot be put together
// ends the save at once with kSaveNotPutTogether.
void SaveLater(const Kelb::String& path, const SaveWriter& write, u32 permissions, SaveQueue::Done done);
// A save of path's file waits or is being written in the current queue.
bool SavePending(const Kelb::String& path);
// Returns once every save of path's file asked so far of the current queue has ended.
void WaitForSave(const Kelb::String& path);

} // namespace Kelb::IO
