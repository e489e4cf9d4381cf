// A "Screen" page with framed children drawn by the headless renderer library, pixels read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"
#include "backends/XRenderer.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/GUIScreen.h"
#include "winapi.h"

namespace {

XRenderer* LoadQuenby()
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    if (!dir) return nullptr;
    HMODULE lib = LoadLibraryA((std::string(dir) + "/Quenby.dll").c_str());
    if (!lib) return nullptr;
    auto get = reinterpret_cast<XRendererGetInterface>(reinterpret_cast<void*>(GetProcAddress(lib, "GetInterface")));
    return get ? get() : nullptr;
}

TEST(ScreenOnQuenby, PageWithFramedChildrenIsDrawnAndClipped)
{
    XRenderer* r = LoadQuenby();
    ASSERT_NE(r, nullptr) << "Quenby not found in ZIZ_BIN_DIR";
    ASSERT_TRUE(r->Initialize(64, 48, 32, nullptr, nullptr));
    ASSERT_TRUE(r->BeginScene());
    r->Clear(1, 0);

    GUIComponentDisplayer d;
    d.SetSize(tPoint(64, 48), tPoint(0, 0));
    d.SetRenderer(r);
    d.SetColor(22, 0xFF00FF00); // outer light edge
    d.SetColor(21, 0xFF0000FF); // outer dark edge

    auto* page = new GUIScreen(0, 0, 64, 48, 1);
    d.Add(page);
    auto* box = new GUIComponent(10, 10, 20, 10, 2);
    box->SetEdge(0x4, 0);
    box->SetColor(15, 0xFFFF0000, false);
    page->Add(box);
    auto* cut = new GUIComponent(56, 30, 20, 10, 3);
    cut->SetColor(15, 0xFFFFFF00, false);
    page->Add(cut);

    d.SetClipRect(0, 0, 64, 48);
    const tPoint origin(0, 0);
    const tRect all(0, 0, 64, 48);
    d.DisplayComponentIn(page, &origin, &all);
    r->EndScene();
    r->Present(nullptr, nullptr);

    const std::string shot = "gui_screen_" + std::to_string(getpid()) + ".tga";
    ASSERT_TRUE(r->SaveScreenshot(shot.c_str()));
    std::unique_ptr<Kelb::Graphic::ImageData> image(Kelb::Graphic::FormatTGAInstance().Load(Kelb::String(shot.c_str())));
    std::remove(shot.c_str());
    ASSERT_NE(image, nullptr);
    auto rgb = [&](i32 x, i32 y) { return image->GetPixel(x, y) & 0xFFFFFF; };
    const u32 background = rgb(2, 2);
    EXPECT_EQ(rgb(20, 15), 0xFF0000u);       // the face
    EXPECT_EQ(rgb(10, 10), 0x00FF00u);       // raised edge, top-left light
    EXPECT_EQ(rgb(29, 15), 0x0000FFu);       // raised edge, right dark
    EXPECT_EQ(rgb(60, 35), 0xFFFF00u);       // the cut child up to the window edge
    EXPECT_EQ(rgb(63, 35), 0xFFFF00u);
    EXPECT_EQ(rgb(5, 30), background);       // the page draws no face of its own
    EXPECT_EQ(d.ClipStackSize(), 0u);
    d.SetRenderer(nullptr);
    r->Release();
}

} // namespace
