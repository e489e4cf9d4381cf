// Pictures of the unit types for docs/editor.md, from the game's built content: for each type
// the factory makes, the first frame of the animation the unit starts with (or the image
// section of that name), turned and tinted as the unit draws it, three times its size, as an
// SVG file "<type>.svg".
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/FileUtil.h"
#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"
#include "framework/Framework.h"
#include "game/Unit.h"

namespace fs = std::filesystem;

namespace {

// Reports no renderer as loaded and leaves the window parameters as they are, since main uses the
// framework only for its storage, paths and assets.
class ToolFramework : public Kelb::Gamebase::Framework {
public:
    bool LoadRenderer(const char*) override { return false; }
    void InitWindowParameters(Kelb::Gamebase::WindowParameters&) override {}
};

constexpr int kScale = 3;

// The picture's pixel (x, y) after the section's quarter turns and mirroring (bits 0-1, 0x4, 0x8).
u32 Turned(const Kelb::Graphic::ContextDescriptor& view, u32 flags, int x, int y, int w, int h)
{
    if (flags & 0x4) x = w - 1 - x;
    if (flags & 0x8) y = h - 1 - y;
    int sx = x, sy = y;
    switch (flags & 3) {
    case 1: sx = y, sy = w - 1 - x; break;
    case 2: sx = w - 1 - x, sy = h - 1 - y; break;
    case 3: sx = h - 1 - y, sy = x; break;
    default: break;
    }
    return view.GetPixel(sx, sy);
}

// Multiplies each of the four bytes, alpha included, by the same byte of the colour. 0xFF leaves a
// byte unchanged and 0x80 by 0x80 gives 128 * 128 / 255 = 64.
u32 Tinted(u32 pixel, u32 colour)
{
    u32 out = 0;
    for (int shift = 0; shift < 32; shift += 8)
        out |= ((((pixel >> shift) & 0xFF) * ((colour >> shift) & 0xFF) / 255) & 0xFF) << shift;
    return out;
}

std::string Svg(const Kelb::Graphic::ContextDescriptor& view, u32 flags, u32 colour)
{
    const int vw = view.Width(), vh = view.Height();
    // Turns 1 and 3 have bit 0 set and swap width and height; a half turn keeps them.
    const bool quarter = (flags & 1) != 0;
    const int w = quarter ? vh : vw, h = quarter ? vw : vh;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w * kScale) +
                      "\" height=\"" + std::to_string(h * kScale) + "\" viewBox=\"0 0 " + std::to_string(w) + " " +
                      std::to_string(h) + "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w;) {
            const u32 p = Tinted(Turned(view, flags, x, y, w, h), colour);
            // Equal neighbours in a row become one rectangle. They are compared after tinting and
            // with their alpha, so a run has a single fill and opacity.
            int run = 1;
            while (x + run < w && Tinted(Turned(view, flags, x + run, y, w, h), colour) == p) ++run;
            // Fully transparent runs draw nothing, but x still moves past them below.
            if ((p >> 24) != 0) {
                char rect[160];
                const int n = std::snprintf(rect, sizeof rect, "<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"1\" fill=\"#%06X\"",
                                            x, y, run, unsigned(p & 0xFFFFFF));
                // Continues at the terminating zero of the text above, whose length is n. Alpha
                // 0x80 gives 0.50; opaque runs go without the attribute.
                if ((p >> 24) != 0xFF)
                    std::snprintf(rect + n, sizeof rect - size_t(n), " fill-opacity=\"%.2f\"", (p >> 24) / 255.0);
                svg += rect;
                svg += "/>\n";
            }
            x += run;
        }
    return svg + "</svg>\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5 || std::string(argv[1]) != "--app" || std::string(argv[3]) != "--out") {
        std::fprintf(stderr, "usage: unitpictures --app PROGRAM_FOLDER --out DIR\n");
        return 2;
    }
    ToolFramework framework;
    framework.Storage().SetAppFolder(argv[2]);
    if (!Morvane::Asset::XAssetLoader::Instance()->LoadAssets(framework.AppPath("nimbel.assetproject").CStr()) ||
        !framework.CreateAssets()) {
        std::fprintf(stderr, "unitpictures: the asset project of %s does not load\n", argv[2]);
        return 1;
    }
    const fs::path out = argv[4];
    // With an error code the call does not throw on a file system error; a folder that could not
    // be made shows up when the first picture is written.
    std::error_code ec;
    fs::create_directories(out, ec);
    int written = 0;
    for (u32 type = 1; type < kUnitTypeCount; ++type) {
        Unit* unit = CreateUnit(type);
        // Types without a unit leave gaps in the file numbers.
        if (!unit) continue;
        const Kelb::String name(unit->animName.c_str());
        const Kelb::Gamebase::tAnimation animation = XAssetAccessors::Animation(name);
        const Kelb::String section = animation.frames.empty() ? name : animation.frames.front().section;
        const Kelb::Graphic::ContextDescriptor* view = XAssetAccessors::ImageSection(section);
        if (view && view->Width() > 0 && view->Height() > 0) {
            const std::string file = (out / (std::to_string(type) + ".svg")).string();
            if (!Win::Util::WriteFile(Kelb::String(file.c_str()), Kelb::String(Svg(*view, unit->flipFlags, unit->colour).c_str()))) {
                std::fprintf(stderr, "unitpictures: %s could not be written\n", file.c_str());
                // This return leaves the loop early, so it has to free the unit and release the
                // assets itself. Pictures already written stay.
                delete unit;
                framework.ReleaseAssets();
                return 1;
            }
            ++written;
        }
        delete unit;
    }
    framework.ReleaseAssets();
    std::printf("unitpictures: %d pictures in %s\n", written, out.string().c_str());
    // A run that wrote no picture at all counts as failed.
    return written > 0 ? 0 : 1;
}
