// The level editor's view: the mouse picked onto the level plane, painting, picking and
// placing with the mouse, and the drawing of the level with the editor's texts, previews
// and the box of the selected unit.
#include <algorithm>
#include <cmath>

#include "backends/XInput.h"
#include "foundation/Formatter.h"
#include "framework/AssetAccessors.h"
#include "game/Unit.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/GUIScreen.h"
#include "screens/EditScreen.h"
#include "screens/NimbelApp.h"

namespace {

// Picks the layer that painting and tile picking work on. Unit and script modes have none and get
// null, which OnMouseMove takes as nothing to paint.
TileLayer* LayerOfMode(Level& level, i32 mode)
{
    switch (mode) {
    case CGSEdit::kTileMode: return &level.mainLayer;
    case CGSEdit::kBacktileMode: return &level.backLayer;
    case CGSEdit::kFronttileMode: return &level.frontLayer;
    default: return nullptr;
    }
}

// Truncation toward zero, then 16-pixel cells (also toward zero).
tPoint PixelOf(const vector2& at)
{
    return tPoint(i32(at.x), i32(at.y));
}

// Level pixel 37,20 lies in cell 2,1. Since the division goes toward zero, pixels -15 to 15 all
// share cell 0.
tPoint CellOf(const tPoint& pixel)
{
    return tPoint(pixel.x / Level::kTileSize, pixel.y / Level::kTileSize);
}

} // namespace

// Turns the mouse point into a ray by unprojecting it at depth 0 and depth 1, then follows the ray
// to the plane z = 0. The projection is built here, so the result fits the picture only while the
// level is drawn with the same one.
vector2 CGSEdit::MouseToLevel(XRenderer& renderer, i32 mouseX, i32 mouseY)
{
    const f32 w = f32(renderer.Width());
    const f32 h = f32(renderer.Height());
    matrix4 projection;
    // Centred on the camera with one world unit per pixel: a width of 640 spans -320 to 320.
    projection.OrthoOffCenterLH(-w / 2.0f, w / 2.0f, -h / 2.0f, h / 2.0f, 1.0f, 100.0f);
    const matrix4 view = level.camera.GetViewMatrix();
    matrix4 world;
    world.setIdentity();
    XViewport viewport;
    renderer.GetViewport(&viewport);
    vector3 nearPoint(f32(mouseX), f32(mouseY), 0.0f);
    vector3 farPoint(f32(mouseX), f32(mouseY), 1.0f);
    renderer.Unproject(&nearPoint, &viewport, &projection, &view, &world);
    renderer.Unproject(&farPoint, &viewport, &projection, &view, &world);
    const vector3 d = farPoint - nearPoint;
    vector3 point = nearPoint;
    // A ray parallel to the plane never meets it and would divide by zero; the near point then
    // stands in.
    if (d.z != 0.0f) {
        // With near z at -9 and d.z at 99 the factor is 9/99, and the point lands on z = 0.
        point = nearPoint + d * (-nearPoint.z / d.z);
    }
    return vector2(point.x / Unit::kWorldScale, point.y / Unit::kWorldScale);
}

// Without a renderer or input the answer is 0,0, which is also a real level position, so a caller
// that edits must check for both first, as OnMouseMove does.
vector2 CGSEdit::MouseToLevel()
{
    NimbelApp* app = App();
    XRenderer* renderer = app ? app->Renderer() : nullptr;
    XInput* in = Input();
    if (!renderer || !in) {
        return vector2(0.0f, 0.0f);
    }
    return MouseToLevel(*renderer, in->MouseX(), in->MouseY());
}

// Right and bottom edges are outside: a box from 10 to 26 takes pixels 10 to 25. Where boxes
// overlap, the unit earlier in the level's list wins.
Unit* CGSEdit::UnitAt(i32 px, i32 py)
{
    for (Unit* unit : level.units) {
        const tRect box = unit->GetHitBox();
        if (px >= box.left && px < box.right && py >= box.top && py < box.bottom) {
            return unit;
        }
    }
    return nullptr;
}

void CGSEdit::OnMouseMove()
{
    // Every move edits, also the one the displayer reports for a button change where the
    // mouse stands: a click paints, places or picks once.
    XInput* in = Input();
    NimbelApp* app = App();
    if (!in || !app || !app->Renderer() || !mainScreen) {
        return;
    }
    GUIComponentDisplayer* displayer = GUIComponentDisplayer::Instance();
    tPoint mouse;
    in->MousePosition(&mouse);
    // The component lookup needs virtual coordinates, while MouseToLevel reads the window position
    // from the input again.
    mouse = displayer->WindowToVirtual(mouse);
    // Only the bare main page edits; a click on another component over it must not reach the level
    // beneath.
    if (displayer->FindComponentAt(mouse, true, false) != mainScreen) {
        return;
    }
    const tPoint pixel = PixelOf(MouseToLevel());
    const tPoint cell = CellOf(pixel);
    const u32 buttons = in->MouseButtons();
    if (mode == kUnitMode) {
        Unit* under = UnitAt(pixel.x, pixel.y);
        if (buttons & 1) {
            // A unit under the mouse is selected instead of covered by a new one. This also keeps
            // a held button from stacking units while the mouse stays within the box of the one
            // just placed.
            if (under) {
                SelectUnit(under);
                return;
            }
            // Both refusals come before CreateUnit, so there is no unit to free when they return.
            if (level.UnitCount() >= ScriptLimits::kMaxUnits) {
                NimbelApp::Report("editor places no unit: the level holds the most it may (%u)",
                                  ScriptLimits::kMaxUnits);
                SetStatus((Kelb::Formatter("No unit placed: a level holds %1% units at most") %
                           ScriptLimits::kMaxUnits)
                              .Result());
                return;
            }
            if (currentUnitType == 1 &&
                std::any_of(level.units.begin(), level.units.end(), [](const Unit* u) { return u->type == 1; })) {
                NimbelApp::Report("editor places no second player");
                SetStatus("No player placed: a level holds one player");
                return;
            }
            // Type 0 means no unit chosen, so the click places nothing.
            Unit* unit = currentUnitType > 0 ? CreateUnit(u32(currentUnitType)) : nullptr;
            if (!unit) {
                return;
            }
            // Session, position and start position are set before the level receives the unit;
            // from AddUnit on, this method no longer frees it.
            unit->session = session.get();
            unit->SetPos(pixel.x, pixel.y);
            unit->startPos = pixel;
            level.AddUnit(unit);
            SelectUnit(unit);
            NimbelApp::Report("editor placed unit %d at %d,%d", unit->type, pixel.x, pixel.y);
        } else if (buttons & 2) {
            // Takes over the type under the mouse for placing. Empty ground gives 0, which ends
            // both placing and the preview.
            currentUnitType = under ? under->type : 0;
        }
        return;
    }
    TileLayer* layer = LayerOfMode(level, mode);
    if (!layer) {
        return;
    }
    if (buttons & 1) {
        layer->SetTile(cell.x, cell.y, currentTile);
    } else if (buttons & 2) {
        // The second button picks up the tile under the mouse, and later strokes paint with it.
        currentTile = layer->Tile(cell.x, cell.y);
    }
}

void CGSEdit::DisplayTileInfo(XRenderer& r, XFont* font, const vector2& at)
{
    const tPoint cell = CellOf(PixelOf(at));
    XInput* in = Input();
    if (currentTile != 0 && in) {
        // The 32 pixel preview is centred on the mouse by the offset of 16, in window coordinates
        // rather than level ones. Tile 0 has no preview.
        const XTextureSection tile = XFrameApp::Section((Kelb::Formatter("Tile.%1%") % currentTile).Result());
        r.RenderSection(in->MouseX() - 16, in->MouseY() - 16, &tile, kWhite, 32, 32, -1, 0);
    }
    r.RenderText(font, 5, 5, kModeNames[mode], kWhite, 0);
    const Kelb::String info = (Kelb::Formatter("%1%,%2%,%3%") % cell.x % cell.y % currentTile).Result();
    // The black copy one pixel right and down is drawn first, as a shadow under the white text.
    r.RenderText(font, 6, 21, info.CStr(), kBlack, 0);
    r.RenderText(font, 5, 20, info.CStr(), kWhite, 0);
}

// The level is drawn first so that texts, preview and selection box lie over it.
void CGSEdit::Display(XRenderer* renderer)
{
    if (!renderer) {
        return;
    }
    XRenderer& r = *renderer;
    level.Render(r);
    const vector2 at = MouseToLevel();
    XFont* font = FontOrDefault(r, "GUI");
    if (mode == kScriptMode) {
        r.RenderText(font, 5, 5, kModeNames[mode], kWhite, 0);
    } else if (mode == kUnitMode) {
        r.RenderText(font, 5, 5, kModeNames[mode], kWhite, 0);
        const Kelb::String line = (Kelb::Formatter("%1%,%2%") % f64(at.x) % f64(at.y)).Result();
        r.RenderText(font, 5, 20, line.CStr(), kWhite, 0);
        if (currentUnitType > 0) {
            // The preview is created and deleted within the frame and never joins the level, so it
            // counts toward no limit and cannot be picked.
            if (Unit* preview = CreateUnit(u32(currentUnitType))) {
                preview->session = session.get();
                const tPoint pixel = PixelOf(at);
                preview->SetPos(pixel.x, pixel.y);
                matrix4 world;
                preview->GetWorldMatrix(world);
                // The unit's own world matrix has to be set before Render, or it would be drawn
                // with the transform left from earlier drawing.
                r.SetTransform(XRenderer::kWorld, &world);
                preview->Render(&level, &r);
                delete preview;
            }
        }
    } else {
        DisplayTileInfo(r, font, at);
    }
    // The selection is checked against the level before its box is read.
    if (selectedUnit && UnitInLevel(selectedUnit)) {
        const tRect box = selectedUnit->GetHitBox();
        // Level pixels to world units: a box from 10 to 26 is drawn from 30 to 78.
        const f32 left = f32(box.left) * 3.0f, right = f32(box.right) * 3.0f;
        const f32 top = f32(box.top) * 3.0f, bottom = f32(box.bottom) * 3.0f;
        matrix4 identity;
        identity.setIdentity();
        // The corners are already in world units, and the preview may have left its own matrix
        // set.
        r.SetTransform(XRenderer::kWorld, &identity);
        r.SetTexture(0, nullptr);
        const u32 green = 0xFF00FF00u;
        const vector3 lt(left, top, 0.0f), rt(right, top, 0.0f), lb(left, bottom, 0.0f), rb(right, bottom, 0.0f);
        r.RenderLine3D(&lt, &rt, green, 0);
        r.RenderLine3D(&rb, &rt, green, 0);
        r.RenderLine3D(&lb, &lt, green, 0);
        r.RenderLine3D(&lb, &rb, green, 0);
    }
    if (status.Length()) {
        r.RenderText(font, 6, 36, status.CStr(), kBlack, 0);
        r.RenderText(font, 5, 35, status.CStr(), kWhite, 0);
    }
}
