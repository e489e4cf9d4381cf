// Image file formats behind one registry: callers hand over a file name, a format that
// recognises the file reads it.
#pragma once
#include "Common/Grafik/ImageData.h"
#include "foundation/IOStream.h"
#include "foundation/Service.h"
#include "foundation/String.h"

#include <map>
#include <vector>

namespace Kelb::Graphic {

// One layer of a frame: the picture and an optional mask (both owned, either may be null).
struct tImageLayer {
    ImageData* image = nullptr;
    ImageData* mask = nullptr;
    tImageLayer() = default;
    tImageLayer(const tImageLayer&) = delete;
    tImageLayer& operator=(const tImageLayer&) = delete;
    ~tImageLayer();
};

struct tImageFrame {
    std::vector<tImageLayer*> layers; // owned
    u32 delay = 0;                    // milliseconds
    tImageFrame() = default;
    tImageFrame(const tImageFrame&) = delete;
    tImageFrame& operator=(const tImageFrame&) = delete;
    ~tImageFrame();
};

struct tImageSet {
    std::vector<tImageFrame*> frames; // owned
    tImageSet() = default;
    tImageSet(const tImageSet&) = delete;
    tImageSet& operator=(const tImageSet&) = delete;
    ~tImageSet();
    // Picture of the first layer of the first frame, or null.
    ImageData* FirstImage() const;
};

// Appends a frame with one layer {image, mask} and delay 0; the set takes both.
void AddFrame(tImageSet* set, ImageData* image, ImageData* mask);

class IAbstractFormat {
public:
    virtual bool IsFileOfType(const Kelb::String& fileName) = 0;
    virtual bool CanSaveSet(const tImageSet* set) = 0;
    virtual bool CanSave(const ImageData* image) = 0;
    virtual const char* Description() = 0;
    virtual const char* FileFilter() = 0;
    // Caller owns the results; null on failure.
    virtual ImageData* Load(const Kelb::String& fileName) = 0;
    virtual tImageSet* LoadSet(const Kelb::String& fileName) = 0;
    virtual bool SaveSet(const Kelb::String& fileName, const tImageSet* set) = 0;
    virtual bool Save(const Kelb::String& fileName, const ImageData* image, const ImageData* mask) = 0;
    virtual void SetProperty(const Kelb::String& name, const Kelb::String& value) = 0;
    virtual Kelb::String GetProperty(const Kelb::String& name) = 0;
    virtual ~IAbstractFormat() = default;
};

// A format that also tests and reads a file already open: the registry opens a file once and
// hands the same stream, at its start, to each format's test and then to its reader.
class IStreamFormat {
public:
    virtual bool IsStreamOfType(const Kelb::String& fileName, IIOStream& file) = 0;
    // Caller owns the result; null on failure.
    virtual tImageSet* LoadSetFrom(const Kelb::String& fileName, IIOStream& file) = 0;

protected:
    ~IStreamFormat() = default;
};

class AbstractImageFileFormat : public IAbstractFormat {
public:
    bool CanSaveSet(const tImageSet*) override { return false; }
    bool SaveSet(const Kelb::String&, const tImageSet*) override { return false; }
    const char* Description() override { return "Abstract Image File Format Base"; }
    // The picture of the first layer of the first frame of LoadSet.
    ImageData* Load(const Kelb::String& fileName) override;
    void SetProperty(const Kelb::String& name, const Kelb::String& value) override;
    Kelb::String GetProperty(const Kelb::String& name) override;

private:
    std::map<Kelb::String, Kelb::String> m_properties;
};

class IImageFormatManager : public Kelb::Service::Service {
public:
    virtual Kelb::String FileTypeDescription(const Kelb::String& fileName) = 0;
    virtual ImageData* Load(const Kelb::String& fileName, IAbstractFormat** formatOut) = 0;
    virtual tImageSet* LoadSet(const Kelb::String& fileName, IAbstractFormat** formatOut) = 0;
    virtual bool Save(const Kelb::String& fileName, const ImageData* image) = 0;
};

// The registry service ("ImageLoader").
class ImageFormatManager : public IImageFormatManager {
public:
    // The one manager; the four built-in formats are registered on first use.
    static ImageFormatManager* Instance();

    // Stores a format under its description (a second registration replaces the first).
    void RegisterFormat(const char* description, IAbstractFormat* format);

    Kelb::String FileTypeDescription(const Kelb::String& fileName) override;
    ImageData* Load(const Kelb::String& fileName, IAbstractFormat** formatOut) override;
    tImageSet* LoadSet(const Kelb::String& fileName, IAbstractFormat** formatOut) override;
    // Prefers the format whose file filter matches the name, then tries the others in order.
    bool Save(const Kelb::String& fileName, const ImageData* image) override;

private:
    ImageFormatManager();
    // What the first format that claims the file reads (null when none does); the file is
    // opened once for all formats that read streams.
    template <class Result, class ReadNamed, class ReadStream>
    Result* FirstRead(const Kelb::String& fileName, IAbstractFormat** formatOut, ReadNamed readNamed,
                      ReadStream readStream);
    // Formats in the fixed order BMP, ZUB, PNG, TGA, then any others by description.
    std::vector<IAbstractFormat*> Ordered() const;

    std::map<Kelb::String, IAbstractFormat*> m_formats;
};

// Helpers shared by the formats.
// True when the name is longer than 2 characters and ends in ext (three letters, any case).
bool NameEndsWith(const Kelb::String& fileName, const char* ext);

} // namespace Kelb::Graphic

using Kelb::Graphic::AbstractImageFileFormat;
using Kelb::Graphic::IAbstractFormat;
using Kelb::Graphic::IImageFormatManager;
using Kelb::Graphic::ImageFormatManager;
using Kelb::Graphic::tImageFrame;
using Kelb::Graphic::tImageLayer;
using Kelb::Graphic::tImageSet;
