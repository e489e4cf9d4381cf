// A scripted native back end: tests inject events and read what windows show.
#pragma once
#include "platform/winapi/internal.h"
#include "platform/winapi/native.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

// Plays the native side of the window layer in memory, so tests need no display. Calls that change
// a window, the clipboard, the cursor or a message box are recorded in public members for a test
// to read, while input goes the other way: Inject queues an event and PollEvent or WaitEvent hands
// out the oldest. The mutex covers just the event queue and the wake flag, so Inject and Wake may
// run on another thread than the waiter; the public records are outside it.
class FakeBackend : public winapi::native::Backend {
public:
    struct NativeWindow {
        winapi::native::WindowDesc desc;
        bool shown = false;
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        int presents = 0;
    };

    bool givesFocus = false;
    std::map<std::uint32_t, NativeWindow> windows;
    std::string clipboard;
    bool cursorShown = true;
    std::vector<std::pair<std::string, std::string>> boxes;

    void Inject(const winapi::native::Event& e)
    {
        std::lock_guard<std::mutex> g(lock_);
        events_.push_back(e);
        cv_.notify_all();
    }
    std::uint32_t IdOf(HWND hwnd) const { return winapi::detail::FindLocal(hwnd)->nativeId; }

    bool DeliversFocus() override { return givesFocus; }
    bool HasDisplay() override { return false; }
    std::uint32_t CreateWindow(const winapi::native::WindowDesc& d) override
    {
        // Counting up before use makes the first id 1 and the next 2, and erasing a window does
        // not free its id for reuse.
        windows[++next_].desc = d;
        return next_;
    }
    void DestroyWindow(std::uint32_t id) override { windows.erase(id); }
    void ShowWindow(std::uint32_t id, bool show) override { windows[id].shown = show; }
    void SetTitle(std::uint32_t id, const std::string& t) override { windows[id].desc.title = t; }
    void SetBounds(std::uint32_t id, int x, int y, int w, int h) override
    {
        auto& d = windows[id].desc;
        d.x = x;
        d.y = y;
        d.width = w;
        d.height = h;
    }
    void Present(std::uint32_t id, const std::uint32_t* p, int w, int h) override
    {
        auto& n = windows[id];
        // Copies w * h pixels, rows packed without padding; the cast makes the product std::size_t
        // rather than int.
        n.pixels.assign(p, p + static_cast<std::size_t>(w) * h);
        n.width = w;
        n.height = h;
        ++n.presents;
    }
    // An unknown id gives false and leaves the outputs alone; a window not yet presented gives
    // true with no pixels and a 0 by 0 size.
    bool ReadBack(std::uint32_t id, std::vector<std::uint32_t>& p, int& w, int& h) override
    {
        auto it = windows.find(id);
        if (it == windows.end()) return false;
        p = it->second.pixels;
        w = it->second.width;
        h = it->second.height;
        return true;
    }
    int iconWidth = 0;
    void SetIcon(std::uint32_t, const std::uint32_t*, int w, int) override { iconWidth = w; }
    bool PollEvent(winapi::native::Event& e) override
    {
        std::lock_guard<std::mutex> g(lock_);
        if (events_.empty()) return false;
        e = events_.front();
        events_.pop_front();
        return true;
    }
    bool WaitEvent(winapi::native::Event& e, int timeoutMs) override
    {
        std::unique_lock<std::mutex> g(lock_);
        // Testing the state under the lock catches an Inject or Wake that came before the wait,
        // and ignores spurious wakeups.
        auto ready = [&] { return !events_.empty() || woken_; };
        if (timeoutMs < 0) cv_.wait(g, ready);
        else cv_.wait_for(g, std::chrono::milliseconds(timeoutMs), ready);
        // Cleared even when an event is returned: after Wake and one Inject, the first call gives
        // the event and a second with timeout 0 gives false.
        woken_ = false;
        if (events_.empty()) return false;
        e = events_.front();
        events_.pop_front();
        return true;
    }
    void Wake() override
    {
        std::lock_guard<std::mutex> g(lock_);
        // Stays set until a WaitEvent consumes it, so several calls before then count as one;
        // PollEvent leaves it alone.
        woken_ = true;
        cv_.notify_all();
    }
    void ScreenSize(int& w, int& h) override
    {
        w = 1280;
        h = 1024;
    }
    bool GetClipboardText(std::string& t) override
    {
        t = clipboard;
        return !clipboard.empty();
    }
    bool SetClipboardText(const std::string& t) override
    {
        clipboard = t;
        return true;
    }
    void ShowCursor(bool show) override { cursorShown = show; }
    void SetMouseRect(std::uint32_t, const RECT*) override {}
    void GlobalMouse(int& x, int& y) override
    {
        x = 10;
        y = 20;
    }
    bool MessageBox(const std::string& c, const std::string& t) override
    {
        boxes.emplace_back(c, t);
        return true;
    }

private:
    std::mutex lock_;
    std::condition_variable cv_;
    std::deque<winapi::native::Event> events_;
    bool woken_ = false;
    std::uint32_t next_ = 0;
};

// Installs a fresh fake back end for each test and removes every window afterwards.
class FakeWindowTest : public ::testing::Test {
protected:
    FakeBackend* fake = nullptr;
    void SetUp() override
    {
        winapi::detail::ResetForTests();
        auto b = std::make_unique<FakeBackend>();
        // Taken before the move, which leaves b null; this pointer does not own the back end.
        fake = b.get();
        winapi::native::Install(std::move(b));
    }
    void TearDown() override { winapi::detail::ResetForTests(); }
};
