// Skins of the widgets: button faces and overlay, arrow sections of scroll bars and lists,
// slider thumbs from sections.
#include "gui/widgets/GUIListControl.h"
#include "../widget_test_util.h"

using namespace GUI;
using guitest::WidgetTest;

namespace {

// Gives the sections a texture to point at. Nothing but its format is set here.
struct FakeTexture : XTexture {
    explicit FakeTexture(u32 format) { m_format = format; }
    ~FakeTexture() override = default;
};

class SkinTest : public WidgetTest {
protected:
    // Builds a section with its other fields zeroed. The tests give faces different widths, and
    // the recorded draw call prints width x height, so the width tells which section was drawn.
    XTextureSection Section(i32 w, i32 h = 5)
    {
        XTextureSection s{};
        s.Texture = &texture;
        s.Width = w;
        s.Height = h;
        return s;
    }
    // Clears the record first, so the result holds the section calls of this one draw. The other
    // calls stay in r.calls, which lets a test ask for them afterwards with r.Only.
    std::vector<std::string> Draw(Component* c)
    {
        r.calls.clear();
        const tPoint origin(0, 0);
        const tRect all(0, 0, 640, 480);
        d.DisplayComponentIn(c, &origin, &all);
        return r.Only("section");
    }
    // The sections keep the address of this texture, so it lives in the fixture and not in a
    // local.
    FakeTexture texture{7};
};

TEST_F(SkinTest, ButtonFaces)
{
    auto* b = Put(new GUIButton(10, 10, 40, 20, 1, 0));
    const XTextureSection normal = Section(11), over = Section(12), pushed = Section(13), disabled = Section(17);
    // Slots 10, 11, 12 and 16 take the normal, hovered, pushed and disabled face.
    b->SetCustomSection(10, &normal, 0xFF000000);
    // Only the normal face: hovering and pushing keep it.
    MouseAt(20, 20);
    // The position is local to the button: it sits at 10,10 and the face is drawn at 0,0.
    EXPECT_EQ(Draw(b), (std::vector<std::string>{"section 0 0 11x5 -1 -1 ffffffff"}));
    MouseAt(20, 20, 1);
    EXPECT_EQ(Draw(b), (std::vector<std::string>{"section 0 0 11x5 -1 -1 ffffffff"}));
    MouseAt(20, 20, 0);
    b->SetCustomSection(11, &over, 0xFF000000);
    b->SetCustomSection(12, &pushed, 0xFF000000);
    b->SetCustomSection(16, &disabled, 0xFF000000);
    // The pointer has not left the button since the release, so the hovered face appears at once.
    EXPECT_EQ(Draw(b), (std::vector<std::string>{"section 0 0 12x5 -1 -1 ffffffff"}));
    MouseAt(20, 20, 1);
    EXPECT_EQ(Draw(b), (std::vector<std::string>{"section 0 0 13x5 -1 -1 ffffffff"}));
    MouseAt(20, 20, 0);
    MouseAt(200, 200);
    EXPECT_EQ(Draw(b), (std::vector<std::string>{"section 0 0 11x5 -1 -1 ffffffff"}));
    // The overlay moves by one pixel while pushed.
    const XTextureSection icon = Section(3, 3);
    b->SetCustomSection(10000, &icon, 0xFF000000);
    MouseAt(20, 20);
    MouseAt(20, 20, 1);
    // The overlay is drawn after the face, so it is the last call.
    EXPECT_EQ(Draw(b).back(), "section 1 1 3x3 -1 -1 ffffffff");
    MouseAt(20, 20, 0);
    b->SetEnabled(false);
    // Being disabled wins over the pointer still resting on the button. The face is the first
    // call, before the overlay.
    EXPECT_EQ(Draw(b).front(), "section 0 0 17x5 -1 -1 ffffffff");
}

TEST_F(SkinTest, ArrowSectionsReachTheButtons)
{
    auto* bar = Put(new GUIScrollBar(10, 10, 20, 100, 0, 1));
    const XTextureSection up = Section(7), down = Section(8), left = Section(9);
    bar->SetCustomSection(0, &up, 0xFF000000);
    bar->SetCustomSection(1, &down, 0xFF000000);
    bar->SetCustomSection(2, &left, 0xFF000000);
    bar->SetStyle(0, 0); // a style change applies the arrow skin
    // The bar puts its arrows in slot 10000, the overlay of its buttons, and leaves the faces
    // alone.
    EXPECT_EQ(bar->GetUpButton()->GetCustomSection(10000).Width, 7);
    EXPECT_EQ(bar->GetDownButton()->GetCustomSection(10000).Width, 8);

    auto* list = Put(new GUIListControl(100, 10, 100, 100, 0, 2));
    const XTextureSection upOver = Section(17);
    // Here no style change is needed, and the arrow becomes a face: list slot 0 goes to button
    // slot 10, list slot 17 to button slot 11.
    list->SetCustomSection(0, &up, 0xFF000000);
    list->SetCustomSection(17, &upOver, 0xFF000000);
    GUIButton* listUp = list->GetVerticalBar()->GetUpButton();
    EXPECT_EQ(listUp->GetCustomSection(10).Width, 7);
    EXPECT_EQ(listUp->GetCustomSection(11).Width, 17);
    EXPECT_TRUE(listUp->GetStyle() & kButtonNoFrame);
    EXPECT_EQ(listUp->GetEdge() & 0x5, 0u);
}

TEST_F(SkinTest, SliderThumbFromSections)
{
    auto* s = Put(new GUISlider(10, 10, 100, 10, kSliderHorizontal, 1));
    s->SetRange(10, 20);
    EXPECT_TRUE(s->IsProportional());
    const XTextureSection thumb = Section(8, 10);
    s->SetCustomSection(9, &thumb, 0xFF000000);
    // A section in slot 9 fixes the thumb to the section's own width, so it no longer scales with
    // the range.
    EXPECT_FALSE(s->IsProportional());
    EXPECT_EQ(s->GetThumbLength(), 8);
    // The travel is 100 - 8 = 92, and value 5 of 10 gives 92 * 5 / 10 = 46.
    s->SetValue(5); // travel 92: thumb at 46
    EXPECT_EQ(Draw(s), (std::vector<std::string>{"section 46 0 8x10 -1 -1 ffffffff"}));
    EXPECT_FALSE(r.Only("blend 6").empty());

    // Slots 32 to 34 build a stretching thumb from three pieces instead of one fixed section: 1 +
    // 3 + 1 = 5 draws.
    auto* t = Put(new GUISlider(10, 30, 100, 10, kSliderHorizontal, 2));
    t->SetRange(10, 40);
    const XTextureSection l = Section(5, 10), m = Section(10, 10), rt = Section(5, 10);
    t->SetCustomSection(32, &l, 0xFF000000);
    t->SetCustomSection(33, &m, 0xFF000000);
    t->SetCustomSection(34, &rt, 0xFF000000);
    // Left piece, the middle tiled over 30 pixels (10, 10, 10), the right piece.
    EXPECT_EQ(Draw(t).size(), 5u);
}

} // namespace
