/*
 * Checks the functions that pick a renderer library order, a full-screen mode, the output
 * rectangle and the window mode to go back to. They take plain values and return plain values, so
 * the tests need no device or window. The mode chosen by BestFullscreenMatch is passed on to
 * CentredRect, which places the 640x480 picture inside it.
 */
#include <gtest/gtest.h>

#include "framework/DisplayModes.h"
#include "tests/framework/app/AppTest.h"

using apptest::Mode;

using namespace Kelb::Gamebase;

namespace {

// Copies the names into standard strings, so that whole lists can be compared with one check and
// are readable when it fails.
std::vector<std::string> Names(const std::vector<Kelb::String>& list)
{
    std::vector<std::string> out;
    for (const Kelb::String& name : list) {
        out.emplace_back(name.CStr());
    }
    return out;
}

} // namespace

TEST(RendererLoadOrder, ConfiguredFirstThenTheOthers)
{
    using V = std::vector<std::string>;
    // An empty setting adds no entry. A configured name that is already in the default list moves
    // to the front and isn't repeated, while an unknown one makes the list four long.
    EXPECT_EQ(Names(RendererLoadOrder("")), (V{"Varsk.dll", "Pollit.dll", "Quenby.dll"}));
    EXPECT_EQ(Names(RendererLoadOrder("Pollit.dll")), (V{"Pollit.dll", "Varsk.dll", "Quenby.dll"}));
    EXPECT_EQ(Names(RendererLoadOrder("Other.dll")), (V{"Other.dll", "Varsk.dll", "Pollit.dll", "Quenby.dll"}));
    // Exact comparison: another letter case is another library.
    EXPECT_EQ(Names(RendererLoadOrder("pollit.dll")), (V{"pollit.dll", "Varsk.dll", "Pollit.dll", "Quenby.dll"}));
}

TEST(FullscreenMatch, Cases)
{
    struct Case {
        std::vector<XDisplayMode> modes;
        u32 width, height;
        bool exact;
        tRect centred;
    };
    // The margins are half of what the mode has to spare: 800x600 leaves (800 - 640) / 2 = 80 at
    // the left and (600 - 480) / 2 = 60 at the top.
    const Case cases[] = {
        // The only 640x480 mode is windowed: no exact match, but it wins on ratios 1.0.
        {{Mode(800, 600, 1), Mode(1024, 768, 1), Mode(640, 480, 0)}, 640, 480, false, tRect(0, 0, 640, 480)},
        {{Mode(800, 600, 1), Mode(1024, 768, 1)}, 800, 600, false, tRect(80, 60, 720, 540)},
        // Narrower but as high as the candidate: both ratios must improve.
        {{Mode(1024, 768, 1), Mode(900, 768, 1)}, 1024, 768, false, tRect(192, 144, 832, 624)},
        // Exact full-screen match keeps the request.
        {{Mode(1024, 768, 1), Mode(640, 480, 1)}, 640, 480, true, tRect(0, 0, 640, 480)},
        // Nothing large enough: the request stays.
        {{Mode(320, 200, 1)}, 640, 480, false, tRect(0, 0, 640, 480)},
        {{}, 640, 480, false, tRect(0, 0, 640, 480)},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a function that forgot to write its
        // result would fail in both directions.
        bool exact = !c.exact;
        // Callers ask for full screen.
        XDisplayMode result = BestFullscreenMatch(Mode(640, 480, 1), c.modes, 640, 480, &exact);
        EXPECT_EQ(result.Width, c.width);
        EXPECT_EQ(result.Height, c.height);
        // The result is full screen even when the mode that won was listed as windowed.
        EXPECT_EQ(result.FullScreen, 1);
        EXPECT_EQ(exact, c.exact);
        tRect rect = CentredRect(result.Width, result.Height, 640, 480);
        EXPECT_EQ(rect.left, c.centred.left);
        EXPECT_EQ(rect.top, c.centred.top);
        EXPECT_EQ(rect.right, c.centred.right);
        EXPECT_EQ(rect.bottom, c.centred.bottom);
    }
}

TEST(KeepAspect, OutputRectangles)
{
    struct Case {
        u32 w, h;
        tRect expected;
    };
    // For 1280x800 the height limits the scale to 800 / 480 = 1.667. The width becomes 1066.7,
    // leaving 106.7 on either side, so the edges round to 107 and 1173. For 640x600 the width is
    // the limit, and bars of 60 remain above and below.
    const Case cases[] = {
        {1280, 800, tRect(107, 0, 1173, 800)},
        {640, 480, tRect(0, 0, 640, 480)},
        {640, 600, tRect(0, 60, 640, 540)},
        {1280, 960, tRect(0, 0, 1280, 960)},
    };
    for (const Case& c : cases) {
        tRect rect = KeepAspectRect(640, 480, c.w, c.h);
        EXPECT_EQ(rect.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(rect.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(rect.right, c.expected.right) << c.w << "x" << c.h;
        EXPECT_EQ(rect.bottom, c.expected.bottom) << c.w << "x" << c.h;
    }
}

TEST(WindowModeToRestore, EmptySavedModeFallsBackToStartup)
{
    XDisplayMode empty;
    XDisplayMode restored = WindowModeToRestore(empty, 640, 480, 7);
    EXPECT_EQ(restored.Width, 640u);
    EXPECT_EQ(restored.Height, 480u);
    EXPECT_EQ(restored.Format, 7u);
    EXPECT_EQ(restored.FullScreen, 0);

    XDisplayMode saved = Mode(800, 600, 0, 5);
    restored = WindowModeToRestore(saved, 640, 480, 7);
    EXPECT_EQ(restored.Width, 800u);
    // The format comes from the saved mode as well, not from the startup value 7.
    EXPECT_EQ(restored.Format, 5u);
}
