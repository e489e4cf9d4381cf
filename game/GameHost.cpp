/*
 * Supplies the answers the game world gets when no host is installed or the installed one leaves a
 * method alone. The back-end getters look up the running XFrameApp anew on each call, so they hold
 * no pointer to one that has gone. Image sections, sounds and fonts go straight to the static
 * accessors by name.
 */
#include "game/GameHost.h"

#include "backends/XInput.h"
#include "framework/FrameApp.h"

#include <string>

namespace {

IGameHost defaultHost;
IGameHost* currentHost = nullptr;

} // namespace

// KeyPlaceholder indexes this by GameKey, so the order must match. A new key without a word would
// leave a null entry for its loop to read.
const char* const kGameKeyWords[kGameKeyCount] = {"Left", "Right", "Jump", "Action", "Fire", "Rotate Left", "Rotate Right"};

Kelb::String KeyPlaceholder(GameKey key)
{
    std::string placeholder = "<";
    // A key out of range takes the empty word and gives "<>".
    for (const char* c = key < kGameKeyCount ? kGameKeyWords[key] : ""; *c; ++c) {
        if (*c != ' ') {
            placeholder += *c;
        }
    }
    return placeholder + ">";
}

// The host must stay alive until another or null is set, as GameHost() hands out a reference to
// it.
void SetGameHost(IGameHost* host)
{
    currentHost = host;
}

IGameHost& GameHost()
{
    return currentHost ? *currentHost : defaultHost;
}

const XTextureSection* IGameHost::TileSection(i32 code) const
{
    return nullptr;
}

bool IGameHost::TileOpaque(i32 code) const
{
    return false;
}

void IGameHost::RequestMusic(const Kelb::String& name) {}

Kelb::String IGameHost::CurrentMusic() const
{
    return {};
}

u32 IGameHost::BoundKey(GameKey key) const
{
    return 0;
}

Kelb::String IGameHost::BoundKeyName(GameKey key) const
{
    XInput* input = Input();
    // BoundKey is virtual: a host that overrides it alone still gets the names from here.
    u32 code = BoundKey(key);
    if (!input || code == 0) {
        return {};
    }
    Kelb::String name;
    input->KeyName(code, &name);
    return name;
}

void IGameHost::NoteWrite(const char* kind, bool ok, const Kelb::String& text)
{
    if (XFrameApp* app = XFrameApp::Current()) {
        // The text goes in as an argument, so a percent sign in it is not read as a format.
        app->NoteWrite(kind, ok, "%s", text.CStr());
    }
}

void IGameHost::ShowNotice(const Kelb::String& text) {}

XSound* IGameHost::Sound() const
{
    XFrameApp* app = XFrameApp::Current();
    return app ? app->SoundService() : nullptr;
}

XInput* IGameHost::Input() const
{
    XFrameApp* app = XFrameApp::Current();
    return app ? app->InputService() : nullptr;
}

XMusic* IGameHost::Music() const
{
    XFrameApp* app = XFrameApp::Current();
    return app ? app->MusicService() : nullptr;
}

XTextureSection IGameHost::Section(const Kelb::String& name) const
{
    return XAssetAccessors::Section(name);
}

IGameHost::SoundHandle IGameHost::SoundByName(const Kelb::String& name) const
{
    return XAssetAccessors::Sound(name);
}

XFont* IGameHost::Font(const Kelb::String& name) const
{
    return XAssetAccessors::Font(name);
}

tAnimationPos IGameHost::AnimationPos(const Kelb::String& name) const
{
    return XFrameApp2d::AnimationPos(name);
}

Kelb::String IGameHost::AdvanceAnimationPos(tAnimationPos& position, f32 ms) const
{
    XFrameApp* app = XFrameApp::Current();
    // Without an application the position is left as it was.
    return app ? XFrameApp2d::AdvanceAnimationPos(app->Animations(), position, ms) : Kelb::String();
}

XTextureSection IGameHost::AnimationPosSection(const tAnimationPos& position) const
{
    XFrameApp* app = XFrameApp::Current();
    return app ? XFrameApp2d::AnimationPosSection(app->Animations(), position) : XTextureSection();
}
