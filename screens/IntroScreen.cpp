// The intro: four pages typed letter by letter, ten letters a second.
#include <algorithm>

#include "screens/NimbelApp.h"
#include "screens/Screens.h"

// Types each page letter by letter, then asks for the play screen after the last page or when a
// key skips the intro. Update moves Clock, Letters, Line and Page on, and Display only reads them.
// Init copies the first page into Lines, which both of them work from.
const std::vector<std::vector<std::string>>& CGSIntro::Pages()
{
    static const std::vector<std::vector<std::string>> pages = {
        {"Ziz time has come."},
        {"Today you will earn your honour.", "Enter the temple and learn."},
        {"Find the lost knowledge. Regain the", "art of the true ninja."},
        {"Ziz eager pupil may find he can", "turn the world around."},
    };
    return pages;
}

void CGSIntro::Init()
{
    Clock = 0.0f;
    Line = 0;
    Letters = 0;
    Page = 0;
    Lines = Pages()[0];
    left = false;
    NimbelApp::Report("screen %s", "GSIntro");
}

void CGSIntro::Leave()
{
    // Once: a second change would replace the new play screen again.
    if (!left) {
        left = true;
        Raise(kChangeState, "GSGame( Start=1 )");
    }
}

void CGSIntro::Update(f32 seconds)
{
    Clock += 10.0f * seconds;
    Letters = i32(Clock);
    // A line ends once the count passes its length: the 18 letters of the first page are done at
    // 19, about 1.9 seconds in. Clock then restarts for the next line or the closing pause.
    if (Line < Lines.size() && i32(Lines[Line].size()) < Letters) {
        Letters = 0;
        ++Line;
        Clock = 0.0f;
    }
    // The finished page stays for its last line's length plus 3: 18 + 3 = 21 ticks, or 2.1
    // seconds.
    if (Page < kPageCount && !Lines.empty() && Line >= Lines.size() && Clock >= f32(Lines.back().size() + 3)) {
        ++Page;
        Line = 0;
        Letters = 0;
        Clock = 0.0f;
        if (Page < kPageCount) {
            Lines = Pages()[size_t(Page)];
        } else {
            // With no lines left, Display draws nothing until the queued change is carried out.
            Lines.clear();
            Leave();
        }
    }
    if (Back() || Confirm(false)) {
        Leave();
    }
}

void CGSIntro::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    r.SetBlendMode(XRenderer::kBlendTextureAlpha);
    XFont* font = FontOrDefault(r, kTextFont);
    for (u32 i = 0; i < Line && i < Lines.size(); ++i) {
        r.RenderText(font, 100, i32(200 + 20 * i), Lines[i].c_str(), kWhite, 0);
    }
    if (Line < Lines.size()) {
        const std::string shown = Lines[Line].substr(0, size_t(std::max(0, Letters)));
        r.RenderText(font, 100, i32(200 + 20 * Line), shown.c_str(), kWhite, 0);
    }
}
