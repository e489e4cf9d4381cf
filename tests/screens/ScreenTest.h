// The game application object on fake back ends, for the screen tests: keys the test
// presses, a sound and a music object that note what they are told, the recording
// renderer, a private user folder and the queue's screen events.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "foundation/EventQueue.h"
#include "screens/NimbelApp.h"
#include "screens/Screens.h"
#include "tests/framework/app/FakeRenderer.h"

namespace screentest {

namespace fs = std::filesystem;

// Keys are held, pressed and let go by the test; a frame is what lies between two calls
// of NextFrame. LastKey follows the back end's rule: only a press after asking started.
class KeyInput : public XInput {
public:
    bool Initialize(Kelb::IEnvironment*) override { return true; }
    void Release() override {}
    void Update(f32) override {}

    // The keys go down (and are held) in this frame.
    void Press(std::initializer_list<u32> keys)
    {
        for (u32 k : keys) {
            pressed.insert(k);
            held.insert(k);
            if (asking) {
                last = k;
            }
        }
    }
    void Let(std::initializer_list<u32> keys)
    {
        for (u32 k : keys) {
            held.erase(k);
            released.insert(k);
        }
    }
    void NextFrame()
    {
        pressed.clear();
        released.clear();
        asking = askedThisFrame;
        if (!asking) {
            last = 0;
        }
        askedThisFrame = false;
    }

    u32 LastKey() override
    {
        if (!asking) {
            last = 0;
        }
        asking = true;
        askedThisFrame = true;
        return last;
    }
    bool KeyDown(u32 s) override { return held.count(s) != 0; }
    bool KeyPressed(u32 s) override { return pressed.count(s) != 0; }
    u32 KeyFromScanCode(u32 s) override { return s; }
    bool BoundKeyDown(u32 k) override { return k && held.count(k) != 0; }
    bool BoundKeyPressed(u32 k) override { return k && pressed.count(k) != 0; }
    bool BoundKeyReleased(u32 k) override { return k && released.count(k) != 0; }
    void ClearKey(u32 k) override
    {
        pressed.erase(k);
        released.erase(k);
        if (last == k) {
            last = 0;
        }
    }
    bool ModifierDown() override { return false; }
    i32 MouseX() override { return 0; }
    i32 MouseY() override { return 0; }
    tPoint* MousePosition(tPoint* out) override { return out; }
    u32 MouseButtons() override { return 0; }
    Kelb::String* KeyName(u32 key, Kelb::String* out) override
    {
        if (out) {
            *out = ("K" + std::to_string(key)).c_str();
        }
        return out;
    }

    std::set<u32> pressed, held, released;
    u32 last = 0;
    bool asking = false;
    bool askedThisFrame = false;
};

class NoteSound : public XSound {
public:
    bool Initialize(Kelb::IEnvironment*, u32) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32 v, u32 group) override
    {
        calls.push_back("volume " + std::to_string(v) + " " + std::to_string(group));
        volume = std::clamp(v, 0, 100);
        return true;
    }
    i32 GetVolume(u32) override { return volume; }
    bool Play(Handle, i32, i32, i32, i32) override { return true; }
    i32 volume = 100;
    std::vector<std::string> calls;
};

class NoteMusic : public XMusic {
public:
    bool Initialize(Kelb::IEnvironment*) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32 v) override
    {
        calls.push_back("volume " + std::to_string(v));
        volume = v;
        return true;
    }
    bool Load(const char* path) override
    {
        calls.push_back(std::string("load ") + path);
        return true;
    }
    bool Play(i32 loop) override
    {
        calls.push_back("play " + std::to_string(loop));
        playing = true;
        return true;
    }
    void Stop() override
    {
        calls.push_back("stop");
        playing = false;
    }
    bool IsPlaying() override { return playing; }
    i32 GetVolume() override { return volume; }
    i32 volume = 0;
    bool playing = false;
    std::vector<std::string> calls;
};

// The renderer's full-screen state changes through SetMode (the framework's toggle).
using Renderer = apptest::FakeRenderer;

class TestGame : public NimbelApp {
public:
    using Framework::input;
    using Framework::music;
    using Framework::sound;
    using XFrameApp::consoleOpen;
    using XFrameApp::renderer;
    using XFrameApp::RunActivePass;
};

// Queue events the screens raised, as "name text" (text empty for none).
class EventNotes : public IGlobalEventListener {
public:
    void OnEvent(const tGlobalEvent& event) override
    {
        EventQueue* queue = EventQueue::Instance();
        for (const char* name : {"App.ChangeState", "App.PushState", "App.PopState", "App.ShutDown"}) {
            if (queue->EventId(name) == i32(event.id)) {
                std::string line = name;
                if (event.text.Length()) {
                    line += std::string(" ") + event.text.CStr();
                }
                if (std::string(name) == "App.ShutDown") {
                    line += " " + std::to_string(event.param1);
                }
                lines.push_back(line);
            }
        }
    }
    std::vector<std::string> lines;
};

// A fresh application on fake back ends in a private data home. The application does not
// act on the screen events unless the test lets it (Live).
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/ziz_screens_XXXXXX";
        home = mkdtemp(pattern);
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        app = std::make_unique<TestGame>();
        app->input = &input;
        app->sound = &sound;
        app->music = &music;
        app->renderer = &renderer;
        EventQueue::Instance()->RemoveListener(app.get());
        EventQueue::Instance()->AddListener(&events);
        for (u32 k = 0; k < kGameKeyCount; ++k) {
            app->Keys()[k] = NimbelApp::kDefaultScanCodes[k];
        }
    }
    void TearDown() override
    {
        Flush();
        app->States().PopAllStates();
        EventQueue::Instance()->RemoveListener(&events);
        app->input = nullptr;
        app->sound = nullptr;
        app->music = nullptr;
        app->renderer = nullptr;
        app.reset();
        std::error_code ec;
        fs::remove_all(home, ec);
        unsetenv("XDG_DATA_HOME");
    }

    // The application carries out the screen events from now on.
    void Live() { EventQueue::Instance()->AddListener(app.get()); }
    // Delivers the queued events.
    void Flush() { EventQueue::Instance()->ProcessQueue(); }
    // The events raised so far (delivered first), then forgotten.
    std::vector<std::string> Events()
    {
        Flush();
        std::vector<std::string> out;
        out.swap(events.lines);
        return out;
    }
    // One frame of a screen: the keys pressed now, the update, then the next frame.
    void Frame(GameScreen& screen, std::initializer_list<u32> keys = {}, f32 seconds = 0.016f)
    {
        input.Press(keys);
        screen.Update(seconds);
        input.NextFrame();
    }

    // The texts a screen draws, as "text x y text colour".
    std::vector<std::string> Texts(GameScreen& screen)
    {
        renderer.calls.clear();
        screen.Display(&renderer);
        return renderer.Only("text ");
    }

    fs::path UserFolder() const { return fs::path(home) / "Kelb Games" / "Ziz Wendrel"; }
    fs::path SettingsFile() const { return UserFolder() / "settings.dat"; }
    fs::path SavegameFile() const { return UserFolder() / "savegame.dat"; }

    std::string home;
    KeyInput input;
    NoteSound sound;
    NoteMusic music;
    Renderer renderer;
    EventNotes events;
    std::unique_ptr<TestGame> app;
};

inline bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

inline std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Little-endian 32-bit integers as file bytes.
inline std::string Ints(std::initializer_list<i32> values)
{
    std::string out;
    for (i32 v : values) {
        for (int b = 0; b < 4; ++b) {
            out.push_back(char((u32(v) >> (8 * b)) & 0xFF));
        }
    }
    return out;
}

} // namespace screentest
