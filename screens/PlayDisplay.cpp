// The play screen's picture: the world, the HUD, the hints, the boss bar and the message box.
#include <algorithm>

#include "foundation/Formatter.h"
#include "game/Unit.h"
#include "screens/NimbelApp.h"
#include "screens/Screens.h"

namespace {

// The bar covers x 60 to 620. DrawBossBar fills it from the left with the red part and gives the
// remainder to the pale part, so the two widths add up to kBossBarWidth.
constexpr i32 kBossBarX = 60;
constexpr i32 kBossBarY = 465;
constexpr i32 kBossBarWidth = 560;
constexpr i32 kPiece = 32;

// A width and height of -1 are handed on as they are, for pieces such as "Bolt.1" that are drawn
// without a size given here.
void DrawSection(XRenderer& r, const char* name, i32 x, i32 y, i32 w = -1, i32 h = -1)
{
    const XTextureSection section = XFrameApp::Section(name);
    r.RenderSection(x, y, &section, GameScreen::kWhite, w, h);
}

// Asked anew at each call, so a hint names the key that is bound at that moment, even after a
// change in the options.
Kelb::String ActionKeyName()
{
    NimbelApp* app = NimbelApp::Instance();
    return app ? app->KeyName(app->Key(kKeyAction)) : Kelb::String();
}

} // namespace

// The angle has to be exactly one of the four: 360 or -90 gives 0, which DrawHints takes as no
// hint.
i32 SaveSpotTypeFor(i32 rotation)
{
    switch (rotation) {
    case 0:
        return 48;
    case 90:
        return 56;
    case 180:
        return 55;
    case 270:
        return 57;
    default:
        return 0;
    }
}

// The types do not follow the order of the angles: 180 gives 21 and 90 gives 22. As with the save
// spots, 0 means no door fits.
i32 DoorTypeFor(i32 rotation)
{
    switch (rotation) {
    case 0:
        return 20;
    case 180:
        return 21;
    case 90:
        return 22;
    case 270:
        return 23;
    default:
        return 0;
    }
}

i32 BossBarWidth(i32 health, i32 fullHealth)
{
    // Keeps the division below from a zero or negative divisor.
    if (fullHealth <= 0) {
        return 0;
    }
    // The product is taken in 64 bits, so a large health cannot overflow it. With 75 of 200 it is
    // 75 * 560 / 200 = 210 pixels; negative health counts as 0, and health above the full value is
    // held at 560.
    const i64 w = i64(std::max(health, 0)) * kBossBarWidth / fullHealth;
    return i32(std::clamp<i64>(w, 0, kBossBarWidth));
}

// Grows a line from start to i one character at a time. When it reaches the width, it is cut after
// the last blank, or inside the word if there is none to use. Without a font everything measures
// 0, so only written breaks split the text.
WrappedText WrapText(Interface::IFont* font, const Kelb::String& text, i32 width)
{
    WrappedText out;
    const std::string s(text.CStr(), text.Length());
    auto measure = [&](size_t from, size_t to) {
        return font ? font->StringLength(Kelb::String(s.substr(from, to - from))) : 0;
    };
    size_t start = 0;
    size_t i = 0;
    while (i < s.size()) {
        // A break written as the two characters backslash and n, both of which are dropped. The
        // length test lets a lone backslash at the end of the text stand as an ordinary character.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out.lines.emplace_back(s.substr(start, i - start));
            i += 2;
            start = i;
            continue;
        }
        if (s[i] == '\n') {
            out.lines.emplace_back(s.substr(start, i - start));
            start = ++i;
            continue;
        }
        // A line holds at least one character, so a letter wider than the line moves on.
        if (i > start && measure(start, i) >= width) {
            size_t blank = i;
            // Walks back until blank is one past a space. For "ab cd" full at i = 4 it stops at 3:
            // "ab" is stored without its space and the next line starts at "cd". A space at the
            // very start of the line does not count, as it would give an empty line.
            while (blank > start + 1 && s[blank - 1] != ' ') {
                --blank;
            }
            if (blank > start + 1) {
                out.lines.emplace_back(s.substr(start, blank - 1 - start));
                start = blank;
            } else {
                out.lines.emplace_back(s.substr(start, i - start));
                start = i;
            }
            // The part carried over is measured again from the start of its new line. Since start
            // has moved on by at least one character, the loop comes to an end.
            i = start;
            continue;
        }
        ++i;
    }
    // Stored even when it is empty, so lines has at least one entry, and a text that ends in a
    // break gets an empty last line.
    out.lines.emplace_back(s.substr(start));
    for (const Kelb::String& line : out.lines) {
        out.widest = std::max(out.widest, font ? font->StringLength(line) : 0);
    }
    out.height = i32(out.lines.size()) * (font ? font->StringHeight(Kelb::String()) : 0);
    return out;
}

// Expects at least 2 columns and 2 rows, which is the four corners alone; the edge loops then do
// nothing. Corners and edges keep their 32 x 32 size.
void DrawMessageFrame(XRenderer& r, i32 x, i32 y, i32 cols, i32 rows)
{
    r.SetBlendMode(XRenderer::kBlendTextureAlpha);
    const i32 right = x + kPiece * (cols - 1), bottom = y + kPiece * (rows - 1);
    DrawSection(r, "Message.LO", x, y, kPiece, kPiece);
    for (i32 i = 1; i <= cols - 2; ++i) {
        DrawSection(r, "Message.O", x + kPiece * i, y, kPiece, kPiece);
        DrawSection(r, "Message.U", x + kPiece * i, bottom, kPiece, kPiece);
    }
    DrawSection(r, "Message.RO", right, y, kPiece, kPiece);
    for (i32 j = 1; j <= rows - 2; ++j) {
        DrawSection(r, "Message.L", x, y + kPiece * j, kPiece, kPiece);
        DrawSection(r, "Message.R", right, y + kPiece * j, kPiece, kPiece);
    }
    DrawSection(r, "Message.LU", x, bottom, kPiece, kPiece);
    DrawSection(r, "Message.RU", right, bottom, kPiece, kPiece);
    // The middle is a single piece stretched over the inner area: a frame of 5 x 4 pieces gets one
    // of 96 x 64. A frame with 2 columns or 2 rows has no inner area.
    if (cols > 2 && rows > 2) {
        DrawSection(r, "Message.C", x + kPiece, y + kPiece, kPiece * (cols - 2), kPiece * (rows - 2));
    }
}

void CGSGame::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    // The world comes first, since what is drawn later lies over it; the message box is last,
    // above HUD and boss bar.
    Session.Render(r);
    // The hints and the message box speak to the player at play: none under a menu.
    const bool covered = Covered();
    DrawHud(r);
    if (!covered) {
        DrawHints(r);
    }
    DrawBossBar(r);
    if (!covered) {
        DrawMessage(r);
    }
}

bool CGSGame::Covered() const
{
    // The play screen is still displayed under a pushed screen, so it compares itself with the
    // active one. Without a manager it counts as uncovered.
    return manager && manager->ActiveState() != this;
}

void CGSGame::DrawHud(XRenderer& r)
{
    Unit* player = Session.player;
    if (!player) {
        return;
    }
    r.SetBlendMode(XRenderer::kBlendTextureAlpha);
    DrawSection(r, "GUI.Health.Back", 5, 5, 46, 34);
    DrawSection(r, "GUI.Health.Front", 11, 13, 18, 16);
    // An MP of -1 hides the bolt here and its number below; the health is drawn in either case.
    if (Session.MP != -1) {
        DrawSection(r, "Bolt.1", 5, 48);
    }
    XFont* numbers = FontOrDefault(r, kTextFont);
    const Kelb::String health = (Kelb::Formatter("%1%/%2%") % u32(player->health) % u32(player->maxHealth)).Result();
    r.RenderText(numbers, 51, 25, health.CStr(), kWhite, 0);
    if (Session.MP != -1) {
        // A maximum of exactly 100 shows "--" in place of the two numbers.
        const Kelb::String mp = Session.maxMP == 100
                                    ? Kelb::String("--")
                                    : (Kelb::Formatter("%1%/%2%") % u32(Session.MP) % u32(Session.maxMP)).Result();
        r.RenderText(numbers, 51, 50, mp.CStr(), kWhite, 0);
    }
}

void CGSGame::DrawHints(XRenderer& r)
{
    Unit* player = Session.player;
    if (!player) {
        return;
    }
    Level& level = Session.level;
    const i32 saveType = SaveSpotTypeFor(level.rotation);
    // The spot has to fit the world's present rotation, and the player has to stand on the ground.
    // The door hint below asks for no ground, and both hints use the same place on the screen.
    if (saveType != 0 && player->onGround && level.FindTouchingUnitOfType(player, saveType)) {
        DrawOutlinedText(r, 320, 290, (Kelb::Formatter("Press %1% to save and heal") % ActionKeyName()).Result(), kWhite);
    }
    Unit* door = level.FindTouchingDoor(player);
    if (door && DoorTypeFor(level.rotation) != 0 && door->type == DoorTypeFor(level.rotation)) {
        DrawOutlinedText(r, 320, 290, (Kelb::Formatter("Press %1% to enter the door") % ActionKeyName()).Result(),
                         kWhite);
    }
}

void CGSGame::DrawBossBar(XRenderer& r)
{
    const Level& level = Session.level;
    // A boss without a full value has no bar to show.
    if (!level.bossDisplay || level.bossFullHealth <= 0) {
        return;
    }
    r.RenderText(FontOrDefault(r, kTextFont), 5, 462, "Boss", kWhite, 0);
    r.SetBlendMode(XRenderer::kBlendColourAlpha);
    const i32 w = BossBarWidth(level.bossHealth, level.bossFullHealth);
    // With w = 210 the red part runs from x 60 to 270, and the pale part fills the 350 pixels from
    // there to 620.
    r.RenderRect(kBossBarX, kBossBarY, w, 10, 0xFFFF0000u);
    if (level.bossHealth < level.bossFullHealth) {
        r.RenderRect(kBossBarX + w, kBossBarY, kBossBarWidth - w, 10, 0xFFFFFF80u);
    }
}

void CGSGame::DrawMessage(XRenderer& r)
{
    const Level& level = Session.level;
    // A notice of the application goes before the level's own messages, which wait in their queue
    // until it is confirmed.
    const Kelb::String* notice = Notice();
    if (!notice && level.messages.empty()) {
        return;
    }
    XFont* font = FontOrDefault(r, "Bubble");
    // With the keys bound now: the options may have been opened over the box.
    const Kelb::String shown = NameBoundKeys(notice ? *notice + "\n" + kNoticeCloseNote
                                                    : level.MessageSource(level.messages.front()));
    // Wrapped after the key names have been put in, because they change the length of the lines.
    const WrappedText text = WrapText(font, shown, 400);
    // Two pieces are added for the frame and the rounded-down remainder: a text 300 wide and 40
    // high gives 300 / 32 + 2 = 11 columns and 40 / 32 + 2 = 3 rows.
    const i32 cols = text.widest / kPiece + 2, rows = text.height / kPiece + 2;
    // Centres the box on a width of 20 pieces, 640 pixels: 11 columns give x = 9 * 16 = 144, with
    // 144 left over on the right. The height follows from x, so y is 88 here; a wider box also
    // sits higher, whatever its number of rows.
    const i32 x = (20 - cols) * 16, y = x - 56;
    DrawMessageFrame(r, x, y, cols, rows);
    r.SetBlendMode(XRenderer::kBlendTextureAlpha);
    const i32 step = (font ? font->TextHeight(nullptr) : 0) + 3;
    for (size_t i = 0; i < text.lines.size(); ++i) {
        r.RenderText(font, x + 16, y + 20 + i32(i) * step, text.lines[i].CStr(), kWhite, 0);
    }
}
