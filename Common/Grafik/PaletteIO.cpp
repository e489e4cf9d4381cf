// Palette files: a 6-byte header (4, 8, u32 768) and 256 entries, or the raw 768 bytes.
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/Palette.h"

namespace Kelb::Graphic {

// Reads 768 bytes from the current position and replaces the whole table with 256 entries,
// whatever its size was. Bytes that the read does not fill stay 0.
bool Palette::ReadEntries(IIOStream& stream)
{
    u8 bytes[768] = {};
    ReadBytes(stream, bytes, sizeof bytes);
    Create(256);
    for (u32 i = 0; i < 256; ++i)
        SetColor(i, bytes[3 * i], bytes[3 * i + 1], bytes[3 * i + 2]);
    return true;
}

bool Palette::Load(const char* fileName)
{
    FileStream file;
    if (!fileName || !file.Open(Kelb::String(fileName), kStreamRead)) {
        Log("Fehler: Palette.Load Could'nt load %s.", fileName ? fileName : "");
        return false;
    }
    const bool ok = Load(file);
    file.Close();
    return ok;
}

bool Palette::Load(IIOStream& stream)
{
    if (!stream.IsGood())
        return false;
    // The first header byte is read only to move past it; Save writes 4 there. The depth and the
    // length decide whether the file is accepted, and a refusal leaves the current entries
    // untouched.
    stream.ReadU8();
    const u8 bits = stream.ReadU8();
    const u32 length = stream.ReadU32();
    if (bits != 8 || length != 768) {
        Log("Fehler: Palette.Load Wrong Paletteformat.");
        return false;
    }
    return LoadAt(stream);
}

bool Palette::LoadAt(IIOStream& stream)
{
    if (!stream.IsGood()) {
        Log("Fehler: Palette.LoadAt Could'nt load Palette.");
        return false;
    }
    return ReadEntries(stream);
}

// Expects the raw entries from the first byte on, without the header that Load reads.
bool Palette::LoadPAL(const char* fileName)
{
    FileStream file;
    if (!fileName || !file.Open(Kelb::String(fileName), kStreamRead)) {
        Log("Fehler: Palette.LoadPAL Could'nt load %s.", fileName ? fileName : "");
        return false;
    }
    const bool ok = LoadPALAt(file);
    file.Close();
    return ok;
}

bool Palette::LoadPALAt(IIOStream& stream)
{
    if (!stream.IsGood()) {
        Log("Fehler: Palette.LoadPALAt Could'nt load Palette.");
        return false;
    }
    return ReadEntries(stream);
}

bool Palette::Save(const char* fileName) const
{
    if (!fileName) {
        Log("Fehler: Palette.Save Could'nt save %s.", "");
        return false;
    }
    // The header gives a length of 768, which fits a body of 256 entries, the size Load accepts.
    const bool saved = SaveFile(Kelb::String(fileName), [&](IIOStream& file) {
        CheckedWriter out(file);
        out.U8(4);
        out.U8(8);
        out.U32(768);
        // The entries go out through SaveAt and the header through the checked writer, so both
        // results must be good for the save to count.
        return SaveAt(file) && out.Ok();
    });
    if (!saved)
        Log("Fehler: Palette.Save Could'nt save %s.", fileName);
    return saved;
}

// Writes only the entries, three bytes each and no header, the layout that LoadAt and LoadPALAt
// read.
bool Palette::SaveAt(IIOStream& stream) const
{
    if (!stream.IsGood()) {
        Log("Fehler: Palette.SaveAt Could'nt save Palette.");
        return false;
    }
    return WriteBytes(stream, m_rgb, u64(m_count) * 3);
}

} // namespace Kelb::Graphic
