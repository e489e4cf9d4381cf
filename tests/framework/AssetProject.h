// A small asset project written into a temporary folder with the engine's own writers.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "foundation/LogCapture.h"
#include "foundation/Service.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"

namespace testing_fw {

// True when the debug log received exactly this line.
inline bool Logged(const Kelb::LogCapture& capture, const std::string& line)
{
    for (const std::string& l : capture.Lines()) {
        // Captured lines keep their newline, so the text is compared with one appended. The whole
        // line must match: a longer line that merely contains the text does not count.
        if (l == line + "\n") {
            return true;
        }
    }
    return false;
}


// A test grows the XML tree with Group() and Asset(), puts images beside it with WriteImage(),
// then calls Save() for the path to load. Later changes to the tree reach the disk only with
// another Save().
class AssetProject {
public:
    AssetProject()
    {
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/fw_assets_XXXXXX";
        folder = mkdtemp(pattern);
        project = new Kelb::Strings::XMLElement("AssetProject");
        document.AddElement(project);
    }
    ~AssetProject()
    {
        // The error_code overload reports file system errors through its argument instead of
        // throwing, which a destructor must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    // A copy would share the folder, and whichever object went first would delete it under the
    // other.
    AssetProject(const AssetProject&) = delete;
    AssetProject& operator=(const AssetProject&) = delete;

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    // A group of that type, with assets added by Asset().
    Kelb::Strings::XMLElement* Group(const char* type)
    {
        auto* group = project->CreateChild("AssetGroup");
        group->SetAttribute("Type", type);
        return group;
    }
    static Kelb::Strings::XMLElement* Asset(Kelb::Strings::XMLElement* group, const char* name,
                                             std::vector<std::pair<const char*, std::string>> attributes = {},
                                             const char* element = "Asset")
    {
        auto* asset = group->CreateChild(element);
        asset->SetAttribute("Name", name);
        // Applied after Name and in the order given.
        for (auto& [key, value] : attributes) {
            asset->SetAttribute(key, value.c_str());
        }
        return asset;
    }

    // An image whose pixel (x, y) has the value x + 16 * y (truncated to the format).
    bool WriteImage(const std::string& name, i32 width, i32 height, u32 format)
    {
        Kelb::Graphic::ImageData image;
        if (!image.CreateData(width, height, format, 0)) {
            return false;
        }
        const u32 bits = image.BitsPerPixel();
        // Depths up to 8 bits hold palette indices: 16 entries at 4 bits, 256 at 8. The first
        // component wraps every 16 entries, so the other two are what keep the entries distinct.
        if (bits <= 8) {
            Kelb::Graphic::Palette palette(1u << bits);
            for (u32 i = 0; i < (1u << bits); ++i) {
                palette.SetColor(i, u8(i * 16), u8(i), u8(255 - i));
            }
            image.SetPalette(palette);
        }
        for (i32 y = 0; y < height; ++y) {
            for (i32 x = 0; x < width; ++x) {
                const u32 value = u32(x + 16 * y);
                u8* row = image.RowAddress(y);
                if (bits == 4) {
                    // Two pixels share a byte, the even x in the high half, and each write keeps
                    // the other half. Pixel (3, 1) has the value 19, so its low four bits, 3, go
                    // into the low half of row[1].
                    u8& b = row[x / 2];
                    b = (x & 1) ? u8((b & 0xF0) | (value & 0xF)) : u8((b & 0x0F) | ((value & 0xF) << 4));
                } else if (bits >= 8) {
                    // Each further byte of a pixel is one higher. At 24 bits pixel (1, 2) has the
                    // value 33 and fills bytes 3 to 5 of its row with 33, 34, 35.
                    for (u32 k = 0; k < bits / 8; ++k) {
                        row[x * (bits / 8) + k] = u8(value + k);
                    }
                }
            }
        }
        return Kelb::Graphic::ImageFormatManager::Instance()->Save(Path(name).c_str(), &image);
    }

    std::string Save(const std::string& name = "test.assetproject")
    {
        const std::string path = Path(name);
        document.Save(path.c_str());
        return path;
    }

    std::string folder;
    XML document;
    // Points at the root element that the constructor added to document; groups are created under
    // it.
    Kelb::Strings::XMLElement* project = nullptr;
};

} // namespace testing_fw
