// "settings.dat": ten 32-bit little-endian integers - sound volume, music volume, the keys
// Left, Right, Jump, Fire, Action, RotateLeft, RotateRight (Fire before Action), and the
// full-screen flag.
#include <cstring>
#include <vector>

#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/SaveFile.h"
#include "foundation/SaveQueue.h"
#include "screens/NimbelApp.h"
#include "winapi.h"

namespace {

constexpr u32 kFieldCount = 10;
// GameKey of each key field, in the file's order.
constexpr GameKey kKeyFields[kGameKeyCount] = {kKeyLeft,  kKeyRight,      kKeyJump,       kKeyFire,
                                               kKeyAction, kKeyRotateLeft, kKeyRotateRight};
// Key codes are below this; larger values (and 0) name no key.
constexpr u32 kKeyCodeLimit = 256;

void PutLE(u8* at, u32 value)
{
    at[0] = u8(value);
    at[1] = u8(value >> 8);
    at[2] = u8(value >> 16);
    at[3] = u8(value >> 24);
}

u32 GetLE(const u8* at)
{
    return u32(at[0]) | (u32(at[1]) << 8) | (u32(at[2]) << 16) | (u32(at[3]) << 24);
}

bool IsVolume(i32 value)
{
    return value >= 0 && value <= 100;
}

// The ten fields of the application's present settings.
std::vector<u8> SettingsBytes(NimbelApp& app)
{
    std::vector<u8> bytes(kFieldCount * 4);
    XSound* sound = app.SoundService();
    PutLE(bytes.data() + 0, u32(Kelb::Gamebase::ClampVolume(sound ? sound->GetVolume(XSound::kEffects) : 0)));
    PutLE(bytes.data() + 4, u32(Kelb::Gamebase::ClampVolume(app.GameMusicVolume())));
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        PutLE(bytes.data() + 8 + 4 * k, app.Key(kKeyFields[k]));
    }
    PutLE(bytes.data() + 36, app.Renderer() && app.Renderer()->IsFullscreen() ? 1u : 0u);
    return bytes;
}

} // namespace

void NimbelApp::LoadSettings()
{
    XInput* in = InputService();
    i32 soundVolume = kDefaultSoundVolume;
    i32 music = kDefaultMusicVolume;
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        keys[k] = in ? in->KeyFromScanCode(kDefaultScanCodes[k]) : 0;
    }
    i32 fullScreen = 0;

    // A field that is missing or out of its range keeps its default; the player hears of
    // it, since the keys bound may be lost.
    const Kelb::String path = UserDataPath(kSettingsFile);
    u32 reset = 0;
    bool readWhole = false;
    Kelb::IO::FileStream file(path, kStreamRead);
    const bool missing = !file.IsGood() && !Win::Util::FileExists(path);
    if (!file.IsGood() && !missing) {
        // Never written over while the game runs: the player's keys may still be in it.
        Kelb::IO::KeepFile(path);
        TellUser("The settings in %s cannot be read; the file is kept and the game starts with the default settings",
                 path.CStr());
        ShowNotice("The settings file could not be read and is kept;\nthe default settings are used");
    }
    if (file.IsGood()) {
        u8 bytes[kFieldCount * 4] = {};
        u32 got = 0;
        while (got < sizeof bytes) {
            const u32 n = file.ReadBlock(bytes + got, sizeof bytes - got);
            if (n == 0) {
                break;
            }
            got += n;
        }
        file.Close();
        const u32 fields = got / 4;
        if (fields < kFieldCount) {
            DebugLog("NimbelApp::LoadSettings settings.dat holds %u of %u values; the rest keep their defaults",
                     fields, kFieldCount);
        }
        // The field's value when it is there and passes the test; else the default stays.
        auto field = [&](u32 i, i32& target, auto valid) {
            const i32 value = i < fields ? i32(GetLE(bytes + 4 * i)) : 0;
            if (i < fields && valid(value)) {
                target = value;
            } else {
                ++reset;
            }
        };
        field(0, soundVolume, IsVolume);
        field(1, music, IsVolume);
        for (u32 k = 0; k < kGameKeyCount; ++k) {
            i32 key = i32(keys[kKeyFields[k]]);
            field(2 + k, key, [](i32 value) { return value > 0 && u32(value) < kKeyCodeLimit; });
            keys[kKeyFields[k]] = u32(key);
        }
        field(9, fullScreen, [](i32 value) { return value == 0 || value == 1; });
        readWhole = reset == 0;
        if (reset) {
            TellUser("The settings in %s are damaged: %u of the %u values are reset to their defaults", path.CStr(),
                     reset, kFieldCount);
            ShowNotice("The settings were damaged and are reset:\ncheck the keys in Options");
        }
    }
    if (XSound* s = SoundService()) {
        s->SetVolume(soundVolume, XSound::kEffects);
    }
    musicVolume = music;
    if (XMusic* m = MusicService()) {
        m->SetVolume(music);
    }
    if (fullScreen != 0) {
        if (XRenderer* r = Renderer(); r && !r->IsFullscreen()) {
            ToggleFullscreen();
        }
    }
    // What was read whole is on file; a missing file reads as the defaults, so a copy of the
    // game that changed nothing writes nothing over what another copy wrote meanwhile; a file
    // kept because it cannot be read is not written over, so the defaults count as on file
    // (only a change is tried, and then told).
    settingsOnFile = readWhole || missing || Kelb::IO::IsKept(path) ? SettingsBytes(*this) : std::vector<u8>();
}


void NimbelApp::SaveSettings()
{
    const std::vector<u8> bytes = SettingsBytes(*this);
    // A failed write, or a file kept because it could not be read, leaves the old file. What
    // is handed to the writer counts as on file until its save is known to have failed.
    const Kelb::String path = UserDataPath(kSettingsFile);
    settingsOnFile = bytes;
    const u64 asked = ++settingsSaves;
    Kelb::IO::SaveLater(path, bytes, 0, [this, path, asked](const Kelb::IO::SaveOutcome& outcome) {
        const Kelb::String reason = Kelb::IO::SaveFailureReason(outcome.error);
        Report("%s %s in frame %u", kSettingsFile, outcome.ok ? "saved" : "not saved", frame);
        if (!outcome.ok) {
            DebugLog("NimbelApp::SaveSettings %s not written: %s", path.CStr(), reason.CStr());
            // Not known what the file holds: the next chance writes the settings again.
            if (asked == settingsSaves) {
                settingsOnFile.clear();
            }
        }
        if (NoteWrite(kSettingsFile, outcome.ok, "The settings could not be written to %s: %s; the game goes on",
                      path.CStr(), reason.CStr())) {
            ShowNotice("The settings could not be saved:\n" + reason);
        }
    });
}

void NimbelApp::SaveChangedSettings()
{
    if (settingsOnFile != SettingsBytes(*this)) {
        SaveSettings();
    }
}
