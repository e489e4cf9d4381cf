/*
 * Builds a bitmap font of up to 256 single-byte letters, measures text with it and draws it as
 * textured quads. Letters come either from a file of separate letter images, which Load packs onto
 * texture pages, or from one picture with a grid of cells, which LoadFontSquare cuts up. Both
 * paths end in SetLetter, which fills the letter map; measuring and drawing read it through
 * FindLetter and a lookup table rebuilt on demand. The file name, flags and colour key of a load
 * are kept so that Reload can repeat it.
 */
#include "math/render/BasicFont.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "math/RectPack.h"

using namespace Kelb::Graphic;

namespace {

constexpr i32 kPageSize = 256;
// With a border of one pixel on each side, a letter of 254 takes 256, exactly one page. An empty
// page therefore has room for every letter that passes this limit.
constexpr u32 kMaxLetterSide = 254;
// The ten Windows-1252 letters whose tallest gives the line height.
const char kSampleText[] = "AOU!\xC4\xD6\xDC\xDFyg";

// The XOR leaves bits set where the colours differ and the mask drops the alpha byte, so
// 0xFF102030 and 0x00102030 count as the same.
bool SameRgb(u32 a, u32 b) { return ((a ^ b) & 0xFFFFFF) == 0; }

// Versions of the letters of every font: never the same twice in a process.
u64 NextVersion()
{
    // One counter serves all fonts, and the atomic increment gives two threads different numbers.
    static std::atomic<u64> last{0};
    return ++last;
}

} // namespace

XBasicFont::XBasicFont(XRenderer* renderer, Kelb::IEnvironment* environment)
    : m_renderer(renderer), m_environment(environment), m_version(NextVersion())
{
}

XBasicFont::~XBasicFont() = default;

// The table holds raw pointers into m_letters and is rebuilt on the first lookup after a change,
// so code that alters the map must clear m_tableValid. A returned pointer lasts until its letter
// is replaced or erased; codes without a letter give null.
const XBasicFont::Letter* XBasicFont::FindLetter(u8 code) const
{
    if (!m_tableValid) {
        std::fill(std::begin(m_table), std::end(m_table), nullptr);
        for (const auto& [c, letter] : m_letters) m_table[c] = letter.get();
        m_tableValid = true;
    }
    return m_table[code];
}

// The copy is made before the old letter is destroyed, so the argument may refer to the letter
// being replaced. The new version number marks the set of letters as changed.
void XBasicFont::SetLetter(u8 code, const Letter& letter)
{
    m_letters[code] = std::make_unique<Letter>(letter);
    m_tableValid = false;
    m_version = NextVersion();
}

// Each known letter counts its width plus a gap of 2, and the gap after the last one is taken off
// again: widths 10 and 6 give 12 + 8 - 2 = 18. Codes without a letter add neither width nor gap.
i32 XBasicFont::StringLength(const Kelb::String& text)
{
    // Summed in 64 bits; a text wider than the 32-bit range measures as its end.
    i64 sum = 0;
    for (u32 i = 0; i < text.Length(); ++i)
        if (const Letter* l = FindLetter(u8(text[i]))) sum += i64(l->section.Width) + 2;
    return ClampI32(sum ? sum - 2 : 0);
}

i32 XBasicFont::StringHeight(const Kelb::String& text)
{
    // An empty string still measures one line, the height of the sample letters, whereas
    // TextHeight returns 0 for an empty text and uses the sample for null.
    if (text.Length() == 0) return TextHeight(nullptr);
    i32 h = 0;
    for (u32 i = 0; i < text.Length(); ++i)
        if (const Letter* l = FindLetter(u8(text[i]))) h = std::max(h, l->section.Height);
    return h;
}

i32 XBasicFont::TextLength(const char* text) { return text ? StringLength(Kelb::String(text)) : 0; }

i32 XBasicFont::TextHeight(const char* text)
{
    if (!text) text = kSampleText;
    if (!*text) return 0;
    i32 h = 0;
    for (const char* p = text; *p; ++p)
        if (const Letter* l = FindLetter(u8(*p))) h = std::max(h, l->section.Height);
    return h;
}

// The kFromSquare bit, which LoadFontSquare adds to the stored flags, tells which of the two
// loaders has to run again.
void XBasicFont::Reload()
{
    if (!m_renderer) return;
    if (m_loadFlags & kFromSquare) LoadFontSquare(m_fileName, m_loadFlags, m_colourKey);
    else Load(m_fileName, m_loadFlags, m_colourKey);
}

// Drops the letters but leaves the textures they refer to alone.
void XBasicFont::ClearLetters()
{
    m_letters.clear();
    m_tableValid = false;
    m_version = NextVersion();
}

bool XBasicFont::Load(const Kelb::String& path, u32 flags, u32 colourKey) { return Load(path.CStr(), flags, colourKey); }

bool XBasicFont::LoadFontSquare(const Kelb::String& path, u32 flags, u32 colourKey)
{
    return LoadFontSquare(path.CStr(), flags, colourKey);
}

// Works in three stages: read the letter images, pack them into pages, then turn each page into a
// texture and register its letters. Existing letters are not cleared first, so codes that the new
// file lacks keep their old letter.
bool XBasicFont::Load(const char* pathIn, u32 flags, u32 colourKey)
{
    if (!m_renderer || !pathIn) return false;
    // A copy: the path may be the font's own file name (Reload), which this load replaces.
    const Kelb::String pathCopy(pathIn);
    const char* path = pathCopy.CStr();
    Kelb::IO::FileStream file(path, 1);
    if (!file.IsGood()) return false;
    u8 version = 0;
    if (file.ReadBlock(&version, 1) != 1 || version != 3) return false;
    m_fileName = Kelb::String(path);
    m_loadFlags = flags;
    u8 formatByte = 0;
    file.ReadBlock(&formatByte, 1);
    // Paletted data is handled as plain 8-bit alpha, one byte per pixel; no palette is read from
    // the file.
    const u32 format = formatByte == IF_PALETTED_8 ? u32(IF_A8) : u32(formatByte);
    const u32 perBlock = file.ReadU32();
    if (ImageFormatToDepth(format) == 0 || ImageFormatLineSize(format, 1) <= 0) {
        DebugLog("XBasicFont::Load - unknown pixel format %u in %s", format, path);
        return false;
    }

    // Letter images by code; a later record of a code replaces the earlier one.
    std::map<u8, std::unique_ptr<ImageData>> images;
    const u64 size = file.GetSize();
    bool ended = false;
    while (!ended) {
        if (file.GetPosition() + 4 > size) break; // end of data
        const u32 tag = file.ReadU32();
        if (tag == 0) break;
        // A tag of 1 opens a block of perBlock letter records and 0 ends the data; other values
        // are passed over four bytes at a time.
        if (tag != 1) continue;
        for (u32 n = 0; n < perBlock; ++n) {
            if (file.GetPosition() + 12 > size) {
                ended = true;
                break;
            }
            const u32 code = file.ReadU32();
            const u32 width = file.ReadU32();
            const u32 height = file.ReadU32();
            if (width > kMaxLetterSide || height > kMaxLetterSide) {
                DebugLog("XBasicFont::Load - Letter too big!");
                return false;
            }
            // Rows lie in the file without padding, while the image may have a wider pitch; the
            // pixels are therefore read row by row below. The byte count is checked against the
            // file size before memory is taken for the image.
            const u64 line = u64(ImageFormatLineSize(format, width));
            const u64 bytes = line * height;
            if (file.GetPosition() + bytes > size) {
                DebugLog("XBasicFont::Load - letter %u cut off at the end of %s", code, path);
                // The break leaves just the inner loop, so the flag is needed to stop the outer
                // one. Letters read so far are kept and the load goes on.
                ended = true;
                break;
            }
            auto image = std::make_unique<ImageData>();
            if (width == 0 || height == 0 || !image->CreateData(i32(width), i32(height), format, 0)) {
                // An empty letter, or one without an image, still has its pixel bytes skipped,
                // otherwise the next record would be read from the middle of them.
                file.Seek(i64(bytes), 1);
                continue;
            }
            image->SetColorKey(colourKey);
            for (u32 row = 0; row < height; ++row)
                file.ReadBlock(image->Data() + size_t(row) * size_t(image->Pitch()), u32(line));
            images[u8(code)] = std::move(image);
        }
    }
    file.Close();

    // Pages: first fit into 256 x 256 packing trees, letters in code order.
    std::vector<std::unique_ptr<RectPackNode>> pages;
    // The trees hold raw pointers to the images as payloads, so the image map has to stay
    // unchanged until the pages are drawn.
    pages.push_back(std::make_unique<RectPackNode>(0, 0, kPageSize, kPageSize));
    for (auto& [code, image] : images) {
        // The extra 2 leaves one pixel free on every side: a 10 x 14 letter takes a 12 x 16 place
        // and, placed at (0, 0), starts at (1, 1). Neighbouring letters are thus at least two
        // pixels of key colour apart.
        const RectPackNode::Size item{image->Width() + 2, image->Height() + 2};
        bool placed = false;
        for (auto& page : pages)
            if (page->Insert(image.get(), item)) {
                placed = true;
                break;
            }
        if (!placed) {
            pages.push_back(std::make_unique<RectPackNode>(0, 0, kPageSize, kPageSize));
            if (!pages.back()->Insert(image.get(), item)) {
                DebugLog("XBasicFont::Load - Section Layout Insert failed!");
                return false;
            }
        }
    }

    u32 textureFormat = format;
    // The file's own format is used just when the renderer supports neither of these two.
    if (m_renderer->IsTextureFormatSupported(IF_A8R8G8B8, 0)) textureFormat = IF_A8R8G8B8;
    else if (m_renderer->IsTextureFormatSupported(IF_A4R4G4B4, 0)) textureFormat = IF_A4R4G4B4;

    std::vector<XTexture*> made;
    // On failure every page texture of this load goes, and no letter keeps one of them.
    auto fail = [&]() {
        // Letters are erased before the textures are destroyed, so none is left with a dangling
        // texture. Letters of earlier loads under other codes survive, but those this load has
        // already replaced do not come back.
        for (auto it = m_letters.begin(); it != m_letters.end();) {
            if (std::find(made.begin(), made.end(), it->second->section.Texture) != made.end()) {
                it = m_letters.erase(it);
                m_tableValid = false;
                m_version = NextVersion();
            } else {
                ++it;
            }
        }
        for (XTexture* t : made) m_renderer->DestroyTexture(t);
        return false;
    };
    for (auto& page : pages) {
        XTexture* texture = m_renderer->CreateTexture(kPageSize, kPageSize, textureFormat, 0, 0);
        if (!texture) return fail();
        // Recorded at once, so that a failure in any later step destroys this texture too.
        made.push_back(texture);
        // The page as 0xAARRGGBB: the key colour around the letters, transparent where a
        // pixel's RGB equals the key's.
        ImageData pageImage;
        if (!pageImage.CreateData(kPageSize, kPageSize, IF_A8R8G8B8, 0)) return fail();
        auto put = [&](i32 x, i32 y, u32 argb) {
            // Clearing the top byte makes the pixel transparent: with key 0xFFFF00FF, such a pixel
            // is stored as 0x00FF00FF. The bytes then go out lowest first, blue, green, red,
            // alpha.
            if (SameRgb(argb, colourKey)) argb &= 0xFFFFFF;
            u8* p = pageImage.Data() + size_t(y) * size_t(pageImage.Pitch()) + size_t(x) * 4;
            p[0] = u8(argb);
            p[1] = u8(argb >> 8);
            p[2] = u8(argb >> 16);
            p[3] = u8(argb >> 24);
        };
        for (i32 y = 0; y < kPageSize; ++y)
            for (i32 x = 0; x < kPageSize; ++x) put(x, y, colourKey);
        std::vector<RectPackNode::Entry> entries;
        page->Collect(entries);
        for (const auto& e : entries) {
            const ImageData* image = static_cast<const ImageData*>(e.payload);
            u8 code = 0;
            bool found = false;
            // A packing entry carries just the image pointer, so the letter's code is found by
            // searching the map for that pointer.
            for (auto& [c, img] : images)
                if (img.get() == image) {
                    code = c;
                    found = true;
                    break;
                }
            if (!found) {
                DebugLog("XBasicFont::Load - Letter not found!!!");
                continue;
            }
            for (i32 y = 0; y < image->Height(); ++y)
                for (i32 x = 0; x < image->Width(); ++x) put(e.left + 1 + x, e.top + 1 + y, image->GetPixel(x, y));
            SetLetter(code, Letter{{texture, image->Width(), image->Height(), e.left + 1, e.top + 1, 0}, 0});
        }
        if (textureFormat != IF_A8R8G8B8 && !pageImage.ConvertSelfTo(textureFormat, 0, 0, 0, 0, 0, 0, 0, 0)) {
            DebugLog("XBasicFont::Load - page conversion to format %u failed", textureFormat);
            return fail();
        }
        m_renderer->CopyImageToTexture(texture, &pageImage, 0, 0);
    }
    m_colourKey = colourKey;
    return true;
}

// The picture is loaded twice: through the image loader, to measure the letters pixel by pixel,
// and by the renderer, as the texture they are drawn from. The first copy is freed on return.
bool XBasicFont::LoadFontSquare(const char* pathIn, u32 flags, u32 colourKey)
{
    if (!m_environment || !m_renderer || !pathIn) return false;
    // A copy: the path may be the font's own file name (Reload), which this load replaces.
    const Kelb::String pathCopy(pathIn);
    const char* path = pathCopy.CStr();
    Kelb::IService* service = m_environment->Service("ImageLoader");
    if (!service) return false;
    auto* loader = static_cast<IImageFormatManager*>(service);
    std::unique_ptr<ImageData> image(loader->Load(Kelb::String(path), nullptr));
    if (!image) {
        DebugLog("XBasicFont::LoadFontSquare File %s not found", path);
        return false;
    }
    // Cells above the letter limit are refused before anything is cut from them.
    if (image->Width() / 16 > i32(kMaxLetterSide) || image->Height() / 16 > i32(kMaxLetterSide)) {
        DebugLog("XBasicFont::LoadFontSquare - Letter too big! (%dx%d image in %s)", image->Width(),
                 image->Height(), path);
        return false;
    }
    m_fileName = Kelb::String(path);
    // Stored before kSourceHasAlpha is added below, so a Reload judges the alpha from the picture
    // as it is then. The colour key must also be set by now, because BuildLettersFromGrid compares
    // pixels with m_colourKey.
    m_loadFlags = flags | kFromSquare;
    m_colourKey = colourKey;
    if (image->ImageFormat() == IF_A1R5G5B5 || image->ImageFormat() == IF_A8R8G8B8) flags |= kSourceHasAlpha;
    u32 format = IF_A8R8G8B8;
    if (flags & kPreferOneBitAlpha)
        format = m_renderer->IsTextureFormatSupported(IF_A1R5G5B5, 0) ? u32(IF_A1R5G5B5) : u32(IF_A8R8G8B8);
    // Alpha in the source overrides the one-bit preference when the renderer supports either
    // format here; otherwise the format chosen above stays.
    if (flags & kSourceHasAlpha) {
        if (m_renderer->IsTextureFormatSupported(IF_A8R8G8B8, 0)) format = IF_A8R8G8B8;
        else if (m_renderer->IsTextureFormatSupported(IF_A4R4G4B4, 0)) format = IF_A4R4G4B4;
    }
    XTexture* texture = m_renderer->LoadTexture(path, format, colourKey, 0, 0);
    if (!texture) return false;
    BuildLettersFromGrid(flags, texture, image.get());
    return true;
}

// Cuts the picture into cells and trims each letter to its columns that are not blank. Codes run
// along the rows: counting from 32, 'A' (65) is cell 33, row 2, column 1, which for 16 x 16 cells
// starts at pixel (16, 32).
void XBasicFont::BuildLettersFromGrid(u32 flags, XTexture* texture, const ImageData* image)
{
    if (!image) return;
    if (image->Width() / 16 > i32(kMaxLetterSide) || image->Height() / 16 > i32(kMaxLetterSide)) {
        DebugLog("XBasicFont::BuildLettersFromGrid - Letter too big!");
        return;
    }
    m_cellWidth = image->Width() / 16;
    // The height is divided by 16 even when eight rows are read, so codes 32 to 159 then come from
    // the upper half of the picture.
    m_cellHeight = image->Height() / 16;
    const i32 rows = (flags & kSquareFromCodeZero) ? 16 : 8;
    const i32 first = (flags & kSquareFromCodeZero) ? 0 : 32;
    for (i32 r = 0; r < rows; ++r)
        for (i32 c = 0; c < 16; ++c) {
            const i32 ox = c * m_cellWidth, oy = r * m_cellHeight;
            // A column is blank when all its pixels have the key's RGB; alpha is ignored.
            auto empty = [&](i32 column) {
                for (i32 y = 0; y < m_cellHeight; ++y)
                    if (!SameRgb(image->GetPixel(ox + column, oy + y), m_colourKey)) return false;
                return true;
            };
            i32 left = m_cellWidth, right = 0;
            for (i32 x = 0; x < m_cellWidth; ++x)
                if (!empty(x)) {
                    left = std::min(left, x);
                    right = x;
                }
            // The bounds are still crossed when no column had a pixel. Such a cell gets about half
            // its width: 16 columns give right = 7, a width of 8.
            if (right < left) {
                left = 0;
                right = (m_cellWidth - 1) / 2;
            }
            // The trimmed start is kept as the letter's second value: ink in columns 3 to 9 gives
            // a width of 7, a section starting at ox + 3, and 3 stored beside it.
            SetLetter(u8(first + 16 * r + c),
                      Letter{{texture, right - left + 1, m_cellHeight, ox + left, oy, 0}, left});
        }
    if (const Letter* capitalI = FindLetter('I')) {
        Letter space = m_letters.count(' ') ? *m_letters[' '] : *capitalI;
        space.section.Width = capitalI->section.Width;
        SetLetter(' ', space);
    }
}

// Returns the scaled width without any spacing, which the caller adds, and 0 when the code has no
// letter or there is no renderer.
f32 XBasicFont::DrawLetterScaled(f32 x, f32 y, u8 code, f32 scaleX, f32 scaleY, u32 colour1, u32 colour2,
                                 u32 colour3, u32 colour4, u32 flags)
{
    const Letter* l = FindLetter(code);
    if (!l || !m_renderer) return 0.0f;
    XTexCoord uv[4];
    XTextureSection::TextureCoordinates(l->section, uv);
    m_renderer->SetTexture(0, l->section.Texture);
    m_renderer->RenderTexturedQuad(x, y, f32(l->section.Width) * scaleX, f32(l->section.Height) * scaleY, uv,
                                   colour1, colour2, colour3, colour4, flags);
    return f32(l->section.Width) * scaleX;
}

i32 XBasicFont::DrawLetter(i32 x, i32 y, u8 code, u32 colour, u32 flags)
{
    if (!FindLetter(code)) return 0;
    return i32(DrawLetterScaled(f32(x), f32(y), code, 1.0f, 1.0f, colour, colour, colour, colour, flags));
}

// The pen stays in floating point, so fractions of scaled widths add up instead of being cut at
// each letter. Spacing is scaled too and is added even for a code without a letter. Unlike
// DrawText, this does not try to load missing letters.
void XBasicFont::DrawTextScaled(i32 x, i32 y, const Kelb::String& text, f32 scaleX, f32 scaleY, u32 colour1,
                                u32 colour2, u32 colour3, u32 colour4, u32 flags)
{
    f32 fx = f32(x);
    for (u32 i = 0; i < text.Length(); ++i)
        fx += DrawLetterScaled(fx, f32(y), u8(text[i]), scaleX, scaleY, colour1, colour2, colour3, colour4, flags) +
              f32(LetterSpacing()) * scaleX;
}

// A font without letters is reloaded once per call; if that brings none, the text is dropped with
// a log entry.
void XBasicFont::DrawText(i32 x, i32 y, const Kelb::String& text, u32 colour, u32 flags)
{
    if (!HasLetters()) Reload();
    if (!HasLetters()) {
        DebugLog("XBasicFont::DrawText no letters");
        return;
    }
    // The pen moves in 64 bits; letters past the 32-bit range are not drawn.
    i64 pen = x;
    for (u32 i = 0; i < text.Length() && pen <= INT32_MAX; ++i)
        pen += i64(DrawLetter(i32(pen), y, u8(text[i]), colour, flags)) + LetterSpacing();
}

// Lays the text along +x from the position, with z constant and the lower corners at y + h. A code
// without a letter is skipped entirely and, unlike in DrawText, does not add spacing.
void XBasicFont::DrawText3D(const vector3& position, const Kelb::String& text, const f32 scale[2], u32 colour)
{
    if (!HasLetters()) Reload();
    if (!HasLetters()) {
        DebugLog("XBasicFont::DrawText no letters");
        return;
    }
    if (!m_renderer) return;
    f32 x = position.x;
    for (u32 i = 0; i < text.Length(); ++i) {
        const Letter* l = FindLetter(u8(text[i]));
        if (!l) continue;
        const f32 w = scale[0] * f32(l->section.Width), h = scale[1] * f32(l->section.Height);
        const vector3 tl(x, position.y, position.z), tr(x + w, position.y, position.z);
        const vector3 bl(x, position.y + h, position.z), br(x + w, position.y + h, position.z);
        XTexCoord uv[4];
        XTextureSection::TextureCoordinates(l->section, uv);
        m_renderer->SetTexture(0, l->section.Texture);
        m_renderer->RenderTexturedQuad3D(&tl, &tr, &bl, &br, &uv[0], &uv[3], colour);
        x += scale[0] * (f32(l->section.Width) + f32(LetterSpacing()));
    }
}
