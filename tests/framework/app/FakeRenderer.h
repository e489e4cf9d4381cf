// An in-process renderer for the application tests: records calls as text, lists display
// modes, switches modes and notes screenshots.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "Common/Grafik/ImageData.h"

#include "backends/XInput.h"
#include "tests/framework/fakes/FakeBackEnds.h"
#include "tests/gui/gui_test_util.h"

namespace apptest {

// A test fills modes and sets the failure switches first, lets the application call in, then reads
// the recorded text or the fields. The switches can be changed between two calls.
class FakeRenderer : public guitest::RecordingRenderer {
public:
    bool SetMode(const XDisplayMode* mode) override
    {
        // Logged before the refusal, so a rejected switch leaves its line too. A full-screen
        // request reads "mode 1280x800 7 fs 1".
        Log("mode %ux%u %u fs %u", mode->Width, mode->Height, mode->Format, mode->FullScreen);
        // A refused mode leaves size and fullscreen as they were.
        if (!acceptModes) {
            return false;
        }
        width = i32(mode->Width);
        height = i32(mode->Height);
        fullscreen = mode->FullScreen != 0;
        return true;
    }
    bool IsFullscreen() override { return fullscreen; }
    u32 ImageFormat() override { return format; }
    u32 DisplayModeCount() override { return u32(modes.size()); }
    bool EnumDisplayModes(XDisplayMode* out, u32 size) override
    {
        // size counts bytes, not entries: two modes need twice sizeof(XDisplayMode). An empty list
        // fails as well, which is how a test provokes the missing-modes path.
        if (modes.empty() || size < modes.size() * sizeof(XDisplayMode)) {
            return false;
        }
        for (size_t i = 0; i < modes.size(); ++i) {
            out[i] = modes[i];
        }
        return true;
    }
    void SetOutputRect(const tRect* rect) override
    {
        outputRect = *rect;
        Log("output %d %d %d %d", rect->left, rect->top, rect->right, rect->bottom);
    }
    void SetVirtualSize(const tPoint* size) override { Log("virtual %d %d", size->x, size->y); }
    XFont* DefaultFont() override
    {
        ++fontFetches;
        return &font;
    }
    bool SaveScreenshot(const char* name) override
    {
        // The name is kept even when the screenshot is set to fail, so attempts can be counted.
        screenshots.emplace_back(name);
        return !screenshotsFail;
    }
    // A 4 x 2 picture whose first pixel counts the pictures taken.
    bool CopyFrameToImage(Kelb::Graphic::ImageData* image) override
    {
        // Failed attempts count too. The tests in the condition below run left to right, so a null
        // image is never touched.
        ++framesCopied;
        if (screenshotsFail || !image || !image->CreateData(4, 2, 7, 0)) {
            return false;
        }
        for (i32 y = 0; y < 2; ++y) {
            // Four pixels of 4 bytes make the 16 bytes of a row.
            std::memset(image->RowAddress(y), 0x40, 16);
        }
        // Has to follow the fill, which would overwrite it. As a single byte it returns to 0 at
        // the 256th picture.
        image->RowAddress(0)[0] = u8(framesCopied);
        return true;
    }

    std::vector<XDisplayMode> modes;
    std::vector<std::string> screenshots;
    bool screenshotsFail = false;
    int framesCopied = 0;
    tRect outputRect;
    // DefaultFont() hands out this member's address, so the font is valid only as long as the
    // renderer.
    guitest::FakeFont font;
    u32 format = 7;
    bool fullscreen = false;
    bool acceptModes = true;
    int fontFetches = 0;
};

// An input back end whose keys the test holds down; pressed counts as held.
class HeldKeysInput : public fakes::Input {
public:
    HeldKeysInput() : Input(true) {}
    // Holds one scan code at a time; setting pressed to another releases the first.
    bool KeyPressed(u32 scanCode) override { return scanCode == pressed; }
    tPoint* MousePosition(tPoint* out) override
    {
        *out = mouse;
        return out;
    }
    u32 pressed = 0;
    tPoint mouse;
};

} // namespace apptest
