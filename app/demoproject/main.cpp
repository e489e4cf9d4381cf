// demoproject: writes the demo's asset project, the assets of the content project that the
// demo draws: its section with the section's image, and its font. The files they name stay
// where the content project has them.
//
//   demoproject <content project> <demo project>
#include <cstdio>
#include <map>
#include <string>

#include "app/DemoLayout.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"

using Kelb::Strings::XMLElement;

namespace {

// The asset of that type and name in the project, or null.
const XMLElement* FindAsset(const XMLElement& project, const char* type, const Kelb::String& name)
{
    for (u32 g = 0; g < project.ChildCount(); ++g) {
        const XMLElement* group = project.ChildAt(g);
        if (group->Type() != Kelb::String("AssetGroup") || group->Attribute("Type") != Kelb::String(type)) continue;
        for (u32 i = 0; i < group->ChildCount(); ++i) {
            if (group->ChildAt(i)->Attribute("Name") == name) return group->ChildAt(i);
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: demoproject <content project> <demo project>\n");
        return 2;
    }
    XML source;
    const XMLElement* project = source.Load(argv[1]) ? source.FindElement("AssetProject") : nullptr;
    if (!project) {
        std::fprintf(stderr, "demoproject: no asset project in %s\n", argv[1]);
        return 1;
    }

    const XMLElement* section = FindAsset(*project, "ImageSection", Demo::kSectionName);
    const XMLElement* image = section ? FindAsset(*project, "Image", section->Attribute("Image")) : nullptr;
    const XMLElement* font = FindAsset(*project, "Font", Demo::kTitleFont);
    const std::pair<const char*, const XMLElement*> wanted[] = {
        {"Image", image}, {"ImageSection", section}, {"Font", font}};
    XML out;
    XMLElement* demo = out.CreateElement("AssetProject");
    demo->SetAttribute("Name", "ziz-demo");
    for (const auto& [type, element] : wanted) {
        if (!element) {
            std::fprintf(stderr, "demoproject: %s has no %s the demo draws (%s, %s)\n", argv[1], type,
                         Demo::kSectionName, Demo::kTitleFont);
            return 1;
        }
        XMLElement* group = demo->CreateChild("AssetGroup");
        group->SetAttribute("Type", type);
        group->AddChild(element->Clone(true));
    }
    if (!out.Save(argv[2])) {
        std::fprintf(stderr, "demoproject: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
