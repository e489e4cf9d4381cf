#include "foundation/SaveQueue.h"

#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"

#include <unistd.h>

#include <algorithm>

namespace Kelb::IO {

namespace {

std::atomic<SaveQueue*> current {nullptr};

} // namespace

struct SaveQueue::Job {
    enum State { kWaiting, kWriting, kEnded };
    std::u16string key;
    Kelb::String path;
    std::vector<u8> bytes;
    u32 permissions = 0;
    Done done;
    State state = kWaiting;
    SaveOutcome outcome;
};

SaveQueue::SaveQueue() = default;

SaveQueue::~SaveQueue()
{
    Leave();
    if (OwnThreadRuns()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            stopping = true;
        }
        wake.notify_all();
        // The thread writes what waits before it stops.
        thread.join();
    } else if (thread.joinable()) {
        // A child process made by fork: the thread is its parent's.
        thread.detach();
    }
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

bool SaveQueue::OwnThreadRuns() const
{
    return thread.joinable() && threadProcess == ::getpid();
}

std::u16string SaveQueue::KeyOf(const Kelb::String& path)
{
    return FileStream::LongPath(path);
}

void SaveQueue::StartThread()
{
    threadProcess = ::getpid();
    thread = std::thread([this] { Run(); });
}

SaveOutcome SaveQueue::Write(const Job& job)
{
    SaveOutcome outcome;
    outcome.ok = SaveFile(job.path, job.bytes.data(), u32(job.bytes.size()), job.permissions, outcome.error);
    if (outcome.ok) {
        outcome.error = 0;
    }
    return outcome;
}

void SaveQueue::Save(const Kelb::String& path, std::vector<u8> bytes, u32 permissions, Done done)
{
    auto job = std::make_shared<Job>();
    job->key = KeyOf(path);
    job->path = path;
    job->bytes = std::move(bytes);
    job->permissions = permissions;
    job->done = std::move(done);
    {
        std::unique_lock<std::mutex> guard(lock);
        if (thread.joinable() && threadProcess != ::getpid()) {
            // A child process made by fork has no writer: the save is made now.
            guard.unlock();
            job->outcome = Write(*job);
            if (job->done) {
                job->done(job->outcome);
            }
            return;
        }
        if (!thread.joinable()) {
            StartThread();
        }
        // A save of the file that still waits gives its place to this one.
        const auto waiting = std::find_if(jobs.begin(), jobs.end(), [&](const std::shared_ptr<Job>& j) {
            return j->state == Job::kWaiting && j->key == job->key;
        });
        if (waiting != jobs.end()) {
            *waiting = job;
        } else {
            jobs.push_back(job);
            ++unended;
        }
    }
    wake.notify_all();
}

void SaveQueue::Run()
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        const auto next = std::find_if(jobs.begin(), jobs.end(),
                                       [](const std::shared_ptr<Job>& j) { return j->state == Job::kWaiting; });
        if (next == jobs.end()) {
            if (stopping) {
                return;
            }
            wake.wait(guard);
            continue;
        }
        const std::shared_ptr<Job> job = *next;
        job->state = Job::kWriting;
        guard.unlock();
        const SaveOutcome outcome = Write(*job);
        guard.lock();
        job->outcome = outcome;
        job->state = Job::kEnded;
        ++endedSaves;
        --unended;
        ended.notify_all();
    }
}

bool SaveQueue::Pending(const Kelb::String& path)
{
    if (unended.load() == 0) {
        return false;
    }
    const std::u16string key = KeyOf(path);
    std::lock_guard<std::mutex> guard(lock);
    return std::any_of(jobs.begin(), jobs.end(),
                       [&](const std::shared_ptr<Job>& j) { return j->state != Job::kEnded && j->key == key; });
}

size_t SaveQueue::PendingCount()
{
    return unended.load();
}

void SaveQueue::WaitFor(const Kelb::String& path)
{
    if (unended.load() == 0) {
        return;
    }
    const std::u16string key = KeyOf(path);
    std::unique_lock<std::mutex> guard(lock);
    if (!OwnThreadRuns()) {
        return;
    }
    ended.wait(guard, [&] {
        return std::none_of(jobs.begin(), jobs.end(),
                            [&](const std::shared_ptr<Job>& j) { return j->state != Job::kEnded && j->key == key; });
    });
}

void SaveQueue::WaitAll()
{
    std::unique_lock<std::mutex> guard(lock);
    if (!OwnThreadRuns()) {
        return;
    }
    ended.wait(guard, [&] {
        return std::all_of(jobs.begin(), jobs.end(),
                           [](const std::shared_ptr<Job>& j) { return j->state == Job::kEnded; });
    });
}

u32 SaveQueue::Deliver(u32* failed)
{
    std::vector<std::shared_ptr<Job>> done;
    {
        std::lock_guard<std::mutex> guard(lock);
        // The thread ends the saves in the order they were asked for.
        while (!jobs.empty() && jobs.front()->state == Job::kEnded) {
            done.push_back(jobs.front());
            jobs.pop_front();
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
    std::lock_guard<std::mutex> guard(lock);
    return endedSaves;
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
