// The tile atlas: the 91 tile sections copied into as few 256 x 256 textures as possible,
// each with a one-pixel border repeating its edge, so that filtered drawing never blends
// in a neighbour.
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/ImageFormat.h"
#include "foundation/DebugLog.h"
#include "foundation/Formatter.h"
#include "math/RectPack.h"
#include "screens/NimbelApp.h"
#include "screens/TileAtlas.h"

namespace {

using Kelb::Graphic::ContextDescriptor;

// The space of one atlas texture; the root node starts out covering it whole, and each insert
// takes a rectangle from it.
struct AtlasPage {
    RectPackNode root {0, 0, NimbelApp::kAtlasSize, NimbelApp::kAtlasSize};
};

// The tile with its border, in the read-back image's format; null when the section does
// not lie inside its image.
std::unique_ptr<ContextDescriptor> BorderedTile(ContextDescriptor& source, const XTextureSection& s)
{
    const i32 w = s.Width, h = s.Height;
    // Checked before any copying, so the areas read below lie within the image. An empty section
    // is refused as well.
    if (w <= 0 || h <= 0 || s.X < 0 || s.Y < 0 || s.X + w > source.Width() || s.Y + h > source.Height()) {
        return nullptr;
    }
    auto tile = std::make_unique<ContextDescriptor>();
    // One pixel more on each side: a tile of 32 x 32 becomes 34 x 34, with the tile itself at (1,
    // 1).
    if (!tile->CreateData(w + 2, h + 2, source.ImageFormat(), 0)) {
        return nullptr;
    }
    // The four strips repeat the outermost rows and columns in the border: the top row goes to row
    // 0, the bottom row to h + 1, the left column to column 0 and the right one to w + 1.
    source.CopyArea(s.X, s.Y, w, 1, 1, 0, tile.get());
    source.CopyArea(s.X, s.Y + h - 1, w, 1, 1, h + 1, tile.get());
    source.CopyArea(s.X, s.Y, 1, h, 0, 1, tile.get());
    source.CopyArea(s.X + w - 1, s.Y, 1, h, w + 1, 1, tile.get());
    source.CopyArea(s.X, s.Y, w, h, 1, 1, tile.get());
    // The strips leave the four corners of the border open, so each gets the tile's nearest corner
    // pixel.
    tile->PutDirectPixel(0, 0, source.GetDirectPixel(s.X, s.Y));
    tile->PutDirectPixel(w + 1, 0, source.GetDirectPixel(s.X + w - 1, s.Y));
    tile->PutDirectPixel(0, h + 1, source.GetDirectPixel(s.X, s.Y + h - 1));
    tile->PutDirectPixel(w + 1, h + 1, source.GetDirectPixel(s.X + w - 1, s.Y + h - 1));
    return tile;
}

} // namespace

// The leading :: below picks the free function; without it the name would mean this member.
// Without a renderer the tile records stay as they are.
void NimbelApp::BuildTileAtlas()
{
    if (XRenderer* r = Renderer()) {
        ::BuildTileAtlas(*r, [](i32 i) { return XFrameApp::Section((Kelb::Formatter("Tile.%1%") % i).Result()); },
                       tileSections, tileOpaque);
    }
}

// Works in two passes: first the tiles are bordered and given places on pages, then each page is
// drawn, made into a texture and entered in the tile records. A tile that cannot be read is
// skipped and its record left alone; false means a tile too large for an empty page or a page
// image that could not be created.
bool BuildTileAtlas(XRenderer& renderer, const std::function<XTextureSection(i32)>& sectionOf,
                    XTextureSection* tileSections, bool* tileOpaque)
{
    XRenderer* r = &renderer;
    const i32 kTileCount = NimbelApp::kTileCount;
    const i32 kAtlasSize = NimbelApp::kAtlasSize;
    std::vector<std::unique_ptr<AtlasPage>> pages;
    pages.push_back(std::make_unique<AtlasPage>());
    // Each source texture is read back once, however many tiles share it. A failed read is kept as
    // null, so it is neither tried nor logged again for the next tile.
    std::map<XTexture*, std::unique_ptr<ContextDescriptor>> readBack;
    std::map<i32, std::unique_ptr<ContextDescriptor>> bordered;
    // The payload of a placed tile: its number (never null for 1 to 91).
    i32 numbers[kTileCount] = {};
    // Starts at 1 because tile numbers do; entry 0 is not written. Skipped tiles thus count as not
    // opaque.
    if (tileOpaque) std::fill(tileOpaque + 1, tileOpaque + kTileCount, false);

    for (i32 i = 1; i < kTileCount; ++i) {
        numbers[i] = i;
        const XTextureSection section = sectionOf(i);
        // A missing section keeps its empty record; the atlas goes on without it.
        if (!section.Texture || section.Width <= 0 || section.Height <= 0) {
            continue;
        }
        auto found = readBack.find(section.Texture);
        if (found == readBack.end()) {
            auto image = std::make_unique<ContextDescriptor>();
            if (!r->CopyTextureToImage(section.Texture, image.get(), 0)) {
                DebugLog("NimbelApp::BuildTileAtlas texture of Tile.%d not read back", i);
                image.reset();
            }
            found = readBack.emplace(section.Texture, std::move(image)).first;
        }
        if (!found->second) {
            continue;
        }
        std::unique_ptr<ContextDescriptor> tile = BorderedTile(*found->second, section);
        if (!tile) {
            DebugLog("NimbelApp::BuildTileAtlas Tile.%d lies outside its image", i);
            continue;
        }
        const RectPackNode::Size size {section.Width + 2, section.Height + 2};
        // Just the newest page is tried; gaps left on earlier pages are not filled by later tiles.
        // The address handed over stays valid because numbers lives until the function returns.
        if (!pages.back()->root.Insert(&numbers[i], size)) {
            pages.push_back(std::make_unique<AtlasPage>());
            // A tile refused by an empty page would fit on no other. The build stops here, before
            // the second pass, so no tile record has been changed yet.
            if (!pages.back()->root.Insert(&numbers[i], size)) {
                pages.pop_back();
                DebugLog("Could not insert tile %d", i);
                return false;
            }
        }
        // The image is kept until the second pass, which finds it again by the number behind the
        // payload.
        bordered[i] = std::move(tile);
    }

    for (const auto& page : pages) {
        std::vector<RectPackNode::Entry> placed;
        page->root.Collect(placed);
        // Happens when not one tile could be used: the first page exists from the start, but needs
        // no texture then.
        if (placed.empty()) {
            continue;
        }
        ContextDescriptor image;
        if (!image.CreateData(kAtlasSize, kAtlasSize, Kelb::Graphic::IF_A8R8G8B8, 0)) {
            return false;
        }
        for (const RectPackNode::Entry& entry : placed) {
            ContextDescriptor* tile = bordered[*static_cast<i32*>(entry.payload)].get();
            tile->CopyArea(0, 0, tile->Width(), tile->Height(), entry.left, entry.top, &image);
        }
        XTexture* texture = r->CreateTextureFromImage(&image, 0, 0);
        if (!texture) {
            DebugLog("NimbelApp::BuildTileAtlas no texture for an atlas page");
            // The tiles of this page keep the records they had, while the other pages are still
            // built.
            continue;
        }
        for (const RectPackNode::Entry& entry : placed) {
            const i32 i = *static_cast<i32*>(entry.payload);
            // Asked for again, because the entry knows just the place on the page; size and flags
            // come from the original section.
            const XTextureSection section = sectionOf(i);
            XTextureSection& out = tileSections[i];
            out.Texture = texture;
            out.Width = section.Width;
            out.Height = section.Height;
            // Points past the border to the tile itself: an entry at left 34 gives X = 35, while
            // Width stays without the border. Filtering at the edge then reaches the repeated
            // pixels.
            out.X = entry.left + 1;
            out.Y = entry.top + 1;
            out.Flags = section.Flags;
            // Opaque: every pixel of the tile with its border, as the texture holds it.
            if (tileOpaque) {
                bool all = true;
                for (i32 y = 0; y < section.Height + 2 && all; ++y) {
                    for (i32 x = 0; x < section.Width + 2 && all; ++x) {
                        // The alpha is the top byte of an A8R8G8B8 pixel, so 0xFF102030 passes and
                        // 0x80102030 does not. Both loops stop at the first pixel that fails.
                        all = (image.GetDirectPixel(entry.left + x, entry.top + y) >> 24) == 255;
                    }
                }
                tileOpaque[i] = all;
            }
        }
    }
    return true;
}
