/*
 * Forwards asset lookups to function pointers held in one function-local static, built on the
 * first call to Assets, so hooks can be installed even during static initialisation.
 */
#include "gui/AssetAccess.h"

namespace GUI {

AssetHooks& Assets()
{
    static AssetHooks hooks;
    return hooks;
}

XFont* FindFontAsset(Kelb::IService* loader, const Kelb::String& name)
{
    return loader && Assets().font ? Assets().font(loader, name.CStr()) : nullptr;
}

bool FindSectionAsset(Kelb::IService* loader, const Kelb::String& name, XTextureSection* out)
{
    // A null loader or output pointer fails before the hook runs.
    return loader && out && Assets().section && Assets().section(loader, name.CStr(), out);
}

bool FindImageFile(Kelb::IService* loader, const Kelb::String& name, Kelb::String* out)
{
    return loader && out && Assets().imageFile && Assets().imageFile(loader, name.CStr(), out);
}

IBackgroundImage* MakeBackgroundImage() { return Assets().makeBackground ? Assets().makeBackground() : nullptr; }

} // namespace GUI
