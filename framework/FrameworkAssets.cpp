// The asset builder and the framework's asset accessors.
#include <iterator>

#include "Common/Grafik/ImageFormatManager.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/XmlElement.h"
#include "framework/Asset.h"
#include "framework/AssetLoader.h"
#include "framework/Framework.h"

namespace Kelb::Gamebase {

using namespace Morvane::Asset;
using Kelb::Strings::XMLElement;

namespace {

// A null result means there is no usable loader under that name; the dynamic_cast also yields null
// for a service of another class. Each caller here tests for it before use.
IAssetLoader* FindLoader()
{
    return dynamic_cast<IAssetLoader*>(Kelb::Service::Environment::Instance()->Service("AssetLoader"));
}

// T has to be the class that CreateAssets stores for this type, such as XAssetValueList for
// kAssetParameterTable; the cast turns a mismatch into null, the same result as an entry without
// an object.
template <class T>
T* Find(IAssetLoader* loader, i32 type, const Kelb::String& name)
{
    return dynamic_cast<T*>(loader->AssetByName(type, name.CStr()));
}

// Images below 8 bits per pixel do not start their pixels on bytes; views need them to.
void WidenToBytes(Kelb::Graphic::ContextDescriptor& context, const char* name)
{
    // Zero width marks a context without pixels, so there is nothing to convert. A 4-bit image
    // goes on to the conversion, an 8-bit one returns here.
    if (context.Width() == 0 || context.BitsPerPixel() >= 8) {
        return;
    }
    // A failure is only logged. If the depth is still below 8 afterwards, BuildSections turns down
    // the sections cut from this image.
    if (!context.ConvertSelfTo(Kelb::Graphic::IF_PALETTED_8, 0, 0, 0, 0, 0, 0, 0, 0)) {
        DebugLog("Framework::CreateAssets Image %s could not be widened to 8 bits", name);
    }
}

// Creates objects only for images marked AsImage="1". It has to run before BuildSections, which
// looks these objects up by name and points into their pixels.
void BuildImages(IAssetLoader* loader, Framework& framework)
{
    auto* images = dynamic_cast<IImageFormatManager*>(Kelb::Service::Environment::Instance()->Service("ImageLoader"));
    // Without a registered "ImageLoader" service of the right class, the built-in manager does the
    // decoding.
    if (!images) {
        images = ImageFormatManager::Instance();
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetImage); ++i) {
        XMLElement* element = loader->Element(kAssetImage, i);
        if (!element || element->Attribute("AsImage") != Kelb::String("1")) {
            continue;
        }
        // An object already in the table is reused and only its context is replaced, so pointers
        // to the asset stay valid. A new object is stored before loading, so a failed load still
        // leaves an asset in the table, one without pixels.
        auto* asset = dynamic_cast<XAssetImage*>(loader->AssetAt(kAssetImage, u32(i)));
        if (!asset) {
            asset = new XAssetImage;
            loader->SetAsset(kAssetImage, u32(i), asset);
        }
        const Kelb::String path = framework.AppPath(element->Attribute("File"));
        // The returned image belongs to this function, which deletes it once the context has been
        // made from it. A null result leaves the context as it was.
        if (Kelb::Graphic::ImageData* image = images->Load(path, nullptr)) {
            asset->context = Kelb::Graphic::ContextDescriptor(*image);
            delete image;
            WidenToBytes(asset->context, element->Attribute("Name").CStr());
        }
    }
}

// Turns each section into a window onto its image's pixels instead of a picture of its own. A
// section that fails a check gets no object, and the loop goes on with the next.
void BuildSections(IAssetLoader* loader)
{
    using Kelb::Convert::ToI32;
    for (i32 i = 0; i < loader->AssetCount(kAssetImageSection); ++i) {
        XMLElement* element = loader->Element(kAssetImageSection, i);
        if (!element) {
            continue;
        }
        const Kelb::String imageName = element->Attribute("Image");
        auto* image = Find<XAssetImage>(loader, kAssetImage, imageName);
        // This catches an image name that is unknown, an image not marked AsImage, and one whose
        // file did not load.
        if (!image || image->context.Width() == 0) {
            continue;
        }
        const i32 x = ToI32(element->Attribute("X"), 10);
        const i32 y = ToI32(element->Attribute("Y"), 10);
        const i32 w = ToI32(element->Attribute("W"), 10);
        const i32 h = ToI32(element->Attribute("H"), 10);
        Kelb::Graphic::ContextDescriptor& pixels = image->context;
        // The sums are done in 64 bits because x and w come straight from the XML: x = 2147483647
        // with w = 1 would overflow an i32. In an image 64 pixels wide, x = 48 with w = 16 ends at
        // 64 and fits, while w = 17 ends at 65 and is refused.
        const bool inside = x >= 0 && y >= 0 && w > 0 && h > 0 && i64(x) + w <= pixels.Width() &&
                            i64(y) + h <= pixels.Height();
        // PixelAddress needs a pixel that starts on a byte, so an image still below 8 bits is
        // refused here too, with the same message.
        if (!inside || pixels.BitsPerPixel() < 8) {
            DebugLog("Framework::CreateAssets Section %s (%d, %d, %d, %d) does not lie inside image %s",
                     element->Attribute("Name").CStr(), x, y, w, h, imageName.CStr());
            continue;
        }
        auto* section = dynamic_cast<XAssetImageSection*>(loader->AssetAt(kAssetImageSection, u32(i)));
        if (!section) {
            section = new XAssetImageSection;
            loader->SetAsset(kAssetImageSection, u32(i), section);
        }
        // The pitch is that of the whole image, not of the section: in an 8-bit image with a pitch
        // of 64, a section 16 pixels wide still steps 64 bytes from row to row. The image's pixels
        // must therefore outlive the section and must not be reallocated while it exists.
        section->context.AttachData(w, h, pixels.Pitch(), pixels.ImageFormat(), pixels.PixelAddress(x, y));
        // Paletted pixels are only indices, so the section needs the image's colours to be drawn
        // alike.
        if (pixels.HasPalette()) {
            section->context.SetPalette(pixels.GetPalette());
        }
    }
}

} // namespace

// Registers the loader first, because FindLoader goes through the service environment, and then
// fills its table type by type. False comes back only when the loader cannot be found; an image
// that does not load or a section outside its image leaves the result true.
bool Framework::CreateAssets()
{
    auto* environment = Kelb::Service::Environment::Instance();
    environment->SetService("AssetLoader", XAssetLoader::Instance());
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        return false;
    }
    using Kelb::Convert::ToF32;
    using Kelb::Convert::ToU32;

    // Only the first text base entry is used; further ones are ignored.
    if (loader->AssetCount(kAssetTextbase) > 0) {
        const Kelb::String path = AppPath(loader->Attribute(kAssetTextbase, 0, "File"));
        Kelb::IO::FileStream stream(path, kStreamRead);
        if (!stream.IsGood()) {
            DebugLog("Failed to load database from %s", path.CStr());
        }
        LoadDatabase(stream);
    }

    // From here on, new objects are handed to the loader's table and are not kept elsewhere;
    // ReleaseAssets fetches them from there and deletes them.
    for (i32 i = 0; i < loader->AssetCount(kAssetSpline); ++i) {
        auto* spline = new XAssetSpline;
        spline->ReadXML(loader->Element(kAssetSpline, i));
        loader->SetAsset(kAssetSpline, u32(i), spline);
    }
    // Only the file name is kept. The text is read from disk when ScriptText asks for it.
    for (i32 i = 0; i < loader->AssetCount(kAssetScript); ++i) {
        auto* script = new XAssetScript;
        script->file = loader->Attribute(kAssetScript, u32(i), "File");
        loader->SetAsset(kAssetScript, u32(i), script);
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetLayeredMap); ++i) {
        auto* map = new XAssetLayeredMap;
        map->name = loader->Attribute(kAssetLayeredMap, u32(i), "Name");
        map->dataFile = loader->Attribute(kAssetLayeredMap, u32(i), "DataFile");
        loader->SetAsset(kAssetLayeredMap, u32(i), map);
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetAnimation); ++i) {
        auto* animation = new XAssetAnimation;
        // An entry without an element still gets an animation, with no frames, so table entry and
        // animationId exist for each index.
        if (XMLElement* element = loader->Element(kAssetAnimation, i)) {
            for (XMLElement* child = element->FirstChild(); child; child = child->NextSibling()) {
                if (child->Type() == Kelb::String("Frame")) {
                    animation->animation.frames.push_back(
                        {child->Attribute("Section"), ToF32(child->Attribute("Length"))});
                }
            }
        }
        // The id is the position in the framework's own list, so the push has to come first: with
        // three animations already present the size becomes 4 and the id 3. It can differ from the
        // table index i if the list was not empty at the start.
        animations.push_back(animation->animation);
        animation->animationId = i32(animations.size() - 1);
        loader->SetAsset(kAssetAnimation, u32(i), animation);
    }
    // Sections take addresses inside the image pixels, so the images must be complete, widening
    // included, before the sections are built.
    BuildImages(loader, *this);
    BuildSections(loader);
    for (i32 i = 0; i < loader->AssetCount(kAssetTileset); ++i) {
        auto* tileset = new XAssetTileset;
        if (XMLElement* element = loader->Element(kAssetTileset, i)) {
            for (XMLElement* child = element->FirstChild(); child; child = child->NextSibling()) {
                // Children of other types add no tile.
                if (child->Type() != Kelb::String("Tile")) {
                    continue;
                }
                const u32 flags = ToU32(child->Attribute("Type"), 10);
                // A tile with both attributes becomes an animated one; Section is then not looked
                // at.
                if (child->HasAttribute("Animation")) {
                    tileset->AddAnimatedTile(child->Attribute("Animation"), flags);
                } else {
                    tileset->AddSectionTile(child->Attribute("Section"), flags);
                }
            }
        }
        loader->SetAsset(kAssetTileset, u32(i), tileset);
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetParameterTable); ++i) {
        auto* list = new XAssetValueList;
        if (XMLElement* element = loader->Element(kAssetParameterTable, i)) {
            // The type of the child is not tested, so each child element supplies a name and value
            // pair.
            for (XMLElement* child = element->FirstChild(); child; child = child->NextSibling()) {
                list->Set(child->Attribute("Name"), child->Attribute("Value"));
            }
        }
        loader->SetAsset(kAssetParameterTable, u32(i), list);
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetValueTable); ++i) {
        auto* table = new XAssetValueTable;
        if (XMLElement* element = loader->Element(kAssetValueTable, i)) {
            // Values are numbered by their order in the XML, starting at 0: the third child is set
            // under index 2, which is the index ValueList takes.
            u32 n = 0;
            for (XMLElement* child = element->FirstChild(); child; child = child->NextSibling()) {
                table->Set(n++, child->Content());
            }
        }
        loader->SetAsset(kAssetValueTable, u32(i), table);
    }
    return true;
}

// Deletes the objects made by CreateAssets and then takes the loader out of service. Pointers
// obtained from the table, and section contexts, are invalid afterwards.
void Framework::ReleaseAssets()
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        return;
    }
    // Sections view their image's pixels, so they go before the images.
    for (i32 type : {kAssetSpline, kAssetScript, kAssetLayeredMap, kAssetAnimation, kAssetTileset,
                     kAssetParameterTable, kAssetValueTable, kAssetImageSection, kAssetImage}) {
        for (i32 i = 0; i < loader->AssetCount(type); ++i) {
            // The entry is cleared straight after the delete so that the table holds no dangling
            // pointer. Entries that never got an object, such as images not marked AsImage, are
            // harmless because deleting null does nothing.
            delete loader->AssetAt(type, u32(i));
            loader->SetAsset(type, u32(i), nullptr);
        }
    }
    // The local pointer carries on after this, since FindLoader could no longer be relied on to
    // return the loader for the final ReleaseAll.
    Kelb::Service::Environment::Instance()->RemoveService("AssetLoader");
    loader->ReleaseAll();
}

// Returns the File attribute exactly as the XML gave it, without AppPath. An empty string can mean
// no loader, an unknown script or an empty attribute; the first two are logged.
Kelb::String Framework::ScriptFile(const Kelb::String& name)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("Framework::ScriptFile Missing AssetLoader Service");
        return {};
    }
    auto* script = Find<XAssetScript>(loader, kAssetScript, name);
    if (!script) {
        DebugLog("Framework::ScriptFile Script %s not found", name.CStr());
        return {};
    }
    return script->file;
}

// The file is read anew on each call, so edits on disk show up at the next one. An empty file name
// skips the read.
Kelb::String Framework::ScriptText(const Kelb::String& name)
{
    const Kelb::String file = ScriptFile(name);
    return file.Length() ? Win::Util::ReadFileText(file) : Kelb::String();
}

namespace {

// The accessor's name is passed in only for the log, so a message names the public call that
// failed. Callers turn null into an empty string or 0.
XAssetValueList* FindValueList(const Kelb::String& list, const char* accessor)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("%s Missing AssetLoader Service", accessor);
        return nullptr;
    }
    auto* values = Find<XAssetValueList>(loader, kAssetParameterTable, list);
    if (!values) {
        DebugLog("%s ValueList %s not found", accessor, list.CStr());
    }
    return values;
}

// Counterpart of FindValueList for tables addressed by position instead of by key.
XAssetValueTable* FindValueTable(const Kelb::String& table, const char* accessor)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("%s Missing AssetLoader Service", accessor);
        return nullptr;
    }
    auto* values = Find<XAssetValueTable>(loader, kAssetValueTable, table);
    if (!values) {
        DebugLog("%s ValueList %s not found", accessor, table.CStr());
    }
    return values;
}

XAssetLayeredMap* FindMapAt(i32 index)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("Framework::LayeredMapFile Missing AssetLoader Service");
        return nullptr;
    }
    // The sign is tested before the conversion, as -1 would become 4294967295 as a u32. The cast
    // gives null for an entry that is empty or of another class.
    auto* map = index < 0 ? nullptr : dynamic_cast<XAssetLayeredMap*>(loader->AssetAt(kAssetLayeredMap, u32(index)));
    if (!map) {
        DebugLog("Framework::LayeredMapFile Map not found");
    }
    return map;
}

} // namespace

Kelb::String Framework::ParameterList(const Kelb::String& list, const Kelb::String& key)
{
    XAssetValueList* values = FindValueList(list, "Framework::ParameterList");
    if (!values) {
        return {};
    }
    // Using find keeps an unknown key from being added to the list, which operator[] would do. The
    // caller cannot tell a missing key from an empty value.
    auto it = values->values.find(key);
    return it == values->values.end() ? Kelb::String() : it->second;
}

// The index follows the container's iteration order, which need not be the order in the XML. With
// ParameterListCount as the upper limit it lets a caller walk the whole list.
Kelb::String Framework::ParameterList(const Kelb::String& list, i32 index)
{
    XAssetValueList* values = FindValueList(list, "Framework::ParameterList");
    // The negative test comes before the cast to size_t, which would turn -1 into a huge number.
    if (!values || index < 0 || size_t(index) >= values->values.size()) {
        return {};
    }
    return std::next(values->values.begin(), index)->second;
}

i32 Framework::ParameterListCount(const Kelb::String& list)
{
    XAssetValueList* values = FindValueList(list, "Framework::ParameterListCount");
    return values ? i32(values->values.size()) : 0;
}

Kelb::String Framework::ValueList(const Kelb::String& table, u32 index)
{
    XAssetValueTable* values = FindValueTable(table, "Framework::ValueList");
    // The index is unsigned, so the upper limit is the only bound to check; an index equal to the
    // size is already outside.
    if (!values || index >= values->values.size()) {
        return {};
    }
    return values->values[index];
}

// A missing table or index reaches ToI32 as an empty string, so the caller gets no separate sign
// of failure.
i32 Framework::ValueListInt(const Kelb::String& table, u32 index)
{
    return Kelb::Convert::ToI32(ValueList(table, index), 10);
}

i32 Framework::ValueTableCount(const Kelb::String& table)
{
    XAssetValueTable* values = FindValueTable(table, "Framework::ValueTableCount");
    return values ? i32(values->values.size()) : 0;
}

// Valid indices for LayeredMapFile and LayeredMapName run from 0 to this count minus 1.
i32 Framework::LayeredMapCount()
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("Framework::LayeredMapCount Missing AssetLoader Service");
        return 0;
    }
    return loader->AssetCount(kAssetLayeredMap);
}

// Searches in table order, so the first of several maps with the same name wins. An unknown name
// gives an empty string without a log entry.
Kelb::String Framework::LayeredMapFile(const Kelb::String& name)
{
    IAssetLoader* loader = FindLoader();
    if (!loader) {
        DebugLog("Framework::LayeredMapFile Missing AssetLoader Service");
        return {};
    }
    for (i32 i = 0; i < loader->AssetCount(kAssetLayeredMap); ++i) {
        auto* map = dynamic_cast<XAssetLayeredMap*>(loader->AssetAt(kAssetLayeredMap, u32(i)));
        if (map && map->name == name) {
            return map->dataFile;
        }
    }
    return {};
}

Kelb::String Framework::LayeredMapFile(i32 index)
{
    XAssetLayeredMap* map = FindMapAt(index);
    return map ? map->dataFile : Kelb::String();
}

Kelb::String Framework::LayeredMapName(i32 index)
{
    XAssetLayeredMap* map = FindMapAt(index);
    return map ? map->name : Kelb::String();
}

} // namespace Kelb::Gamebase
