// A page holding every widget, drawn by the headless renderer library into memory and
// compared pixel by pixel with the expected picture below (one letter per pixel).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"
#include "backends/XRenderer.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/GUIEdit.h"
#include "gui/widgets/GUILabel.h"
#include "gui/widgets/GUIListControl.h"
#include "winapi.h"

namespace {

// Null comes back in three cases: ZIZ_BIN_DIR is not set, the library does not load, or it has no
// GetInterface export. The caller's assert turns each into a test failure, not a skip. The library
// handle is not freed, since the code of the returned renderer lives in that library.
XRenderer* LoadQuenby()
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    if (!dir) return nullptr;
    HMODULE lib = LoadLibraryA((std::string(dir) + "/Quenby.dll").c_str());
    if (!lib) return nullptr;
    // The cast goes through void* because compilers may warn about a direct cast between unrelated
    // function pointer types.
    auto get = reinterpret_cast<XRendererGetInterface>(reinterpret_cast<void*>(GetProcAddress(lib, "GetInterface")));
    return get ? get() : nullptr;
}

// Colour i of a component and of everything inside it.
void Paint(GUI::Component* c, u32 i, u32 colour)
{
    // The component is coloured before its children and the walk covers what is in the tree at
    // that moment. Widgets added later, or colours set on a single widget before the call, would
    // not come out as wanted.
    c->SetColor(i, colour, false);
    for (GUI::Component* child : c->Children()) Paint(child, i, colour);
}

// The colours are kept without alpha, as the pixels are masked to 24 bits before the lookup. They
// must stay distinct, or one pixel would match two letters.
const std::map<char, u32> kPalette = {
    {'.', 0x000000}, // cleared window: the page draws no face
    {'e', 0x808080}, // the drawn 3D edges
    {'f', 0x0000FF}, // faces
    {'w', 0xFFFFFF}, // the edit's face
    {'h', 0x00FF00}, // highlight: list selection, slider thumbs
    {'c', 0xFFFF00}, // the caret
};

// Button (2, 2) 24 x 12, edit (2, 16) 30 x 12 with the focus, label (2, 30) 30 x 8,
// horizontal slider (2, 40) 32 x 10 at half, list (36, 2) 42 x 40 with its second row
// selected and its vertical bar, horizontal scroll bar (44, 44) 34 x 10.
const char* const kExpected[] = {
    "................................................................................",
    "................................................................................",
    "..eeeeeeeeeeeeeeeeeeeeeee...........eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee...",
    "..eeeeeeeeeeeeeeeeeeeeeeee..........eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeeeeeeeeeeeeeeeeeefee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeeeeeeeeeeeeeeeeeeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeffffffffffffffffffffee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeeeeeeeeeeeeeeeeeeeeeee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "...eeeeeeeeeeeeeeeeeeeeeee..........eeffffffffffffffffffeeffffffffffffffffeeee..",
    "....................................eeffffffffffffffffffeeffffffffffffffffeeee..",
    "....................................eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..eeeeeeeeeeeeeeeeeeeeeeeeeeeee.....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeeeeeeeeeeeeeeeeeeeeeeeeeeeee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeeeeeeeeeeeeeeeeeeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeeeeeeeeeeeeeeeeeeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeccwwwwwwwwwwwwwwwwwwwwwwwwee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "..eeeeeeeeeeeeeeeeeeeeeeeeeeeeee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "...eeeeeeeeeeeeeeeeeeeeeeeeeeeee....eehhhhhhhhhhhhhhhhhheeffffffffffffffffeeee..",
    "....................................eeffffffffffffffffffeeffffffffffffffffeeee..",
    "....................................eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "..ffffffffffffffffffffffffffffff....eeffffffffffffffffffeeffffffffffffffffeeee..",
    "....................................eeffffffffffffffffffeeeeeeeeeeeeeeeeeeeeee..",
    "....................................eefffffffffffffffffffeeeeeeeeeeeeeeeeeeeee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee..",
    "..fffffffffffhhhhhhhhhhfffffffffff...eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..............................................",
    "..fffffffffffhhhhhhhhhhfffffffffff..............................................",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeeeeeeeefffhhhhhhhhhfffeeeeeeeeef..",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeeeeeeeeeffhhhhhhhhhfffeeeeeeeeee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "..fffffffffffhhhhhhhhhhfffffffffff..........eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "............................................eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "............................................eeffffffeeffhhhhhhhhhfffeeffffffee..",
    "............................................eeeeeeeeeeffhhhhhhhhhfffeeeeeeeeee..",
    "............................................feeeeeeeeeffhhhhhhhhhffffeeeeeeeee..",
    "................................................................................",
    "................................................................................",
};

// The widgets are built and put in a fixed state, drawn once, saved as a screenshot and read back.
// Each pixel is then turned into its palette letter and compared with kExpected. No font is set,
// so the captions and item texts leave no pixels in the picture.
TEST(WidgetsOnQuenby, PageOfEveryWidgetMatchesThePicture)
{
    // The size of the window and of the picture: kExpected needs H rows of W letters.
    const i32 W = 80, H = 56;
    XRenderer* r = LoadQuenby();
    ASSERT_NE(r, nullptr) << "Quenby not found in ZIZ_BIN_DIR";
    ASSERT_TRUE(r->Initialize(W, H, 32, nullptr, nullptr));
    ASSERT_TRUE(r->BeginScene());
    r->Clear(1, 0);

    GUIComponentDisplayer d;
    d.SetSize(tPoint(W, H), tPoint(0, 0));
    d.SetRenderer(r);
    // One grey for all four indices lets every drawn edge pixel map to the single letter e.
    for (u32 i : {16u, 20u, 21u, 22u}) d.SetColor(i, 0xFF808080);

    auto* page = new GUIScreen(0, 0, W, H, 1);
    d.Add(page);
    page->Add(new GUIButton(2, 2, 24, 12, "Go", 2, 0));
    auto* edit = new GUIEdit(2, 16, 30, 12, 0, 3);
    page->Add(edit);
    page->Add(new GUILabel(2, 30, 30, 8, "Name", 4));
    auto* slider = new GUISlider(2, 40, 32, 10, kSliderHorizontal, 5);
    page->Add(slider);
    auto* list = new GUIListControl(36, 2, 42, 40, kListSelects, 6);
    page->Add(list);
    auto* bar = new GUIScrollBar(44, 44, 34, 10, kScrollHorizontal, 7);
    page->Add(bar);

    // Painting has to wait until all widgets are in the page, because Paint reaches them through
    // Children(). Index 15 gives the blue faces, 13 the green highlights and 32 the yellow caret
    // of the picture.
    Paint(page, 15, 0xFF0000FF);
    Paint(page, 13, 0xFF00FF00);
    Paint(page, 32, 0xFFFFFF00);
    // This must follow Paint, which would otherwise turn the edit's face blue like the others.
    edit->SetColor(15, 0xFFFFFFFF, false);
    slider->SetRange(100, 10);
    // Half way: the 10 pixel thumb leaves 22 of the slider's 32 pixels free, so 11 face pixels
    // show on either side of it.
    slider->SetValue(50);
    list->AddColumn("Name", -1, 0);
    for (const char* n : {"a", "b"}) list->AddItem(n, 0);
    // Selections count from 0, so this is the second row. Rows are 12 pixels high and start at y =
    // 4, inside the 2 pixel edge, which puts the highlight at y = 16 to 27.
    list->SetSelection(1);
    bar->SetRange(0, 10, 0);
    // Between the two 10 pixel arrow buttons lie 14 pixels. The thumb takes 9, and half of the
    // remaining 5 is rounded down: 2 face pixels before it, 3 after.
    bar->SetScrollPosition(5);
    // The focus makes the edit draw its caret, the two yellow columns at the left of its face.
    edit->TakeFocus();

    d.SetClipRect(0, 0, W, H);
    // With a zero origin and the whole window as the area, page coordinates are pixel coordinates:
    // the button at (2, 2) starts in column 2 of row 2 of kExpected.
    const tPoint origin(0, 0);
    const tRect all(0, 0, W, H);
    d.DisplayComponentIn(page, &origin, &all);
    r->EndScene();
    r->Present(nullptr, nullptr);
    // Drawing must leave no clip rectangle pushed.
    EXPECT_EQ(d.ClipStackSize(), 0u);

    // The process id keeps test processes running at the same time in one directory from
    // overwriting each other's file.
    const std::string shot = "gui_widgets_" + std::to_string(getpid()) + ".tga";
    ASSERT_TRUE(r->SaveScreenshot(shot.c_str()));
    std::unique_ptr<Kelb::Graphic::ImageData> image(Kelb::Graphic::FormatTGAInstance().Load(Kelb::String(shot.c_str())));
    // The picture is in memory by now, so the file goes before the asserts, which could end the
    // test and leave it behind.
    std::remove(shot.c_str());
    ASSERT_NE(image, nullptr);
    // The loop below indexes kExpected by y up to H - 1, so a missing row has to stop the test
    // here.
    ASSERT_EQ(sizeof kExpected / sizeof kExpected[0], size_t(H));

    std::string actual;
    int wrong = 0;
    for (i32 y = 0; y < H; ++y) {
        for (i32 x = 0; x < W; ++x) {
            const u32 rgb = image->GetPixel(x, y) & 0xFFFFFF;
            // A colour outside the palette stays '?', which no expected row contains, so it counts
            // as wrong.
            char got = '?';
            for (const auto& [letter, colour] : kPalette)
                if (colour == rgb) got = letter;
            actual += got;
            // The length is tested first so that a row that is too short counts as wrong and is
            // not read past its end.
            if (x >= i32(std::strlen(kExpected[y])) || kExpected[y][x] != got) ++wrong;
        }
        actual += '\n';
    }
    // One check for all 4480 pixels prints the drawn picture once, in the layout of kExpected,
    // instead of a message per pixel.
    EXPECT_EQ(wrong, 0) << "drawn:\n" << actual;
    // The displayer outlives this release, as it is destroyed at the end of the scope, so it must
    // first drop its pointer to the renderer.
    d.SetRenderer(nullptr);
    r->Release();
}

} // namespace
