/*
 * Shows a number that floats upward and removes itself after one second. Update moves it and adds
 * up its age, HandleEvent keeps it upright when the world turns, and Render draws the text in
 * layers. The font is looked up at the first drawing and kept.
 */
#include "game/units/NumberIndicator.h"

#include <cmath>

#include "backends/XRenderer.h"
#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"
#include "game/GameHost.h"
#include "game/Level.h"

NumberIndicator::NumberIndicator()
{
    type = 9;
    floating = 1;
}

Kelb::String NumberIndicator::Text() const
{
    Kelb::String text = (Kelb::Formatter("%1%") % value).Result();
    // A negative value brings its own minus sign from the formatter.
    return value >= 0 ? Kelb::String("+") + text : text;
}

void NumberIndicator::Update(Level* level, f32 elapsed)
{
    Unit::Update(level, elapsed);
    if (dead || !std::isfinite(elapsed) || elapsed <= 0.0f) return;
    // Up on screen whatever the world rotation: against gravity.
    const tPoint up = level ? level->IntDirectionVector(kDirUp) : tPoint{0, -1};
    // 32 pixels per second, so it rises about 32 pixels in its one second.
    Move(f32(up.x) * 32.0f * elapsed, f32(up.y) * 32.0f * elapsed, 0.0f);
    age += elapsed;
    if (age >= 1.0f) SendKilled();
}

void NumberIndicator::HandleEvent(const tUnitEvent& event, Level* level)
{
    Unit::HandleEvent(event, level);
    if (event.type == tUnitEvent::kRotated) {
        // The orientation is rebuilt before the roll, so the angles of successive rotations do not
        // add up.
        LookAt(GetPosition(), GetTarget(), vector3(0.0f, -1.0f, 0.0f));
        if (level) Roll(f32(level->rotation));
    }
}

void NumberIndicator::Render(Level* level, XRenderer* renderer)
{
    if (!renderer) return;
    if (!fontLooked) {
        // Set before the lookup, so a missing font is searched for and logged once, not in each
        // frame.
        fontLooked = 1;
        font = GameHost().Font("Numbers");
        if (!font) DebugLog("NumberIndicator::Render no font Numbers, the number is not drawn");
    }
    if (!font) return;
    const Kelb::String text = Text();
    XTextStyle style;
    style.ScaleX = 1.0f;
    style.ScaleY = 1.0f;
    static const i32 kOutline[4] = {kDirDown, kDirUp, kDirLeft, kDirRight};
    // Four black copies, each shifted in one direction, go first; the coloured text drawn last
    // covers their middle and leaves the outline.
    for (i32 code : kOutline) {
        vector3 offset;
        if (level) {
            offset = level->DirectionVector3(code);
        } else {
            const tPoint d = FixedDirection(code);
            offset = vector3(f32(d.x), f32(d.y), 0.0f);
        }
        offset.y *= 1.64f;
        renderer->RenderText3D(font, &offset, text, &style, 0xFF000000);
    }
    const vector3 centre(0.0f, 0.0f, 0.0f);
    renderer->RenderText3D(font, &centre, text, &style, value < 1 ? 0xFFFF8080 : 0xFF80FF80);
}
