// The built-in image file formats.
#pragma once
#include "Common/Grafik/ImageFormatManager.h"
#include "foundation/IOStream.h"

namespace Kelb::Graphic {

class CFormatBMP : public AbstractImageFileFormat, public IStreamFormat {
public:
    bool IsStreamOfType(const Kelb::String& fileName, IIOStream& file) override;
    tImageSet* LoadSetFrom(const Kelb::String& fileName, IIOStream& file) override;
    bool IsFileOfType(const Kelb::String& fileName) override;
    bool CanSave(const ImageData* image) override;
    const char* Description() override { return "BMP Image"; }
    const char* FileFilter() override { return "*.bmp"; }
    tImageSet* LoadSet(const Kelb::String& fileName) override;
    bool Save(const Kelb::String& fileName, const ImageData* image, const ImageData* mask) override;
};

// Decodes BMP run-length data (RLE8, or RLE4 when fourBit) into a paletted image of the
// matching format, every run and move clipped to the image. False when the data ends
// before its end mark and before the last row.
bool DecodeBmpRle(IIOStream& data, ImageData& image, bool bottomUp, bool fourBit);

class CFormatZUB : public AbstractImageFileFormat, public IStreamFormat {
public:
    bool IsStreamOfType(const Kelb::String& fileName, IIOStream& file) override;
    tImageSet* LoadSetFrom(const Kelb::String& fileName, IIOStream& file) override;
    bool IsFileOfType(const Kelb::String& fileName) override;
    bool CanSaveSet(const tImageSet* set) override { return set != nullptr; }
    bool CanSave(const ImageData* image) override;
    const char* Description() override { return "ZUB Image"; }
    const char* FileFilter() override { return "*.zub"; }
    tImageSet* LoadSet(const Kelb::String& fileName) override;
    bool SaveSet(const Kelb::String& fileName, const tImageSet* set) override;
    bool Save(const Kelb::String& fileName, const ImageData* image, const ImageData* mask) override;
};

class FormatPNG : public AbstractImageFileFormat, public IStreamFormat {
public:
    bool IsStreamOfType(const Kelb::String& fileName, IIOStream& file) override;
    tImageSet* LoadSetFrom(const Kelb::String& fileName, IIOStream& file) override;
    bool IsFileOfType(const Kelb::String& fileName) override;
    bool CanSave(const ImageData*) override { return false; }
    const char* Description() override { return "PNG Image"; }
    const char* FileFilter() override { return "*.png"; }
    tImageSet* LoadSet(const Kelb::String& fileName) override;
    bool Save(const Kelb::String&, const ImageData*, const ImageData*) override { return false; }
};

class CFormatTGA : public AbstractImageFileFormat, public IStreamFormat {
public:
    bool IsStreamOfType(const Kelb::String& fileName, IIOStream& file) override;
    tImageSet* LoadSetFrom(const Kelb::String& fileName, IIOStream& file) override;
    bool IsFileOfType(const Kelb::String& fileName) override;
    bool CanSave(const ImageData* image) override;
    const char* Description() override { return "TGA Image"; }
    const char* FileFilter() override { return "*.tga"; }
    tImageSet* LoadSet(const Kelb::String& fileName) override;
    // mask: optional image of one byte per pixel, stored as the alpha of a 24-bit image.
    bool Save(const Kelb::String& fileName, const ImageData* image, const ImageData* mask) override;
    // The file's bytes into a stream (Save's content); false when the image cannot be saved
    // or the stream takes less.
    bool Write(IIOStream& file, const ImageData* image, const ImageData* mask);
};

// The global format objects (registered with the manager on its first use).
CFormatBMP& FormatBMPInstance();
CFormatZUB& FormatZUBInstance();
FormatPNG& FormatPNGInstance();
CFormatTGA& FormatTGAInstance();

} // namespace Kelb::Graphic

using Kelb::Graphic::CFormatBMP;
using Kelb::Graphic::CFormatTGA;
using Kelb::Graphic::CFormatZUB;
