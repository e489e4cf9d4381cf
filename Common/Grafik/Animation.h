// Frame list of images with delays, a current position and play flags; reads and writes the
// multi-frame ZUB file.
#pragma once
#include "foundation/String.h"

#include <vector>

class IIOStream;

namespace Kelb::Graphic {

class GFXPage;
class Image;

class Animation {
public:
    // Play flags.
    static constexpr u32 kForward = 1;
    static constexpr u32 kLoop = 2;
    static constexpr u32 kPingPongForward = 4;
    static constexpr u32 kPingPongBackward = 8;
    static constexpr u32 kBackward = 16;
    static constexpr u32 kDefaultFlags = kForward | kLoop;

    struct tFrame {
        Image* image;
        f32 delay;
    };

    explicit Animation(u32 playFlags = kDefaultFlags);
    explicit Animation(const char* fileName);
    explicit Animation(IIOStream& stream);
    Animation(const Animation&) = delete;
    Animation& operator=(const Animation&) = delete;
    ~Animation();

    // Deletes every frame's image; position 0, play flags 0.
    void Clear();
    void Reset(u32 playFlags);
    // The animation takes the image; false for a null image.
    bool AddFrame(Image* image, f32 delay);
    // Before frame index; false (the caller keeps the image) when nothing was inserted.
    bool InsertFrame(u32 index, Image* image, f32 delay);
    // After frame index; false (the caller keeps the image) when nothing was inserted.
    bool InsertFrameAfter(u32 index, Image* image, f32 delay);
    // Removes the first frame holding the image and deletes it; true.
    bool DeleteFrame(Image* image);
    // Removes the first frame holding the image; the caller owns it again; true.
    bool RemoveFrame(Image* image);
    // Replaces (and deletes) the image of a frame, keeping its delay.
    void SetImage(u32 index, Image* image);
    // Sets every frame's colour key (a packed colour) and rebuilds its run list.
    void SetColorKey(u32 colour);

    u32 FrameCount() const { return static_cast<u32>(m_frames.size()); }
    Image* FrameImage(u32 index) const;
    f32 FrameDelay(u32 index) const;
    Image* FirstImage() const;
    u16 Width() const;
    u16 Height() const;
    u32 Position() const { return m_position; }
    u32 Flags() const { return m_flags; }
    void SetFlags(u32 flags) { m_flags = flags; }
    void SetPosition(u32 position);

    // Advances the position by the play flags.
    void Step();
    // Draws the current frame onto the page.
    bool PutAnimation(GFXPage* page, i32 x, i32 y, u16 flags, Image* mask);

    bool Load(const Kelb::String& fileName);
    bool Load(IIOStream& stream);
    bool LoadAni(const Kelb::String& fileName, u8 depth);
    bool LoadAni(IIOStream& stream, u8 depth);
    bool Save(const Kelb::String& fileName) const;

private:
    bool ReadFrames(IIOStream& stream);

    u32 m_position = 0;
    std::vector<tFrame> m_frames;
    u32 m_flags = kDefaultFlags;
};

} // namespace Kelb::Graphic

using Kelb::Graphic::Animation;
