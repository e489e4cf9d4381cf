// The floating damage and bonus number (type 9): rises on screen for a second,
// drawn as text with a black outline, red for values below 1, else green.
#pragma once
#include "foundation/String.h"
#include "game/Unit.h"

class XFont;

class NumberIndicator : public Unit {
public:
    NumberIndicator();
    void Render(Level* level, XRenderer* renderer) override;
    void Update(Level* level, f32 elapsed) override;
    void HandleEvent(const tUnitEvent& event, Level* level) override;

    // The text shown: the value, with "+" in front when it is 0 or more.
    Kelb::String Text() const;

    i32 value = -1;
    f32 age = 0.0f;

private:
    // The "Numbers" font, looked up once; without it the number is not drawn.
    XFont* font = nullptr;
    u8 fontLooked = 0;
};
