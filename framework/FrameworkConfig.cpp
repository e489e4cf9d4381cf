// The engine configuration "morvane.cfg": one chunk with the key map, the volumes,
// the back-end library names, the display mode, the output rectangle and the windowed mode.
#include "foundation/DebugLog.h"
#include "foundation/FileChunk.h"
#include "foundation/MemoryStream.h"
#include "framework/Framework.h"

namespace Kelb::Gamebase {

namespace {

// Pixel sizes beyond this are taken for damage.
constexpr i64 kMaxPixels = 16384;
// Highest pixel format number.
constexpr u32 kLastImageFormat = 13;
// Longest library name taken from the configuration, in units of String::Length; 255 passes and
// 256 is dropped.
constexpr u32 kMaxLibraryName = 255;

// Takes i64 so that both signed and unsigned fields arrive unchanged: a u32 of 4294967295 stays
// large and fails the upper limit, an i32 of -1 stays negative and fails the lower one. 16384
// itself is accepted.
bool SensibleSize(i64 width, i64 height)
{
    return width > 0 && height > 0 && width <= kMaxPixels && height <= kMaxPixels;
}

// A value out of range is replaced, not clamped: 101 gives the fallback, not 100.
i32 VolumeOr(i32 value, i32 fallback)
{
    return value >= 0 && value <= 100 ? value : fallback;
}

// The string is consumed from the stream even when its content is refused, so the next field is
// still read from the right place. An empty result makes InitDevices use its default library.
Kelb::String LibraryName(IIOStream& stream)
{
    Kelb::String name = stream.ReadString();
    if (name.Length() == 0) {
        return name;
    }
    if (name.Length() > kMaxLibraryName || !Framework::IsLibraryFileName(name)) {
        DebugLog("Framework::LoadConfig ignored library name %s", name.CStr());
        return Kelb::String();
    }
    return name;
}

} // namespace

// Fields are read in exactly the order SaveConfig writes them; the two must change together. The
// key map and volumes are reset first, so a false return leaves them at their defaults, while the
// other settings keep their earlier values.
bool Framework::LoadConfig(IIOStream& stream)
{
    keyMap.clear();
    musicVolume = kDefaultMusicVolume;
    fxVolume = kDefaultFxVolume;

    Kelb::IO::FileChunk chunk;
    if (!chunk.Read(stream, kMaxConfigSize) || chunk.Type() != kConfigChunkId) {
        return false;
    }
    MemoryStream payload = chunk.ToMemoryStream();

    u32 count = payload.ReadU32();
    if (!payload.IsEOF()) {
        // A count larger than the payload can hold: where the fields after the pairs
        // begin is unknown, so the file counts as damaged.
        u64 left = 0;
        payload.BytesLeft(left);
        // Each pair takes two u32, so 8 bytes. With 40 bytes left, 5 pairs pass and 6 are refused.
        // Dividing the remainder avoids the wrap that count * 8 could suffer in 32 bits.
        if (count > left / 8) {
            DebugLog("Framework::LoadConfig key map of %u pairs in %u bytes: damaged, defaults used", count,
                     static_cast<u32>(left));
            return false;
        }
        for (u32 i = 0; i < count; ++i) {
            u32 action = payload.ReadU32();
            u32 key = payload.ReadU32();
            // If an action occurs twice, the later key replaces the earlier one.
            keyMap[action] = key;
        }
    }
    fxVolume = VolumeOr(payload.ReadI32(), kDefaultFxVolume);
    musicVolume = VolumeOr(payload.ReadI32(), kDefaultMusicVolume);
    inputLibraryName = LibraryName(payload);
    soundLibraryName = LibraryName(payload);
    musicLibraryName = LibraryName(payload);
    rendererLibraryName = LibraryName(payload);

    displayMode.Width = payload.ReadU32();
    displayMode.Height = payload.ReadU32();
    displayMode.Format = payload.ReadU32();
    // The three fields stand or fall together: one bad value clears the size and the format, and
    // zeros mark the mode as not chosen.
    if (!SensibleSize(displayMode.Width, displayMode.Height) || displayMode.Format < 1 ||
        displayMode.Format > kLastImageFormat) {
        // Nonsense: the default display mode is chosen at device start.
        displayMode.Width = 0;
        displayMode.Height = 0;
        displayMode.Format = 0;
    }
    displayMode.FullScreen = payload.ReadU32() == 1 ? 1 : 0;
    configFlag = payload.ReadU32() == 1 ? 1 : 0;

    // The file holds position and size, whereas windowRect holds edges: left 100 and width 640
    // give right 740. With the limits below, a sum is at most 32768, so the casts back to i32 lose
    // nothing.
    const i64 left = payload.ReadI32();
    const i64 top = payload.ReadI32();
    const i64 width = payload.ReadI32();
    const i64 height = payload.ReadI32();
    if (SensibleSize(width, height) && left >= -kMaxPixels && left <= kMaxPixels && top >= -kMaxPixels &&
        top <= kMaxPixels) {
        windowRect = tRect(static_cast<i32>(left), static_cast<i32>(top), static_cast<i32>(left + width),
                           static_cast<i32>(top + height));
    } else {
        // If the display mode was cleared above, this rectangle is empty as well.
        windowRect = tRect(0, 0, static_cast<i32>(displayMode.Width), static_cast<i32>(displayMode.Height));
    }

    const i64 windowedWidth = payload.ReadI32();
    const i64 windowedHeight = payload.ReadI32();
    if (SensibleSize(windowedWidth, windowedHeight)) {
        windowedMode.Width = static_cast<u32>(windowedWidth);
        windowedMode.Height = static_cast<u32>(windowedHeight);
    } else {
        // Copies the whole mode, format included, so the full-screen flag has to be cleared
        // afterwards.
        windowedMode = displayMode;
        windowedMode.FullScreen = 0;
    }

    SetInt("FX.Volume", fxVolume);
    SetInt("Music.Volume", musicVolume);
    return true;
}

// Peeks at the chunk header, a 16-bit id and a 32-bit size, and then rewinds so that the stream
// can be read again. It seeks to the very start, so the header must lie there. A stream already at
// its end after the two reads gives false.
bool Framework::IsOtherConfigForm(IIOStream& stream)
{
    const u16 id = stream.ReadU16();
    const u32 size = stream.ReadU32();
    const bool other = !stream.IsEOF() && (id != kConfigChunkId || size > kMaxConfigSize);
    stream.Seek(0, kSeekBegin);
    return other;
}

bool Framework::SaveConfig(IIOStream& stream)
{
    Kelb::IO::FileChunk chunk(kConfigChunkId);
    // The count goes ahead of the pairs because the reader needs it to find where the volumes
    // begin.
    chunk.WriteU32(static_cast<u32>(keyMap.size()));
    for (const auto& [action, key] : keyMap) {
        chunk.WriteU32(action);
        chunk.WriteU32(key);
    }
    // Stored as the reader takes them: a volume out of 0-100 would come back as the default.
    chunk.WriteI32(ClampVolume(fxVolume));
    chunk.WriteI32(ClampVolume(musicVolume));
    chunk.WriteString(inputLibraryName);
    chunk.WriteString(soundLibraryName);
    chunk.WriteString(musicLibraryName);
    chunk.WriteString(rendererLibraryName);
    chunk.WriteU32(displayMode.Width);
    chunk.WriteU32(displayMode.Height);
    chunk.WriteU32(displayMode.Format);
    chunk.WriteU32(displayMode.FullScreen ? 1 : 0);
    chunk.WriteU32(configFlag ? 1 : 0);
    // Empty sizes are never stored: the display mode stands in for them.
    const bool rectEmpty = windowRect.right <= windowRect.left || windowRect.bottom <= windowRect.top;
    chunk.WriteI32(rectEmpty ? 0 : windowRect.left);
    chunk.WriteI32(rectEmpty ? 0 : windowRect.top);
    // Turns the edges back into a size, the reverse of the sum in LoadConfig: right 740 and left
    // 100 store 640.
    chunk.WriteI32(rectEmpty ? static_cast<i32>(displayMode.Width) : windowRect.right - windowRect.left);
    chunk.WriteI32(rectEmpty ? static_cast<i32>(displayMode.Height) : windowRect.bottom - windowRect.top);
    const bool windowedEmpty = windowedMode.Width == 0 || windowedMode.Height == 0;
    chunk.WriteI32(static_cast<i32>(windowedEmpty ? displayMode.Width : windowedMode.Width));
    chunk.WriteI32(static_cast<i32>(windowedEmpty ? displayMode.Height : windowedMode.Height));
    // LoadConfig reads with the same limit, so a larger chunk could not be loaded again. The test
    // comes before the write, so nothing of it reaches the stream.
    if (chunk.Size() > kMaxConfigSize) {
        DebugLog("Framework::SaveConfig %u bytes are more than the configuration may hold", chunk.Size());
        return false;
    }
    return chunk.Write(stream);
}

} // namespace Kelb::Gamebase
