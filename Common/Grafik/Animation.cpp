/*
 * Keeps an owned list of images with delays and turns play flags into a current frame, which
 * PutAnimation draws. Loading drops the old frames, reads header fields through Reader, cuts the
 * announced count to what the stream can hold, and lets ReadPixels build each image. Step and
 * drawing share m_position, an index that may lie outside the list, so lookups go through
 * FrameImage, which gives null there. Clear zeroes the flags, so code that refills the list sets
 * them afterwards.
 */
#include "Common/Grafik/Animation.h"

#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/Image.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace Kelb::Graphic {

namespace {

bool KnownDepth(u32 depth)
{
    switch (depth) {
    case 1: case 2: case 4: case 8: case 15: case 16: case 24: case 32: return true;
    default: return false;
    }
}

// Bytes the stream still holds; false when it cannot tell.
// Little-endian fields read whole; a short read clears ok.
struct Reader {
    IIOStream& stream;
    bool ok = true;
    // n is at most 4, the size of b. Bytes not asked for stay 0, so 34 12 read as two bytes gives
    // 0x1234. ok is never set back to true, so a caller can read several fields and test it once.
    u32 Bytes(u32 n)
    {
        u8 b[4] = {};
        if (stream.ReadBlock(b, n) != n) {
            ok = false;
            return 0;
        }
        return u32(b[0]) | u32(b[1]) << 8 | u32(b[2]) << 16 | u32(b[3]) << 24;
    }
    u8 U8() { return static_cast<u8>(Bytes(1)); }
    u16 U16() { return static_cast<u16>(Bytes(2)); }
    u32 U32() { return Bytes(4); }
    f32 F32()
    {
        const u32 bits = Bytes(4);
        f32 v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
};

// Pixel rows of one frame, after its size was read; null when the stream cannot hold them
// (checked before anything is allocated) or ends early.
Image* ReadPixels(IIOStream& stream, u16 width, u16 height, u8 depth, u32 key)
{
    // Worked out in 64 bits: 65535 x 65535 pixels of four bytes need about 17 billion bytes, which
    // would wrap in 32.
    const u64 size = u64(Image::LineSize(depth, width)) * height;
    u64 left = 0;
    if (BytesLeft(stream, left) && size > left)
        return nullptr;
    std::unique_ptr<Image> image(new Image);
    // Create has to succeed before GetData is written to; on either failure the unique_ptr deletes
    // the image.
    if (!image->Create(width, height, depth, 0, key) || ReadBytes(stream, image->GetData(), size) != size)
        return nullptr;
    return image.release();
}

} // namespace

Animation::Animation(u32 playFlags) : m_flags(playFlags) {}

Animation::Animation(const char* fileName)
{
    Load(Kelb::String(fileName ? fileName : ""));
}

Animation::Animation(IIOStream& stream)
{
    Load(stream);
}

Animation::~Animation()
{
    Clear();
}

void Animation::Clear()
{
    // The list owns its images, so one image must not sit in two frames or it would be deleted
    // twice.
    for (tFrame& frame : m_frames)
        delete frame.image;
    m_frames.clear();
    m_position = 0;
    m_flags = 0;
}

void Animation::Reset(u32 playFlags)
{
    // Clear sets the flags to 0, so the new ones go in after it.
    Clear();
    m_flags = playFlags;
}

bool Animation::AddFrame(Image* image, f32 delay)
{
    if (!image)
        return false;
    m_frames.push_back({image, delay});
    return true;
}

bool Animation::InsertFrame(u32 index, Image* image, f32 delay)
{
    // index must name an existing frame, so an empty list refuses every index and gets its first
    // image through AddFrame. m_position is not moved along: at position 2, an insert at 0 makes
    // the former frame 1 current.
    if (!image || index >= m_frames.size())
        return false;
    m_frames.insert(m_frames.begin() + index, {image, delay});
    return true;
}

bool Animation::InsertFrameAfter(u32 index, Image* image, f32 delay)
{
    if (!image || index >= m_frames.size())
        return false;
    m_frames.insert(m_frames.begin() + index + 1, {image, delay});
    return true;
}

bool Animation::DeleteFrame(Image* image)
{
    auto it = std::find_if(m_frames.begin(), m_frames.end(), [&](const tFrame& f) { return f.image == image; });
    if (image && it != m_frames.end()) {
        // Erasing drops only the pointer, so the image is deleted first. An unknown or null image
        // also ends in true.
        delete it->image;
        m_frames.erase(it);
    }
    return true;
}

bool Animation::RemoveFrame(Image* image)
{
    auto it = std::find_if(m_frames.begin(), m_frames.end(), [&](const tFrame& f) { return f.image == image; });
    if (image && it != m_frames.end())
        m_frames.erase(it);
    return true;
}

void Animation::SetImage(u32 index, Image* image)
{
    // Setting the image a frame already has must change nothing, or the delete below would free
    // the image being stored. On the other early exits the caller still owns the image.
    if (index >= m_frames.size() || !image || m_frames[index].image == image)
        return;
    delete m_frames[index].image;
    m_frames[index].image = image;
}

void Animation::SetColorKey(u32 colour)
{
    for (tFrame& frame : m_frames) {
        // The key goes in first so that the run list is rebuilt with it.
        frame.image->SetColorKey(colour);
        frame.image->Compress(true);
    }
}

Image* Animation::FrameImage(u32 index) const
{
    return index < m_frames.size() ? m_frames[index].image : nullptr;
}

f32 Animation::FrameDelay(u32 index) const
{
    return index < m_frames.size() ? m_frames[index].delay : 0.0f;
}

Image* Animation::FirstImage() const
{
    return m_frames.empty() ? nullptr : m_frames.front().image;
}

u16 Animation::Width() const
{
    const Image* first = FirstImage();
    return first ? first->Width() : 0;
}

u16 Animation::Height() const
{
    const Image* first = FirstImage();
    return first ? first->Height() : 0;
}

void Animation::SetPosition(u32 position)
{
    if (position < FrameCount())
        m_position = position;
    else
        Log("Fehler: Animation.SetPosition Position %lu out of Range.", static_cast<unsigned long>(position));
}

void Animation::Step()
{
    const u32 count = FrameCount();
    // The first matching flag wins, in the order of these tests. Without kLoop the position runs
    // past the end: with 3 frames 2 becomes 3, where FrameImage gives null.
    if (m_flags & kForward) {
        ++m_position;
        if (m_position >= count && (m_flags & kLoop))
            m_position = 0;
    } else if (m_flags & kPingPongForward) {
        ++m_position;
        // Turning round costs a step at both ends, whatever kLoop says: 3 frames show 0 1 2 2 1 0
        // 0 1.
        if (m_position >= count) {
            m_flags = (m_flags & ~kPingPongForward) | kPingPongBackward;
            m_position = count ? count - 1 : 0;
        }
    } else if (m_flags & kPingPongBackward) {
        if (m_position == 0)
            m_flags = (m_flags & ~kPingPongBackward) | kPingPongForward;
        else
            --m_position;
    } else if (m_flags & kBackward) {
        if (m_position == 0) {
            // count is tested so that count - 1 cannot wrap on an empty list. Without kLoop the
            // position stays at 0.
            if ((m_flags & kLoop) && count)
                m_position = count - 1;
        } else {
            --m_position;
        }
    }
}

bool Animation::PutAnimation(GFXPage* page, i32 x, i32 y, u16 flags, Image* mask)
{
    Image* image = FrameImage(m_position);
    if (!image) {
        Log("Fehler: Animation.PutAnimation No Image found.");
        return false;
    }
    if (!page)
        return false;
    return image->PutImage(page, x, y, flags, mask);
}

bool Animation::Load(const Kelb::String& fileName)
{
    FileStream file;
    if (!file.Open(fileName, kStreamRead)) {
        Log("Fehler: Animation.Load Could'nt load %s.", fileName.CStr());
        return false;
    }
    // No Close here: ReadFrames closes the stream on every path.
    return ReadFrames(file);
}

bool Animation::Load(IIOStream& stream)
{
    return ReadFrames(stream);
}

// Header, then the frames; only whole frames are kept. The frame count is bounded by the bytes
// the stream still holds; a short or bad file gives false.
bool Animation::ReadFrames(IIOStream& stream)
{
    Reader in{stream};
    const u8 type = in.U8();
    const u8 depth = in.U8();
    u32 count = in.U32();
    Clear();
    // Type 8 carries flags in the header and a delay per frame; other types get the defaults.
    // Comes after Clear, which zeroes the flags.
    m_flags = type == 8 ? in.U32() : kDefaultFlags;
    m_position = 0;
    bool ok = in.ok;
    // An empty animation is saved with depth 0; without frames the depth does not matter.
    if (ok && count != 0 && !KnownDepth(depth)) {
        Log("Fehler: Animation.Load Unsupported depth %u.", unsigned(depth));
        ok = false;
    }
    // Depth 16 stays 5-6-5, as in single-image files.
    const u32 header = type == 8 ? 16 : 8;
    u64 left = 0;
    bool complete = true;
    // A frame needs at least its header, 16 bytes for type 8 and 8 otherwise: with 100 bytes left,
    // type 8 has room for 6. The frames that fit are still read, but the result is false.
    if (ok && BytesLeft(stream, left) && count > left / header) {
        Log("Fehler: Animation.Load %lu frames announced, room for %lu.", static_cast<unsigned long>(count),
            static_cast<unsigned long>(left / header));
        count = static_cast<u32>(left / header);
        complete = false;
    }
    for (u32 i = 0; ok && i < count; ++i) {
        f32 delay = 1.0f;
        if (type == 8) {
            delay = in.F32();
            // Four bytes without use here; Save writes them as 0.
            in.U32();
        }
        const u16 width = in.U16();
        const u16 height = in.U16();
        const u32 key = in.U32();
        if (!in.ok) {
            ok = false;
            break;
        }
        Image* image = ReadPixels(stream, width, height, depth, key);
        if (!image) {
            ok = false;
            break;
        }
        // The list takes the image over; frames read before a failure stay in it.
        m_frames.push_back({image, delay});
    }
    ok = ok && complete;
    if (!ok)
        Log("Fehler: Animation.Load short or damaged data, %lu frames read.", static_cast<unsigned long>(FrameCount()));
    stream.Close();
    return ok;
}

bool Animation::LoadAni(const Kelb::String& fileName, u8 depth)
{
    FileStream file;
    if (!file.Open(fileName, kStreamRead)) {
        Log("Fehler: Animation.LoadAni Could'nt load %s.", fileName.CStr());
        return false;
    }
    const bool ok = LoadAni(file, depth);
    file.Close();
    return ok;
}

bool Animation::LoadAni(IIOStream& stream, u8 depth)
{
    if (!stream.IsGood())
        return false;
    Reader in{stream};
    // This format holds only a 16-bit count and then size and pixels per frame; the depth comes
    // from the caller.
    u32 count = in.U16();
    Clear();
    m_flags = kDefaultFlags;
    bool ok = in.ok;
    u64 left = 0;
    bool complete = true;
    if (ok && BytesLeft(stream, left) && count > left / 4) {
        count = static_cast<u32>(left / 4);
        complete = false;
    }
    // Frames as Image::LoadBTNAt reads them (16 read as 15), sizes checked before allocating.
    if (depth == 16)
        depth = 15;
    if (!KnownDepth(depth))
        ok = false;
    for (u32 i = 0; ok && i < count; ++i) {
        const u16 width = in.U16();
        const u16 height = in.U16();
        Image* image = in.ok ? ReadPixels(stream, width, height, depth, 0) : nullptr;
        if (!image) {
            ok = false;
            break;
        }
        m_frames.push_back({image, 1.0f});
    }
    ok = ok && complete;
    if (!ok)
        Log("Fehler: Animation.LoadAni short or damaged data, %lu frames read.", static_cast<unsigned long>(FrameCount()));
    return ok;
}

bool Animation::Save(const Kelb::String& fileName) const
{
    const u8 depth = m_frames.empty() ? 0 : m_frames.front().image->Depth();
    u32 saved = 0;
    const bool written = SaveFile(fileName, [&](IIOStream& file) {
        CheckedWriter out(file);
        out.U8(8);
        out.U8(depth);
        // Counts the skipped frames too; that works only because a skipped frame makes the result
        // below false.
        out.U32(FrameCount());
        out.U32(m_flags);
        for (const tFrame& frame : m_frames) {
            // A frame of another depth would be read back at the file's depth: it is not written.
            if (frame.image->Depth() != depth)
                continue;
            out.F32(frame.delay);
            out.U32(0);
            if (frame.image->SaveAt(file) && out.Ok())
                ++saved;
        }
        return saved == FrameCount() && out.Ok();
    });
    if (!written) {
        if (saved < FrameCount())
            Log("Fehler: Animation.Save %lu Images saved out of %lu.", static_cast<unsigned long>(saved),
                static_cast<unsigned long>(FrameCount()));
        Log("Fehler: Animation.Save Could'nt save %s.", fileName.CStr());
        Log("Note: Animation.Save The File %s is left as it was.", fileName.CStr());
    }
    return written;
}

} // namespace Kelb::Graphic
