/*
 * Works out which renderer libraries to try, which full-screen mode to use and where the picture
 * lands on the output. The functions share no state and only compute from their arguments; apart
 * from logging they change nothing, so no library is loaded and no mode is switched here.
 */
#include "framework/DisplayModes.h"

#include "foundation/DebugLog.h"

namespace Kelb::Gamebase {

std::vector<Kelb::String> RendererLoadOrder(const Kelb::String& configured)
{
    std::vector<Kelb::String> order;
    order.push_back(configured.Length() ? configured : Kelb::String(kRendererLibraries[0]));
    for (const char* name : kRendererLibraries) {
        // Skips the name already in front: "Pollit.dll" gives Pollit, Varsk, Quenby, while a name
        // outside the list gives four entries.
        if (!(order.front() == Kelb::String(name))) {
            order.emplace_back(name);
        }
    }
    return order;
}

XDisplayMode BestFullscreenMatch(const XDisplayMode& request, const std::vector<XDisplayMode>& modes,
                                 u32 startupWidth, u32 startupHeight, bool* exact)
{
    if (exact) {
        *exact = false;
    }
    DebugLog("fullscreen for %dx%d (startup %dx%d)", request.Width, request.Height, startupWidth, startupHeight);
    DebugLog("Found %d modes", int(modes.size()));
    for (const XDisplayMode& mode : modes) {
        if (mode.Width == request.Width && mode.Height == request.Height && mode.FullScreen) {
            DebugLog("-full match");
            if (exact) {
                *exact = true;
            }
            return request;
        }
    }
    f32 bestWidthRatio = 5000.0f;
    f32 bestHeightRatio = 5000.0f;
    XDisplayMode result = request;
    for (const XDisplayMode& mode : modes) {
        DebugLog("check mode %dx%d (fs %d), Ratio %.2f", mode.Width, mode.Height, mode.FullScreen,
                 mode.Height ? double(mode.Width) / double(mode.Height) : 0.0);
        // The zero tests also keep the divisions below defined.
        if (mode.Width < request.Width || mode.Height < request.Height || request.Width == 0 ||
            request.Height == 0) {
            continue;
        }
        const f32 rw = f32(mode.Width) / f32(request.Width);
        const f32 rh = f32(mode.Height) / f32(request.Height);
        // Both ratios must shrink, so list order matters. For 800x600, 1280x720 (1.6, 1.2) listed
        // first stays ahead of 1024x768 (1.28, 1.28), whose height ratio is larger.
        if (rw < bestWidthRatio && rh < bestHeightRatio) {
            DebugLog("next best match: %dx%d", mode.Width, mode.Height);
            result = mode;
            bestWidthRatio = rw;
            bestHeightRatio = rh;
        }
    }
    // The second search ignores the flag of the listed modes, so it is set here, also when nothing
    // fitted and result is still the request.
    result.FullScreen = 1;
    DebugLog("using mode : %dx%d", result.Width, result.Height);
    return result;
}

tRect CentredRect(u32 modeWidth, u32 modeHeight, u32 startupWidth, u32 startupHeight)
{
    // Signed before subtracting: a 640 wide mode with an 800 wide picture gives -80, where
    // unsigned values would wrap.
    const i32 x = (i32(modeWidth) - i32(startupWidth)) / 2;
    const i32 y = (i32(modeHeight) - i32(startupHeight)) / 2;
    DebugLog("Offset %d,%d", x, y);
    return tRect(x, y, x + i32(startupWidth), y + i32(startupHeight));
}

tRect KeepAspectRect(u32 startupWidth, u32 startupHeight, u32 width, u32 height)
{
    if (startupHeight == 0 || height == 0) {
        return tRect(0, 0, i32(width), i32(height));
    }
    const f32 r = f32(startupWidth) / f32(startupHeight);
    const f32 t = f32(width) / f32(height);
    if (r == t) {
        return tRect(0, 0, i32(width), i32(height));
    }
    i32 outWidth = i32(width);
    i32 outHeight = i32(height);
    if (r > t) {
        outHeight = i32(f32(width) / r);
    } else {
        // 800x600 in 1920x1080: the width becomes 1440, leaving bars of 240 left and right.
        outWidth = i32(f32(height) * r);
    }
    const i32 x = (i32(width) - outWidth) / 2;
    const i32 y = (i32(height) - outHeight) / 2;
    return tRect(x, y, x + outWidth, y + outHeight);
}

XDisplayMode WindowModeToRestore(const XDisplayMode& saved, u32 startupWidth, u32 startupHeight,
                                 u32 rendererFormat)
{
    XDisplayMode mode = saved;
    // One missing dimension replaces both, so saved and start-up sizes never mix.
    if (mode.Width == 0 || mode.Height == 0) {
        mode.Width = startupWidth;
        mode.Height = startupHeight;
    }
    if (mode.Format == 0) {
        mode.Format = rendererFormat;
    }
    mode.FullScreen = 0;
    return mode;
}

} // namespace Kelb::Gamebase
