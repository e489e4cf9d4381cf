// The drawing back end and the drawing walk against a renderer that records its calls.
#include <gtest/gtest.h>

#include "foundation/LogCapture.h"
#include "gui/GUIScreen.h"
#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::FakeFont;
using guitest::Probe;
using Calls = std::vector<std::string>;

namespace {

using DrawingTest = DisplayerTest;

// Checks the displayer's drawing by comparing the lines a recording renderer writes with exact
// expected text. Some tests call the drawing functions directly; others build a tree of Probe
// components and start the walk with DisplayComponent or DisplayAll, then check both the
// renderer's calls and the log of updates and draws. The fixture starts at 640 x 480 without
// scaling, and the expected numbers rest on that and on the fake font's fixed widths. Calls pile
// up in the renderer, so a test clears them before a step it wants to see alone.
XTextureSection Section(i32 w, i32 h, u32 flags = 0)
{
    // A made-up address that stands for a texture being present. It must not be dereferenced; the
    // recording renderer only compares textures with null and reads the section's sizes.
    static XTexture* fake = reinterpret_cast<XTexture*>(std::intptr_t(0x1000));
    XTextureSection s;
    s.Texture = fake;
    s.Width = w;
    s.Height = h;
    s.Flags = flags;
    return s;
}

TEST_F(DrawingTest, ConversionToWindowPixels)
{
    d.FillRect(10, 10, 5, 5, 0xFF0000FF, 0, 0, 0);
    d.SetSize(tPoint(640, 480), tPoint(320, 240));
    // At twice the size both place and extent double: 10 becomes 20 and 5 becomes 10.
    d.FillRect(10, 10, 5, 5, 0xFF0000FF, 0, 0, 0);
    EXPECT_EQ(r.Only("rect"), (Calls{"rect 10 10 5 5 ff0000ff", "rect 20 20 10 10 ff0000ff"}));
}

TEST_F(DrawingTest, ClipRectIsClampedToTheWindow)
{
    // The span from -5 to 15 loses its part left of the window, so the width shrinks to 15 instead
    // of the rectangle being shifted.
    d.SetClipRect(-5, 0, 20, 10);
    EXPECT_FALSE(d.IsClipEmpty());
    // Starts right of the 640-wide window, so nothing is left. No viewport is set for it, which is
    // why three calls give two lines below.
    d.SetClipRect(700, 0, 20, 10);
    EXPECT_TRUE(d.IsClipEmpty());
    d.SetClipRect(630, 470, 50, 50);
    EXPECT_EQ(r.Only("viewport"), (Calls{"viewport 0 0 15 10", "viewport 630 470 10 10"}));
}

TEST_F(DrawingTest, TiledSectionsAreCutToTheRemainder)
{
    const XTextureSection s = Section(10, 10);
    // 25 is two whole pieces and a rest of 5. The cut shows in the section's own size, while the
    // -1 -1 after it are the width and height arguments, which stay the same.
    d.DrawSectionTiledH(0, 0, 25, &s, 0);
    EXPECT_EQ(r.Only("section"), (Calls{"section 0 0 10x10 -1 -1 00000000", "section 10 0 10x10 -1 -1 00000000",
                                        "section 20 0 5x10 -1 -1 00000000"}));
    r.calls.clear();
    // Goes row by row from left to right. Both directions are cut, so the last piece is 5x5.
    d.FillTiled(0, 0, tRect(0, 0, 25, 15), s, 0);
    EXPECT_EQ(r.Only("section"),
              (Calls{"section 0 0 10x10 -1 -1 00000000", "section 10 0 10x10 -1 -1 00000000",
                     "section 20 0 5x10 -1 -1 00000000", "section 0 10 10x5 -1 -1 00000000",
                     "section 10 10 10x5 -1 -1 00000000", "section 20 10 5x5 -1 -1 00000000"}));
    r.calls.clear();
    // A piece of zero width would never move the run forward, so it has to end without drawing.
    const XTextureSection empty = Section(0, 10);
    d.DrawSectionTiledH(0, 0, 25, &empty, 0);
    d.FillTiled(0, 0, tRect(0, 0, 25, 15), empty, 0);
    EXPECT_TRUE(r.Only("section").empty());
}

// A run far longer than the viewport draws only the pieces that meet it, so a run of any
// length ends at once.
TEST_F(DrawingTest, TiledRunsDrawOnlyThePiecesInTheViewport)
{
    const XTextureSection s = Section(10, 10);
    // The run spans -95 to 905. The piece at -15 ends at -5 and is skipped; those from -5 to 635
    // meet the window, which makes 65.
    d.DrawSectionTiledH(-95, 0, 1000, &s, 0);
    Calls drawn = r.Only("section");
    ASSERT_EQ(drawn.size(), 65u);
    EXPECT_EQ(drawn.front(), "section -5 0 10x10 -1 -1 00000000");
    EXPECT_EQ(drawn.back(), "section 635 0 10x10 -1 -1 00000000");
    r.calls.clear();
    // Extents at the top of the 32-bit range must neither overflow nor be walked piece by piece.
    // 640 / 10 by 480 / 10 gives 64 columns and 48 rows.
    d.FillTiled(0, 0, tRect(0, 0, INT32_MAX, INT32_MAX), s, 0);
    drawn = r.Only("section");
    ASSERT_EQ(drawn.size(), 64u * 48u);
    EXPECT_EQ(drawn.back(), "section 630 470 10x10 -1 -1 00000000");
}

TEST_F(DrawingTest, RaisedFrameWithoutFirstSectionFallsBackToDrawnEdge)
{
    // Sections 1 and 7 are filled but 0 is not. That one gap must turn the whole frame to plain
    // lines, without mixing in the sections that exist.
    std::vector<tSectionEntry> sections(kFrameSectionCount);
    sections[1].section = Section(4, 4);
    sections[7].section = Section(4, 4);
    // Each colour repeats its own index in hexadecimal, 22 as 16 and 21 as 15, so a recorded
    // rectangle shows which colour slot it came from.
    d.SetColor(22, 0xFF000016);
    d.SetColor(21, 0xFF000015);
    d.DrawFrame(0x4, tRect(0, 0, 20, 10), sections);
    const Calls rects = r.Only("rect");
    // Two nested outlines of four lines each; the count is asserted because the entries are
    // indexed next.
    ASSERT_EQ(rects.size(), 8u);
    EXPECT_EQ(rects[0], "rect 0 0 19 1 ff000016");
    EXPECT_EQ(rects[7], "rect 1 9 19 1 ff000015");
    EXPECT_TRUE(r.Only("section").empty());
    r.calls.clear();
    // This edge is a single outline. The sides are 8 high, the height of 10 less the top and
    // bottom lines, so no corner is drawn twice.
    d.DrawFrame(0x2, tRect(0, 0, 20, 10), sections);
    EXPECT_EQ(r.Only("rect"), (Calls{"rect 0 0 20 1 ff000015", "rect 0 1 1 8 ff000015", "rect 19 1 1 8 ff000015",
                                     "rect 0 9 20 1 ff000015"}));
}

TEST_F(DrawingTest, TextPlacementShadowAndLines)
{
    FakeFont font;
    // One line, centred: "abcd" is 40 wide, lines 10 high.
    const tRect box(0, 0, 100, 20);
    // (100 - 40) / 2 gives x = 30 and (20 - 10) / 2 gives y = 5.
    d.DrawText(&font, 0, 0, "abcd", 15, 0xFFFFFFFF, &box);
    EXPECT_EQ(r.Only("text"), Calls{"text 30 5 abcd ffffffff"});
    r.calls.clear();
    // The shadow is drawn first, one pixel right and down in black, so that the text lies over it.
    d.DrawText(&font, 0, 0, "ab", 0x40, 0xFFFFFFFF, &box);
    EXPECT_EQ(r.Only("text"), (Calls{"text 1 1 ab ff000000", "text 0 0 ab ffffffff"}));
    r.calls.clear();
    const tRect tall(0, 0, 100, 100);
    // Holds a backslash followed by n as well as a real newline; both break the line, and each
    // line starts one font height below the last.
    d.DrawText(&font, 0, 0, "a\\nb\nc", 0x1C, 0xFFFFFFFF, &tall);
    EXPECT_EQ(r.Only("text"), (Calls{"text 0 20 a ffffffff", "text 0 30 b ffffffff", "text 0 40 c ffffffff"}));
    r.calls.clear();
    // No rectangle outside a component's drawing: the displayer's client area.
    d.OnWindowSize(640, 480);
    // "ab" is 20 wide, so centring in 640 x 480 gives 310 and 235.
    d.DrawText(&font, 0, 0, "ab", 15, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(r.Only("text"), Calls{"text 310 235 ab ffffffff"});
}

TEST_F(DrawingTest, ScaledTextAlignsRightAndCentre)
{
    FakeFont font;
    const tRect box(0, 0, 100, 20);
    d.DrawTextScaled(&font, 0, 0, "ab", 2, 0xFFFFFFFF, &box, 2.0f);
    d.DrawTextScaled(&font, 0, 0, "ab", 3, 0xFFFFFFFF, &box, 2.0f);
    EXPECT_EQ(r.Only("stext"), (Calls{"stext 80 0 ab 2.00 2.00 ffffffff", "stext 40 0 ab 2.00 2.00 ffffffff"}));
}

TEST_F(DrawingTest, TextLayoutSplitsWrapsAndMeasures)
{
    FakeFont font;
    std::vector<Kelb::String> lines;
    // "aaa bbb" takes 30 + 5 + 30 = 65 and fits into 70; adding " ccc" would make 100. The block
    // then shrinks to the measured 65 by two lines of 10.
    tRect block(0, 0, 70, 0);
    ComponentDisplayerBase::WrapLines(&font, "aaa bbb ccc", &block, &lines, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::string(lines[0].CStr()), "aaa bbb");
    EXPECT_EQ(block, tRect(0, 0, 65, 20));
    block = tRect(0, 0, 25, 0);
    // One word of 60 against a width of 25 has to be broken inside. The test leaves open where,
    // and checks that no letter is lost or doubled.
    ComponentDisplayerBase::WrapLines(&font, "abcdef", &block, &lines, false);
    std::string joined;
    for (const auto& l : lines) joined += l.CStr();
    EXPECT_EQ(joined, "abcdef");
    // The tab is dropped, so the lines are 20 and 30 wide and the block takes the wider. The list
    // is replaced, not added to, or the pieces of "abcdef" would still be counted.
    ComponentDisplayerBase::SplitLines(&font, "a\tb\\nccc", &block, &lines, true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(std::string(lines[0].CStr()), "ab");
    EXPECT_EQ(block.right, 30);
    // A newline at the end opens no further line, yet the empty text below still counts as one.
    ComponentDisplayerBase::SplitLines(&font, "x\n", &block, &lines, false);
    EXPECT_EQ(lines.size(), 1u);
    ComponentDisplayerBase::SplitLines(&font, "", &block, &lines, false);
    EXPECT_EQ(lines.size(), 1u);
    // Without a font the list is left empty and the block untouched.
    for (auto layout : {&ComponentDisplayerBase::SplitLines, &ComponentDisplayerBase::WrapLines}) {
        // Recognisable numbers that a layout would overwrite. On the first pass the list still
        // holds a line, so finding it empty shows that it was cleared.
        block = tRect(1, 2, 3, 4);
        layout(nullptr, "a\nb", &block, &lines, true);
        EXPECT_TRUE(lines.empty());
        EXPECT_EQ(block, tRect(1, 2, 3, 4));
    }
}

TEST_F(DrawingTest, NothingOfAComponentWithAnEmptyClipNorOfItsChildrenIsDrawn)
{
    Probe* parent = Make(600, 0, 200, 100);
    Probe* child = Make(50, 0, 50, 50, 0, parent); // right of the window: its clip is empty
    // Gives the child lines to draw, so that a failure to skip it would show among the rectangles.
    child->SetEdge(0x4, 0);
    Probe* grandchild = Make(0, 0, 10, 10, 0, child);
    grandchild->SetEdge(0x4, 0);
    std::vector<std::string> log;
    parent->log = child->log = grandchild->log = &log;
    parent->name = "parent";
    child->name = "child";
    grandchild->name = "grandchild";
    d.SetClipRect(0, 0, 640, 480);
    r.calls.clear();
    d.DisplayComponent(parent);
    // The child is updated before its clip is found empty, so it appears once; the walk stops
    // there and the grandchild is not even updated.
    EXPECT_EQ(log, (std::vector<std::string>{"update parent", "draw parent", "update child"}));
    for (const std::string& call : r.Only("rect")) {
        EXPECT_EQ(call.rfind("rect 6", 0), std::string::npos) << call; // nothing beside the parent's own area
    }
}

TEST_F(DrawingTest, WalkClipsChildrenToTheParentAndRestoresTheStack)
{
    Probe* parent = Make(100, 100, 100, 50);
    Probe* child = Make(-10, 0, 40, 20, 0, parent);
    Probe* hidden = Make(50, 0, 10, 10, 0, parent);
    Probe* hiddenChild = Make(0, 0, 5, 5, 0, hidden);
    std::vector<std::string> log;
    parent->log = child->log = hidden->log = hiddenChild->log = &log;
    parent->name = "parent";
    child->name = "child";
    hidden->name = "hidden";
    hiddenChild->name = "hiddenChild";
    // An invisible component still gets its update, but it is not drawn and its children are not
    // visited.
    hidden->SetVisible(false);
    d.SetClipRect(0, 0, 640, 480);
    // Taken after the clip is set, so the comparison covers just what the walk pushes and pops.
    const size_t before = d.ClipStackSize();
    r.calls.clear();
    d.DisplayComponent(parent);
    EXPECT_EQ(d.ClipStackSize(), before);
    EXPECT_EQ(log, (std::vector<std::string>{"update parent", "draw parent", "update child", "draw child",
                                             "update hidden"}));
    // The child at x = -10 is drawn from the parent's left edge only.
    const Calls viewports = r.Only("viewport");
    // The child spans 90 to 130 in the window and the parent starts at 100, which leaves a width
    // of 30.
    EXPECT_NE(std::find(viewports.begin(), viewports.end(), "viewport 100 100 30 20"), viewports.end());
    EXPECT_EQ(viewports.back(), "viewport 0 0 640 480");
}

TEST_F(DrawingTest, ComponentRemovingItselfInDisplayIsSkippedAndDeleted)
{
    struct Quitter : Probe {
        using Probe::Probe;
        void DisplayWidget(GUIComponentDisplayer* disp) override
        {
            Probe::DisplayWidget(disp);
            // Removes itself in the middle of its own drawing, while the parent's children are
            // being walked. The component must stay alive until this call has returned.
            GetParent()->Remove(this);
        }
    };
    Probe* parent = Make(0, 0, 100, 100);
    auto* q = new Quitter(0, 0, 10, 10, 0);
    parent->Add(q);
    Probe* next = Make(20, 0, 10, 10, 0, parent);
    std::vector<std::string> log;
    q->log = next->log = &log;
    q->name = "q";
    next->name = "next";
    d.SetClipRect(0, 0, 640, 480);
    d.DisplayAll();
    // The sibling after the removed component is neither skipped nor drawn twice.
    EXPECT_EQ(log, (std::vector<std::string>{"update q", "draw q", "update next", "draw next"}));
    // The removal is complete once DisplayAll returns, without a separate update, so q must not be
    // used from here on.
    EXPECT_EQ(parent->Children().size(), 1u);
    d.PopClipRect(); // empty stacks: nothing happens
    EXPECT_EQ(d.ClipStackSize(), 0u);
}

TEST_F(DrawingTest, OwnerDrawnComponentRaisesOwnerDrawInsteadOfDrawing)
{
    Probe* c = Make(0, 0, 30, 20);
    std::vector<std::string> log;
    c->log = &log;
    c->name = "c";
    c->SetFlags(kOwnerDrawn, 0);
    tRect seen;
    // The lambda captures nothing; &seen is handed back to it as u. It copies the rectangle out of
    // the record that param1 points to.
    c->AddEventHandler(kOutOwnerDraw, &seen, [](void* u, const OutputEvent* e) {
        *static_cast<tRect*>(u) = ParamToPointer<tOwnerDrawRecord>(e->param1)->rect;
    });
    d.SetClipRect(0, 0, 640, 480);
    d.DisplayComponent(c);
    EXPECT_EQ(seen, tRect(0, 0, 30, 20));
    // The component's own DisplayWidget is not called, but its update still is.
    EXPECT_EQ(log, std::vector<std::string>{"update c"});
}

TEST_F(DrawingTest, BackgroundFaceBlendModeFollowsAlpha)
{
    Probe* c = Make(0, 0, 30, 20);
    // With alpha 0x80 the face is drawn in mode 4, and with full alpha below in mode 2. Mode 6 is
    // set again afterwards in both cases, so the face's mode does not leak into later drawing.
    c->SetColor(15, 0x80FFFFFF, false);
    d.SetClipRect(0, 0, 640, 480);
    d.DisplayComponent(c);
    EXPECT_EQ(r.Only("blend"), (Calls{"blend 6", "blend 4", "blend 6"}));
    r.calls.clear();
    c->SetColor(15, 0xFFFFFFFF, false);
    d.DisplayComponent(c);
    EXPECT_EQ(r.Only("blend"), (Calls{"blend 6", "blend 2", "blend 6"}));
}

TEST_F(DrawingTest, SkinLayoutFromFrameSections)
{
    // Stands alone on the stack and joins no container, so the layout is worked out without a
    // displayer.
    GUIComponent plain(0, 0, 100, 50, 0);
    plain.SetEdge(0x4, 0);
    tPoint o;
    plain.GetClientOrigin(&o);
    EXPECT_EQ(o, tPoint(2, 2));
    // The edge takes 2 on each side, so 100 - 4 = 96. With true the size grows by the same 4, from
    // 10 to 14.
    EXPECT_EQ(plain.ClientWidth(), 96);
    tPoint size(10, 10);
    plain.AdjustRectForEdges(&size, true);
    EXPECT_EQ(size, tPoint(14, 14));
    plain.SetEdge(0x2, 0x4);
    plain.GetClientOrigin(&o);
    EXPECT_EQ(o, tPoint(1, 1));
    size = tPoint(10, 10);
    // With false the size shrinks: this edge is 1 wide on each side, so 10 becomes 8.
    plain.AdjustRectForEdges(&size, false);
    EXPECT_EQ(size, tPoint(8, 8));

    GUIComponent skinned(0, 0, 100, 50, 0);
    skinned.SetFrameSection(0, Section(3, 4), 0);
    skinned.SetFrameSection(7, Section(5, 6), 0);
    skinned.SetFrameSection(16, Section(9, 9), 0);
    skinned.SetEdge(0x1, 0);
    skinned.GetClientOrigin(&o);
    EXPECT_EQ(o, tPoint(2, 2)); // sunken without section 8: the fallback inset
    size = tPoint(10, 10);
    skinned.AdjustRectForEdges(&size, true);
    // The size grows by sections 0 and 7 together: 10 + 3 + 5 = 18 across and 10 + 4 + 6 = 20
    // down.
    EXPECT_EQ(size, tPoint(18, 20));
    EXPECT_EQ(skinned.EdgeWidth(16), 9);
}

// A child placed near the end of the 32-bit range lies far right of the window: the drawing
// walk sums its place in 64 bits and does not draw it where a wrapped sum would put it; one
// that starts near the other end and reaches into the parent is drawn.
TEST_F(DrawingTest, WalkSumsPlacesNearTheEndsOfTheRange)
{
    Probe* parent = Make(8, 0, 200, 100);
    parent->SetEdge(0x4, 0); // client origin (2, 2): the child's sum passes the range
    // 8 + 2 + INT32_MAX - 5 is INT32_MAX + 5, just past what 32 bits hold.
    Probe* child = Make(INT32_MAX - 5, 0, INT32_MAX, 50, 0, parent);
    // Its left edge is at INT32_MIN + 15 and its right edge at 14. The parent's client area starts
    // at 10, so a strip 4 wide is visible and has to be drawn.
    Probe* wide = Make(INT32_MIN + 5, 0, INT32_MAX, 50, 0, parent);
    std::vector<std::string> log;
    parent->log = child->log = wide->log = &log;
    parent->name = "parent";
    child->name = "child";
    wide->name = "wide";
    d.SetClipRect(0, 0, 640, 480);
    d.DisplayComponent(parent);
    EXPECT_EQ(log,
              (std::vector<std::string>{"update parent", "draw parent", "update child", "update wide", "draw wide"}));
}

} // namespace
