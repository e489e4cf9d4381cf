// ZUB: the engine's own image file (types 1, 5, 6, 7) and animation file (type 8).
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/Image.h"
#include "Common/Grafik/ImageFormats.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Kelb::Graphic {

namespace {

// Depth byte of a pixel format; 0 for formats the file cannot hold.
u8 ZubDepth(u32 format)
{
    switch (format) {
    case IF_PALETTED_8: return 8;
    case IF_X1R5G5B5: return 15;
    case IF_R5G6B5: return 16;
    case IF_R8G8B8: return 24;
    case IF_X8R8G8B8: case IF_A8R8G8B8: return 32;
    default: return 0;
    }
}

// Expects 768 bytes, three for each of the 256 entries, in the order SetColor takes them. The
// buffer starts zeroed, so a file that ends early still yields defined entries.
void ReadPalette(IIOStream& file, Palette& palette)
{
    u8 bytes[768] = {};
    ReadBytes(file, bytes, sizeof bytes);
    palette.Create(256);
    for (u32 i = 0; i < 256; ++i)
        palette.SetColor(i, bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
}

} // namespace

CFormatZUB& FormatZUBInstance()
{
    static CFormatZUB format;
    return format;
}

bool CFormatZUB::IsFileOfType(const Kelb::String& fileName)
{
    FileStream file;
    return file.Open(fileName, kStreamRead) && IsStreamOfType(fileName, file);
}

// Judges by the first byte alone and consumes it. LoadSetFrom reads that same byte again, so a
// caller that probes and then loads on one stream must go back to the start in between. Animation
// files (type 8) are refused.
bool CFormatZUB::IsStreamOfType(const Kelb::String&, IIOStream& file)
{
    u8 type = 0;
    return file.ReadBlock(&type, 1) == 1 && (type == 1 || type == 5 || type == 6 || type == 7);
}

bool CFormatZUB::CanSave(const ImageData* image)
{
    return image && ZubDepth(image->ImageFormat()) != 0;
}

tImageSet* CFormatZUB::LoadSet(const Kelb::String& fileName)
{
    if (!NameEndsWith(fileName, "ZUB"))
        return nullptr;
    FileStream file;
    return file.Open(fileName, kStreamRead) ? LoadSetFrom(fileName, file) : nullptr;
}

// The stream must stand on the type byte. The fields are read strictly in file order: 14 header
// bytes, the pixels, an optional block (types 5 and 7), then the palette (types 6 and 7). One
// picture is read whatever the frame count says.
tImageSet* CFormatZUB::LoadSetFrom(const Kelb::String& fileName, IIOStream& file)
{
    if (!NameEndsWith(fileName, "ZUB"))
        return nullptr;
    const u8 type = file.ReadU8();
    if (type != 1 && type != 5 && type != 6 && type != 7)
        return nullptr;
    const u8 depth = file.ReadU8();
    file.ReadU32(); // frame count
    const u16 width = file.ReadU16();
    const u16 height = file.ReadU16();
    file.ReadU32(); // colour key, not applied
    const u32 format = DepthToImageFormat(depth);
    if (format == IF_UNKNOWN) {
        Log("Unsupported BPP for ZUB: %d", depth);
        return nullptr;
    }
    // The pixels follow the header: a size the file cannot hold is refused before allocating.
    u64 left = 0;
    // The line size is widened to 64 bits before the multiplication, so large sizes cannot wrap
    // and slip past the test. A 640 x 480 picture at depth 16 needs 1280 * 480 = 614400 bytes.
    const u64 needed = u64(ImageFormatLineSize(format, width)) * height;
    if (!BytesLeft(file, left) || needed > left) {
        Log("CFormatZUB::Load %s: %u x %u at depth %u needs more than the file holds.", fileName.CStr(),
            unsigned(width), unsigned(height), unsigned(depth));
        return nullptr;
    }
    std::unique_ptr<ImageData> image(new ImageData);
    if (!image->CreateUnfilled(width, height, format, 0))
        return nullptr;
    // The buffer was created unfilled, so whatever a short read leaves over is zeroed here instead
    // of showing stray memory.
    const u64 got = ReadBytes(file, image->Data(), image->DataSize());
    if (got < image->DataSize())
        std::memset(image->Data() + got, 0, size_t(image->DataSize() - got));
    // Types 5 and 7 carry a block between pixels and palette: a 32-bit length, then that many
    // bytes. The argument is evaluated first, so the skip starts behind the length.
    if (type == 5 || type == 7)
        SkipBytes(file, file.ReadU32());
    // Types 1 and 5 store no palette and get a newly created one of 256 entries. In types 6 and 7
    // one byte precedes the stored palette.
    if (type == 1 || type == 5) {
        image->GetPalette().Create(256);
    } else {
        SkipBytes(file, 1);
        ReadPalette(file, image->GetPalette());
    }
    tImageSet* set = new tImageSet;
    // release() ends the unique_ptr's ownership, so the picture outlives this function inside the
    // set.
    AddFrame(set, image.release(), nullptr);
    return set;
}

// Writes the layout LoadSetFrom reads: type 6 with a palette, type 1 without. The second image is
// ignored.
bool CFormatZUB::Save(const Kelb::String& fileName, const ImageData* image, const ImageData*)
{
    // Everything is checked before the file is opened: a refused save leaves an existing file alone.
    if (!CanSave(image) || !image->Data() || image->Width() > 0xFFFF || image->Height() > 0xFFFF)
        return false;
    return SaveFile(fileName, [&](IIOStream& file) {
        const bool palette = image->HasPalette();
        CheckedWriter out(file);
        out.U8(palette ? 6 : 1);
        out.U8(ZubDepth(image->ImageFormat()));
        out.U32(1);
        out.U16(u16(image->Width()));
        out.U16(u16(image->Height()));
        out.U32(0);
        const u32 line = u32(image->LineSize());
        for (i32 y = 0; y < image->Height(); ++y)
            out.Block(image->RowAddress(y), line);
        if (palette) {
            // Stands for the single byte that the loader skips before the palette. The entries
            // follow as red, green, blue: 0x102030 is written as 10 20 30.
            out.U8(0);
            for (u32 i = 0; i < 256; ++i) {
                const u32 rgb = image->GetPalette().Colour(i);
                out.U8(u8(rgb >> 16));
                out.U8(u8(rgb >> 8));
                out.U8(u8(rgb));
            }
        }
        return out.Ok();
    });
}

// Exactly one frame gives a still picture through Save; any other count gives type 8, which
// LoadSetFrom does not accept. The count is taken before frames without a picture are dropped, so
// an animation may end up holding one frame or none.
bool CFormatZUB::SaveSet(const Kelb::String& fileName, const tImageSet* set)
{
    if (fileName.Length() == 0 || !set)
        return false;
    if (set->frames.size() == 1) {
        const ImageData* image = set->FirstImage();
        return image ? Save(fileName, image, nullptr) : false;
    }
    // Several frames: an animation file (type 8) with play flags 3. Frames without a picture
    // are left out; all pictures must share one depth, which the file holds once.
    struct Frame {
        std::unique_ptr<Image> image;
        f32 delay;
    };
    std::vector<Frame> frames;
    for (const tImageFrame* frame : set->frames) {
        if (!frame || frame->layers.empty() || !frame->layers.front() || !frame->layers.front()->image)
            continue;
        // Only the front layer is used. Depth 0 means the Image constructor refused the format or
        // size, and the whole save is then given up before a file is opened.
        std::unique_ptr<Image> image(new Image(frame->layers.front()->image));
        if (image->Depth() == 0)
            return false;
        if (!frames.empty() && frames.front().image->Depth() != image->Depth()) {
            Log("CFormatZUB::SaveSet frames of depth %u and %u cannot share one file.",
                unsigned(frames.front().image->Depth()), unsigned(image->Depth()));
            return false;
        }
        // The delay is scaled by 0.001 for the file, so 250 is stored as 0.25.
        frames.push_back({std::move(image), f32(frame->delay) * 0.001f});
    }
    return SaveFile(fileName, [&](IIOStream& file) {
        CheckedWriter out(file);
        out.U8(8);
        out.U8(frames.empty() ? 0 : frames.front().image->Depth());
        out.U32(u32(frames.size()));
        out.U32(3);
        bool ok = true;
        for (const Frame& frame : frames) {
            out.F32(frame.delay);
            out.U32(0);
            // SaveAt stands before ok, so each frame is still written after an earlier one has
            // failed. It writes to the same stream as out, directly behind the frame's delay and
            // zero word.
            ok = frame.image->SaveAt(file) && ok;
        }
        return ok && out.Ok();
    });
}

} // namespace Kelb::Graphic
