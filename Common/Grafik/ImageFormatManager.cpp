/*
 * Finds the format that can read or write an image file by trying the registered formats in a
 * fixed order. Loading opens the file once, lets each format test it, and moves on to the next
 * when the test or the read fails. Formats deliver sets of frames and layers that own their
 * images; a plain image load lifts the first picture out and frees the rest. The registry itself
 * only borrows its format objects.
 */
#include "Common/Grafik/ImageFormatManager.h"

#include "Common/Grafik/FileIO.h"
#include "Common/Grafik/ImageFormats.h"

#include <algorithm>
#include <cctype>

namespace Kelb::Graphic {

// Deleting a null pointer does nothing, so a layer without a mask, or one whose image was taken
// out, needs no test.
tImageLayer::~tImageLayer()
{
    delete image;
    delete mask;
}

tImageFrame::~tImageFrame()
{
    for (tImageLayer* layer : layers)
        delete layer;
}

tImageSet::~tImageSet()
{
    for (tImageFrame* frame : frames)
        delete frame;
}

// Checks each level before going down, as a set may have no frames and a frame no layers. The
// result still belongs to the set.
ImageData* tImageSet::FirstImage() const
{
    if (frames.empty() || !frames.front() || frames.front()->layers.empty() || !frames.front()->layers.front())
        return nullptr;
    return frames.front()->layers.front()->image;
}

void AddFrame(tImageSet* set, ImageData* image, ImageData* mask)
{
    tImageLayer* layer = new tImageLayer;
    layer->image = image;
    layer->mask = mask;
    tImageFrame* frame = new tImageFrame;
    frame->layers.push_back(layer);
    set->frames.push_back(frame);
}

// Compares the last three characters only and asks for no dot, so "xbmp" matches "bmp" too. ext
// must hold at least three characters.
bool NameEndsWith(const Kelb::String& fileName, const char* ext)
{
    const u32 n = fileName.Length();
    if (n <= 2)
        return false;
    // The casts to unsigned char are needed because toupper is undefined for negative values,
    // which a plain char above 127 can give.
    for (u32 i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(fileName[n - 3 + i])) !=
            std::toupper(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

namespace {

// An image that holds no pixels was not read.
bool HasPixels(const ImageData* image)
{
    return image && image->Data() && image->Width() > 0 && image->Height() > 0;
}

// True when the name ends in the extension of a filter such as "*.bmp" (any letter case).
bool MatchesFilter(const Kelb::String& fileName, const char* filter)
{
    if (!filter || filter[0] != '*')
        return false;
    const char* ext = filter + 1;
    const u32 extLength = u32(std::char_traits<char>::length(ext));
    const u32 n = fileName.Length();
    // The name needs something before the extension: ".bmp" alone does not match "*.bmp".
    if (extLength == 0 || n <= extLength)
        return false;
    for (u32 i = 0; i < extLength; ++i)
        if (std::tolower(static_cast<unsigned char>(fileName[n - extLength + i])) !=
            std::tolower(static_cast<unsigned char>(ext[i])))
            return false;
    return true;
}

// The picture of the first layer of the first frame, taken out of the set, which is deleted.
ImageData* TakeFirstImage(tImageSet* set)
{
    if (!set)
        return nullptr;
    ImageData* image = set->FirstImage();
    // Clearing the layer's pointer hands the image to the caller; otherwise deleting the set below
    // would free it.
    if (image)
        set->frames.front()->layers.front()->image = nullptr;
    delete set;
    if (image && !HasPixels(image)) {
        delete image;
        image = nullptr;
    }
    return image;
}

} // namespace

ImageData* AbstractImageFileFormat::Load(const Kelb::String& fileName)
{
    return TakeFirstImage(LoadSet(fileName));
}

void AbstractImageFileFormat::SetProperty(const Kelb::String& name, const Kelb::String& value)
{
    m_properties[name] = value;
}

Kelb::String AbstractImageFileFormat::GetProperty(const Kelb::String& name)
{
    const auto it = m_properties.find(name);
    // An unset property and one set to an empty string look the same to the caller.
    return it == m_properties.end() ? Kelb::String() : it->second;
}

ImageFormatManager::ImageFormatManager() = default;

// The initialiser of the second static runs once, after the manager exists, so later calls only
// return the pointer.
ImageFormatManager* ImageFormatManager::Instance()
{
    static ImageFormatManager manager;
    static const bool registered = [] {
        manager.RegisterFormat(FormatBMPInstance().Description(), &FormatBMPInstance());
        manager.RegisterFormat(FormatZUBInstance().Description(), &FormatZUBInstance());
        manager.RegisterFormat(FormatPNGInstance().Description(), &FormatPNGInstance());
        manager.RegisterFormat(FormatTGAInstance().Description(), &FormatTGAInstance());
        return true;
    }();
    (void)registered;
    return &manager;
}

void ImageFormatManager::RegisterFormat(const char* description, IAbstractFormat* format)
{
    if (!description || !format)
        return;
    // Only the pointer is kept and nothing here deletes it, so a format must outlive its use
    // through the manager.
    m_formats[Kelb::String(description)] = format;
}

// The map alone would sort by description and put PNG and TGA before ZUB. The names in kOrder must
// equal the Description() strings, or a format drops to the tail of the list.
std::vector<IAbstractFormat*> ImageFormatManager::Ordered() const
{
    static const char* const kOrder[] = {"BMP Image", "ZUB Image", "PNG Image", "TGA Image"};
    std::vector<IAbstractFormat*> result;
    for (const char* name : kOrder) {
        const auto it = m_formats.find(Kelb::String(name));
        if (it != m_formats.end())
            result.push_back(it->second);
    }
    for (const auto& [name, format] : m_formats)
        if (std::find(result.begin(), result.end(), format) == result.end())
            result.push_back(format);
    return result;
}

Kelb::String ImageFormatManager::FileTypeDescription(const Kelb::String& fileName)
{
    for (IAbstractFormat* format : Ordered())
        if (format->IsFileOfType(fileName))
            return Kelb::String(format->Description());
    return Kelb::String("Unknown");
}

// Tries the formats in order and returns the first non-null result. readStream serves formats that
// also implement IStreamFormat, readNamed the others. A format that claims the file but reads
// nothing does not end the search.
template <class Result, class ReadNamed, class ReadStream>
Result* ImageFormatManager::FirstRead(const Kelb::String& fileName, IAbstractFormat** formatOut, ReadNamed readNamed,
                                      ReadStream readStream)
{
    // Opened once: each format that reads streams tests and reads this one from its start.
    FileStream file;
    // A failed open rules out just the stream formats; the others still get the file name.
    const bool open = file.Open(fileName, kStreamRead);
    for (IAbstractFormat* format : Ordered()) {
        Result* result = nullptr;
        // IStreamFormat is not a base of IAbstractFormat, so only a dynamic_cast can find it from
        // this pointer.
        if (auto* streamed = dynamic_cast<IStreamFormat*>(format)) {
            // Two seeks are needed: the first undoes what earlier formats read, the second what
            // this format's own test read. Without the second the reader would start behind the
            // header.
            if (!open || file.Seek(0, kSeekBegin) != 0 || !streamed->IsStreamOfType(fileName, file) ||
                file.Seek(0, kSeekBegin) != 0)
                continue;
            result = readStream(*streamed, file);
        } else {
            if (!format->IsFileOfType(fileName))
                continue;
            result = readNamed(*format);
        }
        if (result) {
            // Set on success only; after a null result the caller's variable keeps its old value.
            if (formatOut)
                *formatOut = format;
            return result;
        }
    }
    return nullptr;
}

ImageData* ImageFormatManager::Load(const Kelb::String& fileName, IAbstractFormat** formatOut)
{
    return FirstRead<ImageData>(
        fileName, formatOut,
        [&](IAbstractFormat& format) {
            ImageData* image = format.Load(fileName);
            // An image without pixels must become null, or FirstRead would take it as a success
            // and stop. The stream path gets the same check in TakeFirstImage.
            if (image && !HasPixels(image)) {
                delete image;
                image = nullptr;
            }
            return image;
        },
        [&](IStreamFormat& format, IIOStream& file) { return TakeFirstImage(format.LoadSetFrom(fileName, file)); });
}

tImageSet* ImageFormatManager::LoadSet(const Kelb::String& fileName, IAbstractFormat** formatOut)
{
    // Turns a set whose first picture is missing or empty into null, so the next format gets its
    // turn. Later frames are not examined.
    auto checked = [](tImageSet* set) {
        if (set && !HasPixels(set->FirstImage())) {
            delete set;
            set = nullptr;
        }
        return set;
    };
    return FirstRead<tImageSet>(
        fileName, formatOut, [&](IAbstractFormat& format) { return checked(format.LoadSet(fileName)); },
        [&](IStreamFormat& format, IIOStream& file) { return checked(format.LoadSetFrom(fileName, file)); });
}

// Goes on to the next format when one refuses or fails, so the file may end up in a format other
// than its extension says. For "a.png" nothing moves to the front, as FormatPNG's CanSave is
// false, and the search starts at BMP.
bool ImageFormatManager::Save(const Kelb::String& fileName, const ImageData* image)
{
    if (!image)
        return false;
    std::vector<IAbstractFormat*> formats = Ordered();
    // The format the name asks for goes first.
    const auto named = std::find_if(formats.begin(), formats.end(), [&](IAbstractFormat* f) {
        return MatchesFilter(fileName, f->FileFilter()) && f->CanSave(image);
    });
    // Rotating keeps the others in order: for "a.tga", BMP, ZUB, PNG, TGA becomes TGA, BMP, ZUB,
    // PNG.
    if (named != formats.end())
        std::rotate(formats.begin(), named, named + 1);
    for (IAbstractFormat* format : formats)
        if (format->CanSave(image) && format->Save(fileName, image, nullptr))
            return true;
    return false;
}

} // namespace Kelb::Graphic
