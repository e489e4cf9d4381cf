// The title menu and the registration of every screen.
#include "backends/XInput.h"
#include "foundation/CloneFactory.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "screens/EditScreen.h"
#include "screens/NimbelApp.h"
#include "screens/Screens.h"

// Ties the screen names to their create routines and runs the title menu. The names registered
// here are the ones that the change events carry, with parameters in brackets after them, as in
// "GSGame( Load=1 )". Each frame Update moves the title pictures, the background level and the
// notices' time on, then turns keys into a new Selection or a raised event. Display draws from
// that same state and changes none of it.
void RegisterScreens()
{
    CloneFactory* factory = GameStateFactory::Instance();
    factory->Register("GSDone", &CreateScreen<CGSDone>, true);
    factory->Register("GSEdit", &CreateScreen<CGSEdit>, true);
    factory->Register("GSGame", &CreateScreen<CGSGame>, true);
    factory->Register("GSGameOver", &CreateScreen<GSGameOver>, true);
    factory->Register("GSIntro", &CreateScreen<CGSIntro>, true);
    factory->Register("GSMenu", &CreateScreen<CGSMenu>, true);
    factory->Register("GSOptions", &CreateScreen<GSOptions>, true);
}

// Made directly, without the factory; InitApp pushes the result as the first state of the stack.
GameScreen* CreateFirstMenu()
{
    return new CGSMenu();
}

void CGSMenu::Init()
{
    Selection = 0;
    TitleSlide.Set(-600.0f, 230.0f, 1.0f);
    TitleSlide.Reset();
    WordSlide.Set(1000.0f, 280.0f, 1.0f);
    WordSlide.Reset();
    if (NimbelApp* app = App()) {
        app->RequestMusic(kMusic);
    }
    // Looked up once here, so the menu keys go by this answer for as long as the screen runs. With
    // a saved game the cursor starts on item 1, which loads it.
    savegame = GameSession::SavegameExists();
    if (savegame) {
        Selection = 1;
    }
    NimbelApp::Report("screen %s", "GSMenu");
}

void CGSMenu::Exit()
{
    // The options screen may not be the only place where settings change, so they are compared
    // with the file here too; nothing is written when they are equal.
    if (NimbelApp* app = App()) {
        app->SaveChangedSettings();
    }
}

void CGSMenu::DrawNotices(XRenderer& r)
{
    XFont* font = FontOrDefault(r, kTextFont);
    const i32 step = (font ? font->StringHeight(Kelb::String()) : 0) + 4;
    i32 y = kNoticeY;
    NimbelApp* app = App();
    if (!app) {
        return;
    }
    const auto& notices = app->Notices();
    // y runs on from one notice to the next, so the second starts below however many lines the
    // first one took.
    for (size_t i = 0; i < notices.size() && i < kShownNotices; ++i) {
        for (const Kelb::String& line : NoticeLines(font, notices[i].text)) {
            DrawOutlinedText(r, 320, y, line, kNoticeColour);
            y += step;
        }
    }
}

std::vector<Kelb::String> CGSMenu::NoticeLines(Interface::IFont* font, const Kelb::String& text)
{
    std::vector<Kelb::String> lines = WrapText(font, text, kNoticeWidth).lines;
    if (lines.size() <= kNoticeLines) {
        return lines;
    }
    // Text was cut off, so the dots are added even when the last line would fit without them.
    lines.resize(kNoticeLines);
    // The last line shown ends in "...", cut back until it fits.
    std::string last(lines.back().CStr(), lines.back().Length());
    auto width = [&](const std::string& s) { return font ? font->StringLength(Kelb::String((s + "...").c_str())) : 0; };
    // The width is measured with the dots included. Without a font it counts as 0 and nothing is
    // cut back; at worst the line is the dots alone.
    while (!last.empty() && width(last) > kNoticeWidth) {
        last.pop_back();
    }
    lines.back() = Kelb::String((last + "...").c_str());
    return lines;
}

void CGSMenu::Update(f32 seconds)
{
    TitleSlide.Advance(seconds);
    WordSlide.Advance(seconds);
    NimbelApp* app = App();
    if (app) {
        // Uses the same count as DrawNotices, so a notice loses time only while it is among those
        // drawn.
        app->NoticesShown(kShownNotices, seconds);
        app->MenuLevel().Update(seconds);
    }
    if (Back()) {
        ShutDown(0);
    }
    if (Pressed(kScanP)) {
        Raise(kChangeState, "GSIntro");
    }
    if (Pressed(kScanD)) {
        Raise(kChangeState, "GSDone");
    }
    if (Pressed(kScanE)) {
        Raise(kChangeState, "GSEdit");
    }
    if (MenuUp()) {
        // Adding kItemCount before taking 1 away keeps the unsigned value from going below zero,
        // so up from item 0 wraps to the last item.
        Selection = (Selection + kItemCount - 1) % kItemCount;
        // Item 1 cannot be chosen without a saved game: up from 2 lands on 0, and down from 0
        // lands on 2.
        if (Selection == 1 && !savegame) {
            Selection = 0;
        }
    }
    if (MenuDown()) {
        const u32 old = Selection;
        Selection = (Selection + 1) % kItemCount;
        if (old == 0 && !savegame) {
            Selection = 2;
        }
    }
    if (Confirm(true)) {
        switch (Selection) {
        case 0:
            Raise(kChangeState, "GSIntro");
            break;
        case 1:
            Raise(kChangeState, "GSGame( Load=1 )");
            break;
        case 2:
            Raise(kChangeState, "GSOptions");
            break;
        default:
            ShutDown(0);
            break;
        }
    }
}

void CGSMenu::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    if (NimbelApp* app = App()) {
        app->MenuLevel().Render(r);
    }
    // The veil darkens only what is drawn before it, so it comes after the level and before the
    // texts and title pictures.
    DrawVeil(r);
    DrawOutlinedText(r, 300, 50, std::string("A figure of the shadows..."), kLightGrey);
    DrawOutlinedText(r, 340, 70, std::string("...on a quest to find knowledge"), kLightGrey);
    const XTextureSection title = XFrameApp::Section("Title.Ziz");
    const XTextureSection word = XFrameApp::Section("Title.Wendrel");
    r.RenderSection(i32(TitleSlide.Value()), 145, &title, kWhite);
    r.RenderSection(i32(WordSlide.Value()), 130, &word, kWhite);
    for (u32 i = 0; i < kItemCount; ++i) {
        DrawOutlinedText(r, 320, kItemY[i], std::string(kItems[i]), i == Selection ? kWhite : kGrey);
    }
    DrawNotices(r);
    DrawOutlinedText(r, 320, 430, std::string(kBottomLines[0]), kLightGrey);
    DrawOutlinedText(r, 320, 450, std::string(kBottomLines[1]), kLightGrey);
}
