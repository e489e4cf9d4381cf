/*
 * Runs 3000 rounds in which one randomly chosen drawing operation gets random arguments. Each
 * round builds a source, a destination and an alpha mask, fills source and mask with random
 * values, narrows both clips and makes one call. No pixel result is compared, so a failure shows
 * up as a crash, a hang or a sanitizer report.
 */
#include "Common/Grafik/ContextDescriptor.h"
#include "ContextTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace Kelb::Graphic;

// Random rectangles, clips, scales and angles through every operation of every depth: nothing
// may write or read outside a buffer (the sanitizer build checks), nothing may hang.
TEST(ContextRobustness, RandomOperationsStayInsideTheBuffers)
{
    GrafikTest::LogLines quiet;
    // The fixed seed repeats the sequence for one build. Distributions and the order of argument
    // evaluation differ between toolchains, so round numbers from two compilers need not match.
    std::mt19937 rng(20261215);
    auto any = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const u32 formats[] = {IF_PALETTED_1, IF_PALETTED_2, IF_PALETTED_4, IF_PALETTED_8, IF_X1R5G5B5,
                           IF_R5G6B5,     IF_R8G8B8,     IF_X8R8G8B8,   IF_A8R8G8B8};
    for (int round = 0; round < 3000; ++round) {
        // Three rounds in four use the same format on both sides; the fourth picks again and may
        // still hit the same one.
        const u32 sf = formats[any(0, 8)], tf = any(0, 3) ? sf : formats[any(0, 8)];
        ContextDescriptor src = GrafikTest::MakeContext(any(1, 13), any(1, 9), sf);
        ContextDescriptor dst = GrafikTest::MakeContext(any(1, 13), any(1, 9), tf);
        GrafikTest::Fill(src, [&](i32, i32) { return u32(rng()); });
        // The mask takes its size from the source, while the destination has its own.
        ContextDescriptor mask = GrafikTest::MakeContext(src.Width(), src.Height(), IF_A8);
        GrafikTest::Fill(mask, [&](i32, i32) { return u32(rng()); });
        // The corners are drawn independently, so a clip may start outside the context or end
        // before it begins, as with left 12 and right -2.
        src.SetClipRect(any(-2, 12), any(-2, 8), any(-2, 14), any(-2, 10));
        dst.SetClipRect(any(-2, 12), any(-2, 8), any(-2, 14), any(-2, 10));
        // One round in five passes a null target.
        ContextDescriptor* target = any(0, 4) ? &dst : nullptr;
        const i32 sx = any(-20, 20), sy = any(-20, 20), w = any(-3, 30), h = any(-3, 30);
        const i32 dx = any(-20, 20), dy = any(-20, 20);
        // Alpha runs up to 300, past the 255 that fits a byte.
        const u32 colour = u32(rng()), alpha = u32(any(0, 300));
        // Scale goes from -3.0 to 3.0 in tenths, including zero and mirrored values.
        const f32 angle = f32(any(-720, 720)), scale = f32(any(-30, 30)) / 10.0f;
        std::vector<u8> runs(size_t(any(0, 40)));
        for (u8& b : runs)
            b = u8(rng());
        // The operations get the address of this pointer, so they can move it; the vector keeps
        // the storage.
        const u8* list = runs.data();
        // The default branch is value 27. A new case needs a higher upper bound, or it is never
        // drawn.
        switch (any(0, 27)) {
        case 0: src.CopyArea(sx, sy, w, h, dx, dy, target); break;
        case 1: src.CopyLine(sx, sy, w, dx, dy, target); break;
        case 2: src.KeyedCopyArea(sx, sy, w, h, dx, dy, colour, target); break;
        case 3: src.CopyAreaBlendAlpha(sx, sy, w, h, dx, dy, target); break;
        case 4: src.CopyAreaTinted(sx, sy, w, h, dx, dy, colour, target); break;
        case 5: src.CopyAreaAdditiveKeyedTinted(sx, sy, w, h, dx, dy, colour, target, u32(rng())); break;
        case 6: src.BlendArea(sx, sy, w, h, dx, dy, alpha, target); break;
        case 7: src.MaskBlendArea(sx, sy, w, h, dx, dy, alpha, &mask, target); break;
        case 8: src.KeyedBlendArea(sx, sy, w, h, dx, dy, alpha, colour, target); break;
        case 9: src.ScaleArea(w, h, dx, dy, any(-3, 40), any(-3, 40), target); break;
        case 10: src.ScaleAreaKeyed(w, h, dx, dy, any(-3, 40), any(-3, 40), colour, target); break;
        case 11: src.ScaledMaskBlend(w, h, dx, dy, any(-3, 40), any(-3, 40), alpha, &mask, target); break;
        case 12: src.RotateArea(dx, dy, angle, scale, scale, target); break;
        case 13: src.RotateAreaKeyed(dx, dy, angle, scale, 1.0f, colour, target); break;
        case 14: src.RotateAreaBlend(dx, dy, angle, 1.0f, scale, alpha, target); break;
        case 15: src.RotateAreaAdditiveKeyedTinted(dx, dy, angle, scale, scale, colour, u32(rng()), target); break;
        case 16: src.RotateMaskBlendTinted(dx, dy, angle, scale, scale, alpha, u32(rng()), &mask, target); break;
        case 17: src.MirrorArea(sx, sy, w, h, dx, dy, target); break;
        case 18: src.FlipArea(sx, sy, w, h, dx, dy, target); break;
        case 19: src.CopyAreaCompressed(sx, sy, w, h, dx, dy, &list, u32(runs.size()), any(0, 1) ? &mask : nullptr, target); break;
        case 20: src.CopyAreaCompressedTinted(sx, sy, w, h, dx, dy, &list, u32(runs.size()), u32(rng()), any(0, 1) ? &mask : nullptr, target); break;
        // Here the mask is the object called, and the destination is passed even when target is
        // null.
        case 21: mask.FillThroughMask(sx, sy, w, h, dx, dy, colour, &dst); break;
        case 22: src.Box(sx, sy, w, h, colour); break;
        case 23: src.Rectangle(sx, sy, w, h, colour); break;
        case 24: src.LineAA(sx, sy, dx, dy, colour); break;
        case 25: src.FilledEllipse(sx, sy, w, h, colour); break;
        case 26: src.Ellipse(sx, sy, w, h, colour); break;
        default: src.BlendRect(sx, sy, w, h, colour, alpha); break;
        }
    }
    SUCCEED();
}
