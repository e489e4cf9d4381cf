// The game's application object: the framework with what every screen shares - the tile
// table, the seven bound keys, the title background level with its camera sway, the music
// player with its cross-fade and the settings file "settings.dat".
//
// One object exists per process; the program's main file makes it. Screens reach it with
// NimbelApp::Instance().
#pragma once
#include <deque>
#include <memory>
#include <vector>

#include "backends/XTextureSection.h"
#include "framework/FrameApp.h"
#include "game/GameHost.h"
#include "math/Iterator.h"

class Level;
class GameSession;

// Called by the application once per frame and at start-up: the program's scripted input
// and benchmark hang in here. Not owned.
class IAppDriver {
public:
    virtual ~IAppDriver() = default;
    // After the back ends are loaded, before the first screen is pushed.
    virtual void OnStarted(class NimbelApp& app) {}
    // At the start of the application's update of every frame (1 is the first).
    virtual void OnFrame(class NimbelApp& app, u32 frame) {}
    // At the end of the application's update of every frame.
    virtual void OnFrameEnd(class NimbelApp& app, u32 frame) {}
};

class NimbelApp : public XFrameApp {
public:
    static constexpr i32 kWidth = 640;
    static constexpr i32 kHeight = 480;
    static constexpr const char* kTitle = "ziz Wendrel 1.2";
    static constexpr u32 kIconId = 106;
    static constexpr const char* kProjectFile = "nimbel.assetproject";
    static constexpr const char* kUserFolder = "Kelb Games\\Ziz Wendrel";
    static constexpr const char* kSettingsFile = "settings.dat";
    static constexpr u32 kSettingsSize = 40;
    static constexpr i32 kTileCount = 92;
    // Default scan codes of the keys Left, Right, Jump, Action, Fire, RotateLeft, RotateRight.
    static constexpr u32 kDefaultScanCodes[kGameKeyCount] = {203, 205, 200, 208, 29, 16, 17};
    static constexpr i32 kDefaultMusicVolume = 80;
    static constexpr i32 kDefaultSoundVolume = 100;
    static constexpr i32 kAtlasSize = 256;

    NimbelApp();
    ~NimbelApp() override;

    // The process's application object, or null.
    static NimbelApp* Instance();

    void InitWindowParameters(Kelb::Gamebase::WindowParameters& parameters) override;
    bool InitApp() override;
    void ExitApp() override;
    void Update(f32 seconds) override;
    void FixedUpdate() override;
    bool ProcessEvent(const tXFrameEvent& event) override;

    // Music: a cross-fade to the track (a file name under "sound\").
    void RequestMusic(const Kelb::String& name);
    // The music half of the update.
    void UpdateMusic(f32 seconds);
    const Kelb::String& CurrentTrack() const { return currentTrack; }
    const Kelb::String& RequestedTrack() const { return requestedTrack; }
    bool ChangePending() const { return changePending != 0; }
    f32 FadeLevel() const { return fadeLevel; }
    // The music volume 0 to 100 before the fade is applied.
    i32 GameMusicVolume() const { return musicVolume; }
    // Sets it (clamped) and the back end's volume with the fade applied.
    void SetGameMusicVolume(i32 volume);

    void LoadSettings();
    // Hands settings.dat to the writer, whatever it holds; a failure is told when the save
    // has ended, with its reason.
    void SaveSettings();
    // The settings when they differ from what settings.dat was last read or written with (or
    // when that is not known): when the title menu or the options are left, and at shut-down
    // (a full-screen switch, say). So a copy of the game that changed nothing leaves what
    // another copy wrote, and a read-only folder is not tried.
    void SaveChangedSettings();
    void BuildTileAtlas();

    // The tile table: entry 0 is all zero, entries 1 to 91 the tiles.
    const XTextureSection& TileSection(i32 code) const;
    XTextureSection* TileSections() { return tileSections; }
    // Key codes of the input back end by GameKey.
    u32* Keys() { return keys; }
    u32 Key(GameKey key) const { return key < kGameKeyCount ? keys[key] : 0; }
    // The display name of a bound key.
    Kelb::String KeyName(u32 key);

    // The title background.
    Level& MenuLevel() { return *menuLevel; }
    GameSession& MenuSession() { return *menuSession; }
    math::Iterator::SinusIterator& MenuSway() { return menuSway; }
    // Loads "data\menu" into the title level (start-up).
    void LoadMenuLevel();

    // Failures the player should see, in the player's words (TellUser has the log's and
    // standard error's). They wait here, oldest first, whatever screen comes and goes, until
    // told: the title shows the first two, each until it has been on screen for its time; the
    // play screen shows the first in its message box until the player confirms it. One told
    // again while it waits goes to the end with its full time; beyond the bound the oldest goes.
    static constexpr f32 kNoticeSeconds = 5.0f;
    static constexpr u32 kMaxNotices = 8;
    struct Notice {
        Kelb::String text;
        f32 left = kNoticeSeconds;
    };
    void ShowNotice(const Kelb::String& text);
    const std::deque<Notice>& Notices() const { return notices; }
    // The first `shown` notices have been on screen for `seconds` more; those whose time is up go.
    void NoticesShown(u32 shown, f32 seconds);
    // The first notice was confirmed.
    void ConfirmNotice();
    // Every notice waiting, taken away.
    std::vector<Kelb::String> TakeNotices();

    // Frames counted by Update (1 is the first).
    u32 Frame() const { return frame; }
    void SetDriver(IAppDriver* value) { driver = value; }
    // A renderer library to use instead of the configured one ("Quenby.dll", ...).
    void SetRendererOverride(const Kelb::String& name) { rendererOverride = name; }

    // Writes a line "game: <text>" to standard output (the tests follow the run by it).
    static void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    class Host;

    bool HasSoundDevice() const;

    XTextureSection tileSections[kTileCount] = {};
    // Tiles that cover their cell with opaque pixels; entry 0, the black cell, does.
    bool tileOpaque[kTileCount] = {true};
    u32 keys[kGameKeyCount] = {};
    math::Iterator::SinusIterator menuSway {1.0f, 0.0f, 1.0f};
    std::unique_ptr<GameSession> menuSession;
    std::unique_ptr<Level> menuLevel;
    Kelb::String requestedTrack;
    Kelb::String currentTrack;
    u8 changePending = 0;
    f32 fadeLevel = 0.0f;
    i32 musicVolume = 100;
    // The ten fields as settings.dat was last read or written with (handed to the writer);
    // empty when not known.
    std::vector<u8> settingsOnFile;
    // Settings saves asked for.
    u64 settingsSaves = 0;

    std::deque<Notice> notices;
    std::unique_ptr<Host> host;
    IAppDriver* driver = nullptr;
    Kelb::String rendererOverride;
    u32 frame = 0;
    bool listening = false;
};
