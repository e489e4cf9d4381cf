#include "foundation/SaveQueue.h"

#include "foundation/DebugLog.h"
#include "foundation/FilePlace.h"
#include "foundation/MemoryStream.h"
#include "winapi.h"

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Kelb::IO {

namespace {

std::atomic<SaveQueue*> current {nullptr};

} // namespace

struct SaveQueue::Job {
    enum State { kWaiting, kWriting, kEnded };
    // Where the save is written: the place its name led to when it was asked, held from then
    // on; none when the name is refused or its folder could not be reached (the save fails).
    FilePlace place;
    // The name as it was asked, for the log.
    Kelb::String path;
    // The place in the order; a save that replaces a waiting one takes its number.
    u64 turn = 0;
    std::vector<u8> bytes;
    u32 permissions = 0;
    Done done;
    State state = kWaiting;
    SaveOutcome outcome;
};

struct SaveQueue::Shared {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable ended;
    // Every save not yet delivered, in the order asked: waiting, being written, or ended.
    std::deque<std::shared_ptr<Job>> jobs;
    std::thread thread;
    bool stopping = false;
    u64 endedSaves = 0;
    u64 turns = 0;

    // A save of place asked up to turn last has not ended.
    bool Unended(const FilePlace& place, u64 last) const
    {
        return std::any_of(jobs.begin(), jobs.end(), [&](const std::shared_ptr<Job>& j) {
            return j->state != Job::kEnded && j->turn <= last && j->place.SameAs(place);
        });
    }
};

SaveQueue::SaveQueue() : owner(::getpid()), shared(new Shared) {}

SaveQueue::~SaveQueue()
{
    Leave();
    if (Forked()) {
        // A child process made by fork: the lock, the saves and the thread are its parent's;
        // none of them is touched (the lock may have been held when the child was made).
        return;
    }
    if (shared->thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(shared->lock);
            shared->stopping = true;
        }
        shared->wake.notify_all();
        // The thread writes what waits before it stops.
        shared->thread.join();
    }
    delete shared;
}

SaveQueue* SaveQueue::Current()
{
    return current.load();
}

void SaveQueue::MakeCurrent()
{
    current.store(this);
}

void SaveQueue::Leave()
{
    SaveQueue* self = this;
    current.compare_exchange_strong(self, nullptr);
}

bool SaveQueue::Forked() const
{
    return ::getpid() != owner;
}

SaveOutcome SaveQueue::Write(const Job& job)
{
    SaveOutcome outcome;
    outcome.ok = SaveFileAt(job.place, job.path, job.bytes.data(), u32(job.bytes.size()), job.permissions, outcome.error);
    if (outcome.ok) {
        outcome.error = 0;
    }
    return outcome;
}

void SaveQueue::Save(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, Done done)
{
    auto job = std::make_shared<Job>();
    // The file is the one the name leads to now: its folder is held until the save is written,
    // whatever is renamed, moved or linked meanwhile and whatever the current folder is then.
    // An empty name is refused by the save itself.
    job->path = path;
    job->place = FilePlace::Of(path);
    job->bytes = std::move(bytes);
    job->permissions = permissions;
    job->done = std::move(done);
    if (Forked()) {
        // A child process made by fork has no writer: the save is made now.
        job->outcome = Write(*job);
        if (job->done) {
            job->done(job->outcome);
        }
        return;
    }
    {
        std::lock_guard<std::mutex> guard(shared->lock);
        if (!shared->thread.joinable()) {
            shared->thread = std::thread([this] { Run(); });
        }
        // A save of the file that still waits gives its place to this one; a name without a
        // place is no file's, so its save keeps its own turn and is told on its own.
        const auto waiting = !job->place.Held()
            ? shared->jobs.end()
            : std::find_if(shared->jobs.begin(), shared->jobs.end(), [&](const std::shared_ptr<Job>& j) {
                  return j->state == Job::kWaiting && j->place.SameAs(job->place);
              });
        if (waiting != shared->jobs.end()) {
            job->turn = (*waiting)->turn;
            *waiting = job;
        } else {
            job->turn = ++shared->turns;
            shared->jobs.push_back(job);
            ++unended;
        }
    }
    shared->wake.notify_all();
}

void SaveQueue::Run()
{
    Shared& s = *shared;
    std::unique_lock<std::mutex> guard(s.lock);
    for (;;) {
        const auto next = std::find_if(s.jobs.begin(), s.jobs.end(),
                                       [](const std::shared_ptr<Job>& j) { return j->state == Job::kWaiting; });
        if (next == s.jobs.end()) {
            if (s.stopping) {
                return;
            }
            s.wake.wait(guard);
            continue;
        }
        const std::shared_ptr<Job> job = *next;
        job->state = Job::kWriting;
        guard.unlock();
        const SaveOutcome outcome = Write(*job);
        guard.lock();
        job->outcome = outcome;
        job->state = Job::kEnded;
        // Written: its folder is let go.
        job->place = FilePlace();
        ++s.endedSaves;
        --unended;
        s.ended.notify_all();
    }
}

bool SaveQueue::Pending(const Kelb::String& path)
{
    if (unended.load() == 0 || Forked()) {
        return false;
    }
    const FilePlace place = FilePlace::Of(path);
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->Unended(place, ~u64(0));
}

size_t SaveQueue::PendingCount()
{
    return Forked() ? 0 : unended.load();
}

void SaveQueue::WaitFor(const Kelb::String& path)
{
    if (unended.load() == 0 || Forked()) {
        return;
    }
    WaitFor(FilePlace::Of(path));
}

void SaveQueue::WaitFor(const FilePlace& place)
{
    if (unended.load() == 0 || Forked() || !place.Held()) {
        return; // a name without a place is no save's file
    }
    std::unique_lock<std::mutex> guard(shared->lock);
    if (std::this_thread::get_id() == shared->thread.get_id()) {
        return; // the writer does not wait for itself
    }
    // Saves asked after this call come after it.
    const u64 last = shared->turns;
    shared->ended.wait(guard, [&] { return !shared->Unended(place, last); });
}

void SaveQueue::WaitAll()
{
    if (Forked()) {
        return;
    }
    std::unique_lock<std::mutex> guard(shared->lock);
    if (std::this_thread::get_id() == shared->thread.get_id()) {
        return;
    }
    shared->ended.wait(guard, [&] {
        return std::all_of(shared->jobs.begin(), shared->jobs.end(),
                           [](const std::shared_ptr<Job>& j) { return j->state == Job::kEnded; });
    });
}

u32 SaveQueue::Deliver(u32* failed)
{
    std::vector<std::shared_ptr<Job>> done;
    if (!Forked()) {
        std::lock_guard<std::mutex> guard(shared->lock);
        // The thread ends the saves in the order they were asked for.
        while (!shared->jobs.empty() && shared->jobs.front()->state == Job::kEnded) {
            done.push_back(shared->jobs.front());
            shared->jobs.pop_front();
        }
    }
    u32 failures = 0;
    for (const std::shared_ptr<Job>& job : done) {
        failures += job->outcome.ok ? 0 : 1;
        if (job->done) {
            job->done(job->outcome);
        }
    }
    if (failed) {
        *failed = failures;
    }
    return u32(done.size());
}

u64 SaveQueue::Ended() const
{
    if (Forked()) {
        return 0;
    }
    std::lock_guard<std::mutex> guard(shared->lock);
    return shared->endedSaves;
}

void SaveLater(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, SaveQueue::Done done)
{
    if (SaveQueue* queue = SaveQueue::Current()) {
        queue->Save(path, std::move(bytes), permissions, std::move(done));
        return;
    }
    SaveOutcome outcome;
    outcome.ok = SaveFile(path, bytes.data(), u32(bytes.size()), permissions, outcome.error);
    if (done) {
        done(outcome);
    }
}

void SaveLater(const Kelb::String& path, const SaveWriter& write, u32 permissions, SaveQueue::Done done)
{
    MemoryStream memory;
    if (!memory.OpenForWriting(kStreamWrite) || !write || !write(memory)) {
        DebugLog("Kelb::IO::SaveLater %s not written: its content could not be put together", path.CStr());
        if (done) {
            done(SaveOutcome {false, kSaveNotPutTogether});
        }
        return;
    }
    const u8* data = static_cast<const u8*>(memory.Data());
    SaveLater(path, std::vector<u8>(data, data + memory.GetSize()), permissions, std::move(done));
}

bool SavePending(const Kelb::String& path)
{
    SaveQueue* queue = SaveQueue::Current();
    return queue && queue->Pending(path);
}

void WaitForSave(const Kelb::String& path)
{
    if (SaveQueue* queue = SaveQueue::Current()) {
        queue->WaitFor(path);
    }
}

} // namespace Kelb::IO
