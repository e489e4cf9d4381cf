#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/XRenderer.h"
#include "backends/softrender/Scale.h"
#include "winapi.h"
#if ZIZ_HAVE_X11 && defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xutil.h>

#include "tests/app/window/XServer.h"
#define ZIZ_READ_X_WINDOW 1
#else
#define ZIZ_READ_X_WINDOW 0
#endif

namespace {

// The renderer library "NAME.dll" from the application folder, through its export
// "GetInterface"; it stays loaded.
XRenderer* LoadRenderer(const char* name)
{
    const char* dir = std::getenv("ZIZ_BIN_DIR");
    if (!dir) return nullptr;
    const std::string path = std::string(dir) + "/" + name + ".dll";
    HMODULE lib = LoadLibraryA(path.c_str());
    if (!lib) return nullptr;
    auto get = reinterpret_cast<XRendererGetInterface>(reinterpret_cast<void (*)()>(GetProcAddress(lib, "GetInterface")));
    return get ? get() : nullptr;
}

HWND FakeHandle() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x5150)); }

// A window as the window layer makes it: an SDL window carrying its handle.
SDL_Window* MakeWindow(bool shown, int width = 64, int height = 48)
{
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    SDL_Window* w =
        SDL_CreateWindow("render test", 0, 0, width, height, shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (w) SDL_SetWindowData(w, "winapi.hwnd", FakeHandle());
    return w;
}

u32 SurfacePixel(SDL_Window* w, int x, int y)
{
    SDL_Surface* s = SDL_GetWindowSurface(w);
    if (!s) return 0xDEAD;
    Uint32 raw = 0;
    SDL_LockSurface(s);
    std::memcpy(&raw, static_cast<u8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel, 4);
    SDL_UnlockSurface(s);
    Uint8 r, g, b;
    SDL_GetRGB(raw, s->format, &r, &g, &b);
    return (u32(r) << 16) | (u32(g) << 8) | b;
}

#if ZIZ_READ_X_WINDOW
// The X window of an SDL window, on SDL's own connection: what it shows is read after every
// request sent before.
struct XWindowOf {
    Display* display = nullptr;
    Window window = 0;
    explicit XWindowOf(SDL_Window* w)
    {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(w, &info) && info.subsystem == SDL_SYSWM_X11)
            display = info.info.x11.display, window = info.info.x11.window;
    }
    // The pixels the server shows (0x00RRGGBB), row by row; empty when it cannot be read.
    std::vector<u32> Shown(int width, int height) const
    {
        std::vector<u32> out;
        XImage* image = XGetImage(display, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) out.push_back(u32(XGetPixel(image, x, y)) & 0xFFFFFFu);
        XDestroyImage(image);
        return out;
    }
};
#endif

TEST(RendererLibraries, AllThreeLoadAndExportTheirRenderer)
{
    for (const char* name : {"Varsk", "Pollit", "Quenby"}) {
        XRenderer* r = LoadRenderer(name);
        ASSERT_NE(r, nullptr) << name;
        HMODULE lib = LoadLibraryA((std::string(std::getenv("ZIZ_BIN_DIR")) + "/" + name + ".dll").c_str());
        auto getKind = reinterpret_cast<XBackEndKindExport>(
            reinterpret_cast<void (*)()>(GetProcAddress(lib, "GetInterfaceKind")));
        ASSERT_NE(getKind, nullptr) << name;
        EXPECT_EQ(getKind().kind, kRendererBackEnd) << name;
        EXPECT_EQ(getKind().version, kRendererInterfaceVersion) << name;
        // Harmless before Initialize.
        EXPECT_FALSE(r->BeginScene()) << name;
        EXPECT_EQ(r->Width(), 0) << name;
    }
    // Only the export leaves a library: the engine code inside it stays its own.
    const std::string quenby = std::string(std::getenv("ZIZ_BIN_DIR")) + "/Quenby.dll";
    HMODULE lib = LoadLibraryA(quenby.c_str());
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(GetProcAddress(lib, "_ZN4Kelb6String5ClearEv"), nullptr);
    XRenderer* q = LoadRenderer("Quenby");
    ASSERT_TRUE(q->Initialize(64, 48, 16, nullptr, nullptr));
    EXPECT_TRUE(q->BeginScene());
    EXPECT_EQ(q->Width(), 64);
    EXPECT_NE(q->DefaultFont(), nullptr);
    q->Release();
    EXPECT_FALSE(q->BeginScene());
}

TEST(RendererLibraries, WindowRenderersNeedTheirWindowAndShowTheFrame)
{
    SDL_Window* w = MakeWindow(false);
    ASSERT_NE(w, nullptr) << SDL_GetError();
    XRenderer* pollit = LoadRenderer("Pollit");
    ASSERT_NE(pollit, nullptr);
    EXPECT_FALSE(pollit->Initialize(64, 48, 32, reinterpret_cast<HWND>(uintptr_t(0x777)), nullptr));
    ASSERT_TRUE(pollit->Initialize(64, 48, 32, FakeHandle(), nullptr));
    pollit->SetBlendMode(1);
    pollit->RenderRect(0, 0, 64, 48, 0xFF000000);
    pollit->RenderRect(0, 0, 10, 10, 0xFFFF0000);
    // The frame fills the left half of the window; the right half stays black.
    const tRect half(0, 0, 32, 24);
    pollit->SetOutputRect(&half);
    pollit->Present(nullptr, nullptr);
    EXPECT_EQ(SurfacePixel(w, 0, 0), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(w, 4, 4), 0xFF0000u);
    EXPECT_EQ(SurfacePixel(w, 6, 6), 0u);
    EXPECT_EQ(SurfacePixel(w, 40, 30), 0u);
    // Modes come from SDL's display; full screen goes on and off again.
    ASSERT_GE(pollit->DisplayModeCount(), 1u);
    std::vector<XDisplayMode> modes(pollit->DisplayModeCount());
    ASSERT_TRUE(pollit->EnumDisplayModes(modes.data(), u32(modes.size() * sizeof(XDisplayMode))));
    EXPECT_GT(modes[0].Width, 0u);
    const bool full = pollit->ToggleFullscreen();
    EXPECT_EQ(full, pollit->IsFullscreen());
    EXPECT_FALSE(pollit->ToggleFullscreen());
    EXPECT_FALSE(pollit->IsFullscreen());
    EXPECT_EQ(pollit->Width(), 64) << "the picture keeps its size";
    pollit->Release();

    XRenderer* varsk = LoadRenderer("Varsk");
    ASSERT_NE(varsk, nullptr);
    ASSERT_TRUE(varsk->Initialize(64, 48, 32, nullptr, nullptr)) << "finds the window by itself";
    varsk->Clear(1, 1);
    varsk->Present(nullptr, nullptr);
    varsk->Release();
    SDL_DestroyWindow(w);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A real X window: Pollit shows the frames, Varsk presents through SDL's renderer.
TEST(RendererLibraries, RunsUnderX)
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display for tests";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", display, 1);
        SDL_Window* w = MakeWindow(true);
        if (!w) _exit(2);
        XRenderer* pollit = LoadRenderer("Pollit");
        if (!pollit || !pollit->Initialize(64, 48, 32, FakeHandle(), nullptr)) _exit(3);
        pollit->SetBlendMode(1);
#if ZIZ_READ_X_WINDOW
        // Frame after frame, the window shows each whole, as drawn. Once the server has shown
        // a frame, the next one is sent in one request: nothing waits for the server (a wait
        // is a request of its own).
        const XWindowOf x(w);
        if (!x.display) _exit(6);
        for (int frame = 0; frame < 12; ++frame) {
            pollit->RenderRect(0, 0, 64, 48, 0xFF00FF00 + u32(frame));
            pollit->RenderRect(frame, 3 * frame % 40, 5, 7, 0xFFFF0000 | u32(frame) << 8);
            const unsigned long before = XNextRequest(x.display);
            pollit->Present(nullptr, nullptr);
            if (frame > 0 && XNextRequest(x.display) - before != 1) _exit(7);
            SDL_PumpEvents();
            const std::vector<u32> shown = x.Shown(64, 48);
            if (shown.size() != 64 * 48) _exit(8);
            for (int i = 0; i < 64 * 48; ++i) {
                const int px = i % 64, py = i / 64;
                const bool mark = px >= frame && px < frame + 5 && py >= 3 * frame % 40 && py < 3 * frame % 40 + 7;
                const u32 want = mark ? (0xFF0000u | u32(frame) << 8) : 0x00FF00u + u32(frame);
                if (shown[size_t(i)] != want) _exit(9);
            }
        }
        pollit->Release();
#else
        pollit->RenderRect(0, 0, 64, 48, 0xFF00FF00);
        pollit->Present(nullptr, nullptr);
        const u32 px = SurfacePixel(w, 10, 10);
        pollit->Release();
        if (px != 0x00FF00u) _exit(4);
#endif
        XRenderer* varsk = LoadRenderer("Varsk");
        if (!varsk || !varsk->Initialize(64, 48, 32, FakeHandle(), nullptr)) _exit(5);
        varsk->Clear(1, 1);
        varsk->Present(nullptr, nullptr);
        varsk->Release();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The picture scaled into a larger window (as in full screen) shows the pixels the picture
// scaler gives, black around them, for whole and broken factors, frame after frame.
TEST(RendererLibraries, ScaledPictureInAWindowHasThePictureScalersPixels)
{
#if !ZIZ_READ_X_WINDOW
    GTEST_SKIP() << "the window's pixels cannot be read here";
#else
    demotest::OwnXServer server("400x300x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    const char* display = server.name.c_str();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("DISPLAY", display, 1);
        constexpr int kW = 64, kH = 48, kWindowW = 300, kWindowH = 220;
        SDL_Window* w = MakeWindow(true, kWindowW, kWindowH);
        if (!w) _exit(2);
        const XWindowOf x(w);
        if (!x.display) _exit(3);
        int code = 10;
        for (const char* name : {"Pollit", "Varsk"}) {
            XRenderer* renderer = LoadRenderer(name);
            if (!renderer || !renderer->Initialize(kW, kH, 32, FakeHandle(), nullptr)) _exit(4);
            renderer->SetBlendMode(1);
            // Whole factors (3 and 4, as on 1440 and 1920 lines), broken ones (4.5 and 2.25
            // across), the picture at its own size, and at half its size (where the source
            // points fall exactly between two pixels).
            const tRect rects[] = {{6, 5, 6 + 3 * kW, 5 + 3 * kH}, {10, 2, 10 + 4 * kW, 2 + 4 * kH},
                                   {0, 0, 288, 216},                {7, 9, 7 + 144, 9 + 108},
                                   {20, 30, 20 + kW, 30 + kH},      {1, 1, 299, 219},
                                   {3, 4, 3 + kW / 2, 4 + kH / 2}};
            std::vector<u32> frame(size_t(kW) * kH);
            for (int round = 0; round < 2; ++round) {
                for (const tRect& rect : rects) {
                    ++code;
                    // Every pixel of the frame its own colour, another one each round.
                    for (int py = 0; py < kH; ++py)
                        for (int px = 0; px < kW; ++px) {
                            const u32 c = 0xFF000000u | u32(px * 4 + round) << 16 | u32(py * 5) << 8 | u32(code & 0xFF);
                            frame[size_t(py) * kW + px] = c & 0xFFFFFFu;
                            renderer->RenderRect(px, py, 1, 1, c);
                        }
                    renderer->SetOutputRect(&rect);
                    renderer->Present(nullptr, nullptr);
                    SDL_PumpEvents();
                    std::vector<u32> want(size_t(kWindowW) * kWindowH, 0u);
                    const i32 rw = rect.right - rect.left, rh = rect.bottom - rect.top;
                    SoftRender::PictureScaler scaler;
                    scaler.Scale(frame.data(), kW, kH, kW * 4, want.data() + rect.top * kWindowW + rect.left, rw, rh,
                                 kWindowW * 4);
                    if (x.Shown(kWindowW, kWindowH) != want) _exit(code);
                }
            }
            renderer->Release();
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

} // namespace
