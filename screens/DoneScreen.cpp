// The end: the closing level under a dawn sky, the closing text and the credits rolling up.
#include <algorithm>

#include "game/Unit.h"
#include "screens/NimbelApp.h"
#include "screens/Screens.h"

// Shows the closing credits as a column of text that rises over a loaded level until the player
// backs out or confirms. Init rewinds the state and loads the level, Update advances Scroll and
// asks for the menu, and Display draws from what those two left behind. Scroll is the shared
// state: FirstLine turns it into the first line to draw and LineY into a line's height on the
// screen, so the 30-pixel spacing and the 600-pixel start must agree in both.
const std::vector<std::string>& CGSDone::ClosingLines()
{
    static const std::vector<std::string> lines = {
        "WELL DONE",
        "",
        "",
        "",
        "Ziz dark of the night is fading as a new day",
        "is born. You feel your new powers striving",
        "to be released.",
        "",
        "",
        "",
        "There is a whole new world for you to",
        "explore. Endless possibilities lie",
        "before you. And nothing can stop",
        "you...",
        "",
        "",
        "",
        "",
        "Thank you for playing!",
        // 20-23: what the game was made for, by whom, and thanks.
        "Ziz Wendrel was made to show its own engine",
        "at work, by the Kelb Games project team.",
        "Thanks to everyone who wrote, drew, tested",
        "and reviewed a part of it.",
        "",
        "Graphic Assets have been used from",
        // 26-45: the art, all of it drawn by the project's content tool.
        "the Kelb Games content tool:",
        "the ninja and his suit",
        "the enemy ninjas",
        "the samurai",
        "the bats and the ghost",
        "the fish",
        "the demon and the squid",
        "the stone and pillar tiles",
        "the pipes and the water",
        "the doors and switches",
        "the crates and bouncers",
        "the crystals and tokens",
        "the potions",
        "the stars and arrows",
        "the cannons and spikes",
        "the explosions and smoke",
        "the backdrops",
        "the title lettering",
        "the message frame",
        "the four fonts",
        "",
        "Sound and Music Assets have been used from",
        // 48-54: the sound side.
        "the Kelb Games sound desk:",
        "the mixer of the sound library",
        "the music player with its cross-fade",
        "the title theme",
        "the closing theme",
        "the effects of the world",
        "and the silence where no device is",
        "",
        "",
        "",
        "",
        "",
        "",
        "I hope you had fun!",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "",
        "ZIZ END",
    };
    return lines;
}

void CGSDone::Init()
{
    // Scroll and left start afresh here, or a second visit would begin at the old position with
    // the way out already used up.
    Scroll = 0.0f;
    Lines = ClosingLines();
    left = false;
    if (!Session.level.Load(GameSession::LevelPath("extro"), &Session)) {
        // The credits scroll all the same, over the sky alone.
        if (NimbelApp* app = NimbelApp::Instance()) {
            app->TellUser("The credits show no level: %s", GameSession::LevelFailure("extro").told.CStr());
        }
    }
    Session.level.RunStartScript();
    if (Session.player) {
        const vector3 p = Session.player->GetPosition();
        Session.level.camera.SetPosition(vector3(p.x, p.y, Session.level.cameraDistance));
    }
    if (NimbelApp* app = App()) {
        app->RequestMusic(kMusic);
    }
    NimbelApp::Report("screen %s", "GSDone");
}

void CGSDone::Update(f32 seconds)
{
    // The clamp keeps the last lines standing once kScrollEnd is reached.
    Scroll = std::min(Scroll + kScrollSpeed * seconds, kScrollEnd);
    // The flag lets the change to the menu be raised once, even if the key is reported again
    // before the state changes.
    if (!left && (Back() || Confirm(false))) {
        left = true;
        Raise(kChangeState, "GSMenu");
    }
}

i32 CGSDone::FirstLine() const
{
    const i32 s = i32(Scroll);
    return s >= 630 ? (s - 630) / 30 : 0;
}

i32 CGSDone::LineY(i32 k) const
{
    return 30 * k - i32(Scroll - 600.0f);
}

void CGSDone::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    r.SetBlendMode(XRenderer::kBlendColourAlpha);
    // The sky goes first so the level covers it; the veil then lies over the level but under the
    // text.
    r.RenderRect(0, 0, 640, 320, 0xA0000000u, 0xA0000000u, 0xA0FF0808u, 0xA0FF0808u);
    r.RenderRect(0, 320, 640, 160, 0xA0FF0808u, 0xA0FF0808u, 0xA0FF9900u, 0xA0FF9900u);
    Session.Render(r);
    DrawVeil(r);
    const i32 first = FirstLine();
    // With the first line at -59 at the highest, the 23rd stands at 601, so the rows drawn reach
    // past the lower edge.
    for (i32 i = 0; i < 23 && first + i < i32(Lines.size()); ++i) {
        DrawOutlinedText(r, 320, LineY(first + i), Lines[size_t(first + i)], kLightGrey);
    }
}
