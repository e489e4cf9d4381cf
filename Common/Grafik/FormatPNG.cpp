// PNG reading through libpng. The decoder works on the file's bytes in memory; the function
// that calls setjmp owns no C++ objects, so a libpng error unwinds nothing but C data.
#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/GrafikLog.h"
#include "Common/Grafik/ImageFormats.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace Kelb::Graphic {

namespace {

// Largest file and decoded image the reader accepts.
constexpr u64 kMaxFileSize = u64(256) << 20;
constexpr size_t kMaxDecodedSize = size_t(256) << 20;

// Plain C state of one decode; the buffers are released by the caller whatever happens.
struct PngDecode {
    // Borrowed from the caller's byte vector, which has to stay unchanged until decoding is over.
    const u8* data;
    size_t size;
    size_t position;
    png_uint_32 width;
    png_uint_32 height;
    int bitDepth;
    int colourType;
    int channels;
    size_t rowBytes;
    u8* pixels;          // malloc'd, rowBytes x height
    png_bytep* rows;     // malloc'd row table
    png_color palette[256];
    int paletteCount;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    PngDecode* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    // The position never passes the size, so the subtraction cannot wrap, whereas adding count to
    // the position could. png_error does not return; it jumps back to the setjmp in DecodePng.
    if (count > d->size - d->position)
        png_error(png, "Visual PNG: unexpected end of file");
    std::memcpy(out, d->data + d->position, count);
    d->position += count;
}

// Fills d with the rows as libpng delivers them after its conversions, so depth, colour type and
// channels describe the decoded pixels and not the file. On false the buffers may already be
// allocated, and the caller still has to free them.
bool DecodePng(PngDecode* d)
{
    if (d->size < 8 || png_sig_cmp(d->data, 0, 8) != 0)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Errors in the libpng calls below land here. png and info got their values before setjmp and
    // are not changed between it and a jump, so they can still be used for the release. The
    // buffers are kept in d because locals changed after setjmp would have no reliable value here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The signature has already been compared, so reading starts behind it and libpng is told that
    // 8 bytes are gone.
    d->position = 8;
    png_set_read_fn(png, d, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d->width, &d->height, &d->bitDepth, &d->colourType, nullptr, nullptr, nullptr);
    if (d->bitDepth == 16)
        png_set_strip_16(png);
    // Transparency given per palette entry or as a key colour becomes a real alpha channel. A
    // paletted picture then arrives as RGBA, a grey one as grey with alpha.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Asked a second time because the conversions change the answers: a depth of 16, for instance,
    // is now 8.
    png_get_IHDR(png, info, &d->width, &d->height, &d->bitDepth, &d->colourType, nullptr, nullptr, nullptr);
    d->rowBytes = png_get_rowbytes(png, info);
    d->channels = png_get_channels(png, info);
    // Dividing avoids a product that could overflow, and the height is tested for 0 first. With
    // 1000 rows a row may have up to 268435 bytes.
    if (d->height == 0 || d->rowBytes == 0 || d->rowBytes > kMaxDecodedSize / d->height)
        png_error(png, "Visual PNG: out of memory");
    d->pixels = static_cast<u8*>(std::calloc(d->height, d->rowBytes)); // padding bits stay 0
    d->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * d->height));
    if (!d->pixels || !d->rows)
        png_error(png, "Visual PNG: out of memory");
    for (png_uint_32 y = 0; y < d->height; ++y)
        d->rows[y] = d->pixels + size_t(y) * d->rowBytes;
    png_read_image(png, d->rows);
    png_read_end(png, nullptr);
    png_colorp palette = nullptr;
    int count = 0;
    // The colours are copied because libpng's own table goes away with info below.
    if (d->colourType == PNG_COLOR_TYPE_PALETTE && png_get_PLTE(png, info, &palette, &count) && palette) {
        d->paletteCount = count < 256 ? count : 256;
        std::memcpy(d->palette, palette, sizeof(png_color) * size_t(d->paletteCount));
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// Releases the decode buffers on every path.
struct DecodeBuffers {
    PngDecode& d;
    ~DecodeBuffers()
    {
        std::free(d.rows);
        std::free(d.pixels);
    }
};

ImageData* PalettedPicture(const PngDecode& d, bool grey)
{
    u32 format = IF_UNKNOWN;
    switch (d.bitDepth) {
    case 1: format = IF_PALETTED_1; break;
    case 2: format = IF_PALETTED_2; break;
    case 4: format = IF_PALETTED_4; break;
    case 8: format = IF_PALETTED_8; break;
    default: return nullptr;
    }
    std::unique_ptr<ImageData> image(new ImageData);
    if (!image->CreateData(i32(d.width), i32(d.height), format, 0))
        return nullptr;
    // The two row lengths may differ, so only the part that fits both is copied.
    const size_t line = std::min<size_t>(size_t(image->LineSize()), d.rowBytes);
    for (png_uint_32 y = 0; y < d.height; ++y)
        std::memcpy(image->RowAddress(i32(y)), d.rows[y], line);
    Palette& palette = image->GetPalette();
    if (grey) {
        const u32 levels = 1u << d.bitDepth;
        for (u32 j = 0; j < levels && j < palette.Entries(); ++j) {
            // Spreads the levels evenly from black to white: 2-bit grey gives 0, 85, 170 and 255.
            const u8 v = u8(j * 255 / (levels - 1));
            palette.SetColor(j, v, v, v);
        }
    } else {
        for (int j = 0; j < d.paletteCount && u32(j) < palette.Entries(); ++j)
            palette.SetColor(u32(j), d.palette[j].red, d.palette[j].green, d.palette[j].blue);
    }
    return image.release();
}

// 8-bit samples of the given channel of every pixel, as an 8-bit paletted image.
ImageData* ChannelImage(const PngDecode& d, int channel)
{
    std::unique_ptr<ImageData> image(new ImageData);
    if (!image->CreateData(i32(d.width), i32(d.height), IF_PALETTED_8, 0))
        return nullptr;
    for (png_uint_32 y = 0; y < d.height; ++y) {
        u8* out = image->RowAddress(i32(y));
        for (png_uint_32 x = 0; x < d.width; ++x)
            out[x] = d.rows[y][size_t(x) * size_t(d.channels) + size_t(channel)];
    }
    return image.release();
}

// Swaps libpng's red, green, blue order for the blue, green, red of the image rows. The source
// advances by its own channel count, the target by 3 or 4 bytes.
ImageData* ColourPicture(const PngDecode& d, bool alpha)
{
    std::unique_ptr<ImageData> image(new ImageData);
    if (!image->CreateData(i32(d.width), i32(d.height), alpha ? IF_A8R8G8B8 : IF_R8G8B8, 0))
        return nullptr;
    const size_t step = alpha ? 4 : 3;
    for (png_uint_32 y = 0; y < d.height; ++y) {
        const u8* in = d.rows[y];
        u8* out = image->RowAddress(i32(y));
        for (png_uint_32 x = 0; x < d.width; ++x, in += d.channels, out += step) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            if (alpha)
                out[3] = in[3];
        }
    }
    return image.release();
}

} // namespace

FormatPNG& FormatPNGInstance()
{
    static FormatPNG format;
    return format;
}

bool FormatPNG::IsFileOfType(const Kelb::String& fileName)
{
    return NameEndsWith(fileName, "PNG");
}

// Goes by the name alone and leaves the stream where it was.
bool FormatPNG::IsStreamOfType(const Kelb::String& fileName, IIOStream&)
{
    return IsFileOfType(fileName);
}

tImageSet* FormatPNG::LoadSet(const Kelb::String& fileName)
{
    if (!IsFileOfType(fileName))
        return nullptr;
    FileStream file;
    return file.Open(fileName, kStreamRead) ? LoadSetFrom(fileName, file) : nullptr;
}

tImageSet* FormatPNG::LoadSetFrom(const Kelb::String& fileName, IIOStream& file)
{
    if (!IsFileOfType(fileName))
        return nullptr;
    std::vector<u8> bytes;
    {
        const u64 size = file.GetSize();
        if (size < 8 || size > kMaxFileSize)
            return nullptr;
        bytes.resize(size_t(size));
        // The inner read finishes first; the resize then cuts the buffer to the bytes that came,
        // so a short read shows up as an early end in the decoder.
        bytes.resize(size_t(ReadBytes(file, bytes.data(), size)));
    }
    PngDecode d{};
    d.data = bytes.data();
    d.size = bytes.size();
    // Must exist before DecodePng runs, since a failed decode can leave buffers behind. The
    // pointers start as null, which free accepts.
    DecodeBuffers release{d};
    if (!DecodePng(&d))
        return nullptr;

    ImageData* picture = nullptr;
    ImageData* mask = nullptr;
    switch (d.colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        picture = PalettedPicture(d, d.colourType == PNG_COLOR_TYPE_GRAY);
        break;
    case PNG_COLOR_TYPE_RGB:
        if (d.bitDepth == 8 && d.channels == 3)
            picture = ColourPicture(d, false);
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (d.bitDepth == 8 && d.channels == 2) {
            picture = ChannelImage(d, 0);
            // The samples serve as palette indices, so a grey ramp is needed to turn them back
            // into brightness.
            if (picture)
                picture->SetPalette(GreyPalette(256));
            mask = ChannelImage(d, 1);
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (d.bitDepth == 8 && d.channels >= 3) {
            picture = ColourPicture(d, d.channels == 4);
            // The alpha stays in the fourth byte of the picture and is also handed over as a
            // separate mask.
            if (d.channels == 4)
                mask = ChannelImage(d, 3);
        }
        break;
    default:
        break;
    }
    if (!picture) {
        // The mask can exist without a picture when only the picture's creation failed, and no set
        // has taken it over yet.
        delete mask;
        return nullptr;
    }
    tImageSet* set = new tImageSet;
    AddFrame(set, picture, mask);
    return set;
}

} // namespace Kelb::Graphic
