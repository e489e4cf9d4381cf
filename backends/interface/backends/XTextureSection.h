// A rectangle of a texture, with quarter turns and mirroring, as drawn by the renderer.
#pragma once
#include "backends/XTexture.h"

#include <utility>

// One texture coordinate pair.
struct XTexCoord {
    f32 u = 0.0f;
    f32 v = 0.0f;
};

struct XTextureSection {
    enum : u32 {
        kTurnMask = 0x3,   // quarter turns
        kMirrorX = 0x4,    // left and right exchanged
        kMirrorY = 0x8,    // top and bottom exchanged
    };

    XTexture* Texture = nullptr;
    i32 Width = 0;
    i32 Height = 0;
    i32 X = 0;
    i32 Y = 0;
    u32 Flags = 0;

    // Drawn size: width and height exchange with one or three quarter turns.
    i32 EffectiveWidth() const { return (Flags & 1) ? Height : Width; }
    i32 EffectiveHeight() const { return (Flags & 1) ? Width : Height; }

    // Texture coordinates of the drawn quad's corners in the order top-left, top-right,
    // bottom-left, bottom-right, normalised by the texture's size. Eight zeros without texture.
    static void TextureCoordinates(const XTextureSection& section, XTexCoord out[4])
    {
        for (int i = 0; i < 4; ++i) out[i] = {};
        const XTexture* t = section.Texture;
        if (!t || t->Width() <= 0 || t->Height() <= 0) return;
        f32 L = f32(section.X) / f32(t->Width());
        f32 R = f32(section.X + section.Width) / f32(t->Width());
        f32 T = f32(section.Y) / f32(t->Height());
        f32 B = f32(section.Y + section.Height) / f32(t->Height());
        // Mirroring works in texture space, before the turns.
        if (section.Flags & kMirrorX) std::swap(L, R);
        if (section.Flags & kMirrorY) std::swap(T, B);
        const XTexCoord tl{L, T}, tr{R, T}, bl{L, B}, br{R, B};
        XTexCoord c[4];
        switch (section.Flags & kTurnMask) {
        case 0: c[0] = tl; c[1] = tr; c[2] = bl; c[3] = br; break;
        case 1: c[0] = tr; c[1] = br; c[2] = tl; c[3] = bl; break;
        case 2: c[0] = br; c[1] = bl; c[2] = tr; c[3] = tl; break;
        default: c[0] = bl; c[1] = tl; c[2] = br; c[3] = tr; break;
        }
        for (int i = 0; i < 4; ++i) out[i] = c[i];
    }
};
