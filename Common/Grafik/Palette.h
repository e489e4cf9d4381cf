// Colour table of the paletted pixel formats.
#pragma once
#include "foundation/String.h"

class IIOStream;

namespace Kelb::Graphic {

class Palette {
public:
    Palette();             // 256 zeroed entries
    explicit Palette(u32 count); // count zeroed entries; 0 gives no storage
    Palette(const Palette& other);
    Palette& operator=(const Palette& other);
    ~Palette();

    bool Clear();
    bool Create(u32 count);

    u8* Data() { return m_rgb; }
    const u8* Data() const { return m_rgb; }
    u32 Entries() const { return m_count; }

    u8 Red(u32 index) const;
    u8 Green(u32 index) const;
    u8 Blue(u32 index) const;
    // 0x00RRGGBB of an entry; 0 without a log line for an index out of range.
    u32 Colour(u32 index) const;
    bool SetColor(u32 index, u8 red, u8 green, u8 blue);

    // Index of the entry closest to a 0x00RRGGBB colour (first exact match, else smallest distance).
    u32 NearestIndex(u32 colour) const;

    bool operator==(const Palette& other) const;
    bool operator!=(const Palette& other) const { return !(*this == other); }

    bool Load(const char* fileName);
    bool Load(IIOStream& stream);
    bool LoadAt(IIOStream& stream);
    bool LoadPAL(const char* fileName);
    bool LoadPALAt(IIOStream& stream);
    bool Save(const char* fileName) const;
    bool SaveAt(IIOStream& stream) const;

private:
    bool ReadEntries(IIOStream& stream);

    u8* m_rgb = nullptr;
    u32 m_count = 0;
};

// The process-wide grey ramp, rebuilt with `levels` entries on every call.
Palette& GreyPalette(u32 levels);

} // namespace Kelb::Graphic

using Kelb::Graphic::GreyPalette;
using Kelb::Graphic::Palette;
