// The tile atlas builder: tile sections 1 to 91 packed with a one-pixel border into
// 256 x 256 textures of the renderer.
#pragma once
#include <functional>

#include "backends/XRenderer.h"

// sectionOf gives the section of tile i (1 to 91); a section without texture or size is
// left out (its entry keeps what it holds). Placed tiles get their entries of tileSections
// (92 records) set to the atlas. False when a tile fits no empty page: then no texture is
// made and the table is left as it was. tileOpaque (92 entries, may be null) gets true for
// each placed tile whose pixels all have alpha 255, false for tiles 1 to 91 otherwise (entry 0
// is left as it is).
bool BuildTileAtlas(XRenderer& renderer, const std::function<XTextureSection(i32)>& sectionOf,
                    XTextureSection* tileSections, bool* tileOpaque = nullptr);
