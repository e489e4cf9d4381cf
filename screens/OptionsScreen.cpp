// The options: display mode, volumes and the seven keys; in the game also the pause menu.
#include <algorithm>
#include <string>

#include "backends/XInput.h"
#include "backends/XSound.h"
#include "foundation/Formatter.h"
#include "game/Level.h"
#include "screens/NimbelApp.h"
#include "screens/Screens.h"

namespace {

// What follows the action's word (kGameKeyWords) in the text of a key item and in its text
// while capturing, for items 3 to 9: "Fire" + " Key: %1%".
constexpr const char* kKeyTextTails[kGameKeyCount][2] = {
    {" Key: %1%", " Key: Press Key"}, {" Key: %1%", " Key: Press Key"}, {" Key: %1%", " Key: Press Key"},
    {" Key: %1%", ": Press Key"},     {" Key: %1%", " Key: Press Key"}, {": %1%", ": Press Key"},
    {": %1%", ": Press Key"},
};

// Gives 0 when there is no application or no sound service, so the item's text and Step can use
// the result without a test of their own.
i32 SoundVolume()
{
    NimbelApp* app = NimbelApp::Instance();
    XSound* sound = app ? app->SoundService() : nullptr;
    return sound ? sound->GetVolume(XSound::kEffects) : 0;
}

// Clamps to 0 to 100 here, so Step may pass a plain sum: 100 + 10 stays 100 and 0 - 10 stays 0.
// Without a sound service the new volume is dropped.
void SetSoundVolume(i32 volume)
{
    NimbelApp* app = NimbelApp::Instance();
    if (XSound* sound = app ? app->SoundService() : nullptr) {
        sound->SetVolume(std::clamp(volume, 0, 100), XSound::kEffects);
    }
}

} // namespace

void GSOptions::Init()
{
    // The cursor starts on the item that leaves the screen, so a confirm straight after opening
    // changes no setting.
    Selection = kResumeItem;
    Capturing = 0;
    auto found = params.find("InGame");
    // Just the exact text "1" selects the pause menu form, as the play screen passes it with
    // "GSOptions( InGame=1 )". A missing parameter or another value gives the form that returns to
    // the title menu.
    InGame = found != params.end() && found->second == "1" ? 1 : 0;
    NimbelApp::Report("screen %s%s", "GSOptions", InGame ? " in game" : "");
}

void GSOptions::Exit()
{
    if (NimbelApp* app = App()) {
        app->SaveChangedSettings();
    }
}

Kelb::String GSOptions::ItemText(u32 item) const
{
    NimbelApp* app = App();
    switch (item) {
    case 0:
        return "Toggle windowed/fullscreen";
    case 1:
        return (Kelb::Formatter("Sound Volume %1%%%") % SoundVolume()).Result();
    case 2:
        return (Kelb::Formatter("Music Volume %1%%%") % (app ? app->GameMusicVolume() : 0)).Result();
    case kResumeItem:
        return InGame ? "Resume Game" : "Exit";
    case kQuitItem:
        return "Quit Game";
    default:
        break;
    }
    // Keeps k below in the range 0 to 6, which is also the order of the key table: item 3 is key 0
    // and item 9 is key 6. Any other number gives an empty text.
    if (item < kFirstKeyItem || item > kLastKeyItem) {
        return "";
    }
    const u32 k = item - kFirstKeyItem;
    const std::string word = kGameKeyWords[k];
    if (Capturing && Selection == item) {
        return word + kKeyTextTails[k][1];
    }
    const Kelb::String name = app ? app->KeyName(app->Key(GameKey(k))) : Kelb::String();
    return (Kelb::Formatter((word + kKeyTextTails[k][0]).c_str()) % name).Result();
}

i32 GSOptions::ItemY(u32 item) const
{
    // Items 0 to 9 stand 30 pixels apart, from 50 to 320. In the game Resume follows at 350 and
    // Quit stands at 410; out of it Exit takes 410 itself, which is free because ItemCount then
    // leaves Quit out.
    if (item == kResumeItem) {
        return InGame ? 350 : 410;
    }
    return item == kQuitItem ? 410 : i32(50 + 30 * item);
}

void GSOptions::Leave()
{
    // In the game this screen lies on top of the play screen, so it is popped and play resumes
    // beneath it; from the title it is replaced by the menu.
    if (InGame) {
        Raise(kPopState);
    } else {
        Raise(kChangeState, "GSMenu");
    }
}

void GSOptions::Confirmed()
{
    NimbelApp* app = App();
    if (Selection == 0) {
        if (app) {
            app->ToggleFullscreen();
        }
    } else if (Selection >= kFirstKeyItem && Selection <= kLastKeyItem) {
        // This just starts the capture. Update takes the key in a later frame and writes it to the
        // binding of the selected item.
        Capturing = 1;
    } else if (Selection == kResumeItem) {
        Leave();
    } else if (Selection == kQuitItem && InGame) {
        // Two requests, in this order: first the pause menu is taken off, then the title menu is
        // asked for.
        Raise(kPopState);
        Raise(kChangeState, "GSMenu");
    }
}

// Direction is -1 or 1. The display mode has two states, so both directions toggle it; the volumes
// move by 10. On the key items and the two last ones nothing happens.
void GSOptions::Step(i32 direction)
{
    NimbelApp* app = App();
    if (!app) {
        return;
    }
    if (Selection == 0) {
        app->ToggleFullscreen();
    } else if (Selection == 1) {
        SetSoundVolume(SoundVolume() + 10 * direction);
    } else if (Selection == 2) {
        app->SetGameMusicVolume(std::clamp(app->GameMusicVolume() + 10 * direction, 0, 100));
    }
}

void GSOptions::Update(f32 seconds)
{
    NimbelApp* app = App();
    // Out of the game the menu's level is the moving background, and this screen has to keep it
    // running. In the game it is not shown.
    if (!InGame && app) {
        app->MenuLevel().Update(seconds);
    }
    // Tested before the capture, so Back cancels a capture and cannot be bound as a key here. A
    // second press then leaves the screen.
    if (Back()) {
        if (Capturing) {
            Capturing = 0;
        } else {
            Leave();
        }
        return;
    }
    if (Capturing) {
        XInput* in = Input();
        const u32 k = in ? in->LastKey() : 0;
        // The key is taken on its release, not on its press; until then each frame ends here. A
        // missing input service gives k = 0, so the test stops before the pointer is used.
        if (k == 0 || !in->BoundKeyReleased(k)) {
            return;
        }
        if (app && Selection >= kFirstKeyItem && Selection <= kLastKeyItem) {
            app->Keys()[Selection - kFirstKeyItem] = k;
        }
        Capturing = 0;
        // The taken key is cleared and the frame ends, so that the key just bound does not also
        // move or confirm the menu.
        in->ClearKey(k);
        return;
    }
    const u32 count = ItemCount();
    if (MenuUp()) {
        // Selection is unsigned, so count is added before 1 is taken off: in the game, item 0
        // gives (0 + 12 - 1) % 12 = 11, the last item.
        Selection = (Selection + count - 1) % count;
    }
    if (MenuDown()) {
        Selection = (Selection + 1) % count;
    }
    if (Confirm(true)) {
        Confirmed();
        // The confirm has just started a capture; the key is looked for from the next frame on.
        if (Capturing) {
            return;
        }
    }
    if (Pressed(kScanLeft) || BoundPressed(kKeyLeft)) {
        Step(-1);
    }
    if (Pressed(kScanRight) || BoundPressed(kKeyRight)) {
        Step(1);
    }
}

void GSOptions::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    NimbelApp* app = App();
    if (!InGame && app) {
        app->MenuLevel().Render(r);
    }
    DrawVeil(r);
    // Drawn after the veil so that the items stay bright above the darkened picture.
    for (u32 item = 0; item < ItemCount(); ++item) {
        DrawOutlinedText(r, 320, ItemY(item), ItemText(item), item == Selection ? kWhite : kGrey);
    }
}
