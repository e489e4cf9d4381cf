// The application object: start-up, the per-frame work, the music cross-fade and the keys.
#include "screens/NimbelApp.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"
#include "foundation/ModulePath.h"
#include "framework/NullDevices.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "screens/Screens.h"

namespace {

// Holds the one application object and drives the program around the screens. The constructor sets
// the paths, registers the screens and installs the Host through which the game world reaches the
// application. InitApp then loads the back ends, tiles, settings and title level, in that order,
// before it pushes the first screen. Update runs once per frame for the driver, the music fade,
// the camera sway and the displayer. Screens and game code share the notices and the track request
// kept here, and teardown pops the screens before what they use goes.
NimbelApp* theApp = nullptr;

} // namespace

// What the game world asks of the application.
class NimbelApp::Host : public IGameHost {
public:
    explicit Host(NimbelApp& app) : app(app) {}

    const XTextureSection* TileSection(i32 code) const override
    {
        // A code outside 0 to 91 gives null here, while NimbelApp::TileSection gives entry 0 for
        // it.
        return code >= 0 && code < kTileCount ? &app.tileSections[code] : nullptr;
    }
    bool TileOpaque(i32 code) const override { return code >= 0 && code < kTileCount && app.tileOpaque[code]; }
    void RequestMusic(const Kelb::String& name) override { app.RequestMusic(name); }
    Kelb::String CurrentMusic() const override { return app.currentTrack; }
    u32 BoundKey(GameKey key) const override { return app.Key(key); }
    void NoteWrite(const char* kind, bool ok, const Kelb::String& text) override
    {
        Report("%s %s in frame %u", kind, ok ? "saved" : "not saved", app.frame);
        // The text goes in as an argument and not as the format, so a percent sign in a path or
        // reason is printed as it stands.
        app.NoteWrite(kind, ok, "%s", text.CStr());
    }
    void ShowNotice(const Kelb::String& text) override { app.ShowNotice(text); }
    Kelb::String BoundKeyName(GameKey key) const override
    {
        return app.InputService() ? app.KeyName(app.Key(key)) : Kelb::String();
    }

private:
    NimbelApp& app;
};

NimbelApp::NimbelApp()
    : menuSession(std::make_unique<GameSession>()), menuLevel(std::make_unique<Level>()),
      host(std::make_unique<Host>(*this))
{
    theApp = this;
    SetupPaths(kProjectFile, kUserFolder);
    // Explicit, so that linking the screens statically keeps them.
    RegisterScreens();
    SetGameHost(host.get());
}

NimbelApp::~NimbelApp()
{
    // The screens go while the game they use is still there, and what they saved is written
    // and told while the game is still there.
    stateManager.PopAllStates();
    // The settings save's callback uses this object, so pending writes must end before its members
    // are destroyed.
    FinishWrites();
    // ExitApp clears the flag, so the listener is taken off here only when that did not happen.
    if (listening && Displayer()) {
        Displayer()->RemoveListener(&States());
    }
    // The game world must lose its pointer before the host member is destroyed after this body.
    SetGameHost(nullptr);
    // The level was loaded with a pointer to the session, so it goes first.
    menuLevel.reset();
    menuSession.reset();
    if (theApp == this) {
        theApp = nullptr;
    }
}

NimbelApp* NimbelApp::Instance()
{
    return theApp;
}

void NimbelApp::Report(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer lines are cut to 511 characters and the closing zero. The flush below lets a reader
    // of the output follow the run as it happens.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("game: %s\n", text);
    std::fflush(stdout);
}

void NimbelApp::InitWindowParameters(Kelb::Gamebase::WindowParameters& parameters)
{
    parameters.width = kWidth;
    parameters.height = kHeight;
    parameters.title = kTitle;
    parameters.fixedSize = 1;
    parameters.iconId = kIconId;
}

bool NimbelApp::HasSoundDevice() const
{
    // The null devices are real objects that stand in for a failed back end, so a pointer that is
    // set is not enough. Sound and music must both be real.
    return SoundService() && SoundService() != XNullSound::Instance() && MusicService() &&
           MusicService() != XNullMusic::Instance();
}

bool NimbelApp::InitApp()
{
    if (!XFrameApp::InitApp()) {
        return false;
    }
    // The name must be in place before InitDevices, which loads the back ends.
    if (rendererOverride.Length()) {
        RendererLibraryName() = rendererOverride;
    }
    if (!InitDevices()) {
        Report("back ends not loaded");
        return false;
    }
    if (!HasSoundDevice()) {
        std::fprintf(stderr, "ziz: no sound device; the game goes on without sound\n");
        std::fflush(stderr);
    }
    Report("back ends renderer=%s sound=%s", RendererLibraryName().CStr(), HasSoundDevice() ? "yes" : "silent");

    if (XRenderer* r = Renderer()) {
        r->SetState(22, 26, 0);
        r->SetState(23, 26, 0);
        XMaterial material;
        material.Ambient = 0xFF808080u;
        r->SetMaterial(&material);
    }
    if (Displayer()) {
        Displayer()->AddListener(&States());
        // Remembered so that ExitApp and the destructor take the listener off once.
        listening = true;
    }
    // Starts at 1: entry 0 has no picture and stays all zero, the value that TileSection falls
    // back to.
    for (i32 i = 1; i < kTileCount; ++i) {
        tileSections[i] = XFrameApp::Section((Kelb::Formatter("Tile.%1%") % i).Result());
    }
    BuildTileAtlas();
    if (Displayer()) {
        Displayer()->SetDefaultFont(XFrameApp::Font("GUI"));
    }
    // Needs the devices: default keys are translated by the input back end, volumes go to the
    // sound and music back ends, and full screen needs the renderer.
    LoadSettings();
    if (ConfigKept()) {
        ShowNotice("The engine settings could not be read\nand are kept; the defaults are used");
    }
    menuSway = math::Iterator::SinusIterator(360.0f, 0.0f, 1.0f);
    LoadMenuLevel();
    if (driver) {
        driver->OnStarted(*this);
    }
    States().PushState(CreateFirstMenu());
    return true;
}

void NimbelApp::LoadMenuLevel()
{
    if (!menuLevel->Load(GameSession::LevelPath("menu"), menuSession.get())) {
        // The title works without its background.
        TellUser("The title shows no level: %s", GameSession::LevelFailure("menu").told.CStr());
    }
    menuLevel->ActivateAllUnits();
    menuLevel->camera.Move(vector3(360.0f, 288.0f, 0.0f));
}

void NimbelApp::ExitApp()
{
    // The screens go while the back ends are still loaded, since leaving the title menu can save
    // settings that are read from them.
    States().PopAllStates();
    if (listening && Displayer()) {
        Displayer()->RemoveListener(&States());
    }
    listening = false;
    Report("exit after %u frames", frame);
    XFrameApp::ExitApp();
}

void NimbelApp::Update(f32 seconds)
{
    // Counted before the driver is called, so its first frame is 1.
    ++frame;
    if (driver) {
        driver->OnFrame(*this, frame);
    }
    UpdateMusic(seconds);
    menuSway.Advance(seconds);
    XCamera& camera = menuLevel->camera;
    // The camera is set upright again before the roll, so the sway's present angle is applied to a
    // level view.
    camera.LookAt(camera.GetPosition(), camera.GetTarget(), vector3(0.0f, -1.0f, 0.0f));
    camera.Roll(menuSway.Value());
    if (Displayer()) {
        Displayer()->Update(seconds);
    }
    if (driver) {
        driver->OnFrameEnd(*this, frame);
    }
}

void NimbelApp::FixedUpdate()
{
    const auto& states = States().States();
    // Goes from the last state pushed towards the first; only the first one that is not passive
    // gets the fixed step.
    for (auto it = states.rbegin(); it != states.rend(); ++it) {
        if (!(*it)->passive) {
            (*it)->FixedUpdate();
            return;
        }
    }
}

bool NimbelApp::ProcessEvent(const tXFrameEvent& event)
{
    // Every screen is gone and the back ends are still there: a change the screens did not
    // write (a full-screen switch) is written now.
    if (event.type == tXFrameEvent::kShuttingDown) {
        SaveChangedSettings();
    }
    return XFrameApp::ProcessEvent(event);
}

void NimbelApp::ShowNotice(const Kelb::String& text)
{
    // Taken out before the bound is checked, so repeating one of eight waiting notices pushes none
    // of the others out.
    std::erase_if(notices, [&](const Notice& notice) { return notice.text == text; });
    if (notices.size() >= kMaxNotices) {
        DebugLog("NimbelApp::ShowNotice too many notices; not shown: %s", notices.front().text.CStr());
        notices.pop_front();
    }
    notices.push_back({text, kNoticeSeconds});
}

void NimbelApp::NoticesShown(u32 shown, f32 seconds)
{
    // Notices further back keep their full 5 seconds until they move up. Removal waits until after
    // the loop, so the positions do not shift while time is taken off.
    for (size_t i = 0; i < notices.size() && i < shown; ++i) {
        notices[i].left -= seconds;
    }
    std::erase_if(notices, [](const Notice& notice) { return notice.left <= 0.0f; });
}

void NimbelApp::ConfirmNotice()
{
    if (!notices.empty()) {
        notices.pop_front();
    }
}

std::vector<Kelb::String> NimbelApp::TakeNotices()
{
    std::vector<Kelb::String> taken;
    for (const Notice& notice : notices) {
        taken.push_back(notice.text);
    }
    notices.clear();
    return taken;
}

// Music

void NimbelApp::RequestMusic(const Kelb::String& name)
{
    // Nothing to do when the track is already asked for, or is current with no other one waiting.
    // During a fade from A to B a request for A does count, and replaces B.
    if (name == requestedTrack || (requestedTrack.Length() == 0 && name == currentTrack)) {
        return;
    }
    // With nothing audible there is nothing to fade out, so the next UpdateMusic changes the track
    // at once.
    if (!MusicService() || !MusicService()->IsPlaying()) {
        fadeLevel = 0.0f;
    }
    changePending = 1;
    requestedTrack = name;
}

void NimbelApp::UpdateMusic(f32 seconds)
{
    XMusic* music = MusicService();
    if (changePending) {
        // The level falls by 1 per second from where it stands, so a change asked for at 0.4 takes
        // 0.4 seconds to fade out. With volume 80 and level 0.5 the back end gets 40.
        fadeLevel -= seconds;
        if (fadeLevel > 0.0f) {
            if (music) {
                music->SetVolume(i32(f32(musicVolume) * fadeLevel));
            }
            return;
        }
        if (music) {
            music->Stop();
        }
        if (requestedTrack.Length()) {
            changePending = 0;
            fadeLevel = 0.0f;
            if (music) {
                music->Load(AppPath(StaticPrintf("sound\\%s", requestedTrack.CStr())).CStr());
                // Silent before it plays, so the new track does not start with a burst at the old
                // volume; the fade-in begins with the next update.
                music->SetVolume(0);
                music->Play(1);
            }
            // Also set without a music back end, so what CurrentTrack tells does not depend on a
            // sound device.
            currentTrack = requestedTrack;
            requestedTrack = "";
        }
        return;
    }
    if (fadeLevel < 1.0f) {
        fadeLevel += seconds;
        // Held at exactly 1, which ends the fade-in and leaves the volume alone in later frames.
        if (fadeLevel > 1.0f) {
            fadeLevel = 1.0f;
        }
        if (music) {
            music->SetVolume(i32(f32(musicVolume) * fadeLevel));
        }
    }
}

void NimbelApp::SetGameMusicVolume(i32 volume)
{
    musicVolume = Kelb::Gamebase::ClampVolume(volume);
    if (MusicService()) {
        // Scaled by the fade, so moving the volume during a cross-fade does not make the track
        // jump to full loudness.
        MusicService()->SetVolume(i32(f32(musicVolume) * fadeLevel));
    }
}

// Keys

const XTextureSection& NimbelApp::TileSection(i32 code) const
{
    return tileSections[code >= 0 && code < kTileCount ? code : 0];
}

Kelb::String NimbelApp::KeyName(u32 key)
{
    // Stays empty when there is no input back end.
    Kelb::String name;
    if (XInput* in = InputService()) {
        in->KeyName(key, &name);
    }
    return name;
}
