// Game over: retry from the savegame or give up.
#include "screens/NimbelApp.h"
#include "screens/Screens.h"

// The pop is raised before the change, in the same order as for Retry.
void GSGameOver::GiveUp()
{
    Raise(kPopState);
    Raise(kChangeState, "GSMenu");
}

void GSGameOver::Update(f32)
{
    // After a choice no more keys are read, so its events are raised once even if Update runs
    // again.
    if (left) {
        return;
    }
    if (Back()) {
        left = true;
        GiveUp();
        return;
    }
    if (MenuUp()) {
        // Swaps 0 and 1, so either direction wraps round; both in one frame cancel out.
        Selection ^= 1;
    }
    if (MenuDown()) {
        Selection ^= 1;
    }
    if (Confirm(true)) {
        left = true;
        if (Selection == 0) {
            Raise(kPopState);
            Raise(kChangeState, "GSGame( Load=1 )");
        } else {
            GiveUp();
        }
    }
}

void GSGameOver::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    DrawVeil(r);
    DrawOutlinedText(r, 320, 100, std::string("Alas, you have been killed..."), kGrey);
    DrawOutlinedText(r, 320, 200, std::string("Retry"), Selection == 0 ? kWhite : kGrey);
    DrawOutlinedText(r, 320, 230, std::string("Give Up"), Selection == 1 ? kWhite : kGrey);
}

void GSGameOver::Init()
{
    Selection = 0;
    // Without this reset a screen used again would ignore its keys.
    left = false;
    NimbelApp::Report("screen %s", "GSGameOver");
}
