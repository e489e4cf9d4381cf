// The application and user-data folders.
#include "foundation/Convert.h"
#include "foundation/FileLocator.h"
#include "foundation/FileUtil.h"
#include "framework/Framework.h"
#include "platform/win32/AppData.h"

namespace Kelb::Gamebase {

bool Framework::SetupPaths(const Kelb::String& projectFile, const Kelb::String& userSubFolder)
{
    assetProjectFile = projectFile;
    const Kelb::String appData = Win::Util::AppDataPath();
    Kelb::String folder = Win::Util::AppPath();
    const Kelb::String startup = CommandLineSwitch("startuppath");
    if (startup.Length()) {
        folder = startup;
    }
    // The application-data paths of the platform layer use the same sub-folder, so
    // the configuration, the settings and the savegame share one folder.
    Win::Util::SetAppDataSubFolder(Kelb::Convert::ToUTF8(userSubFolder));
    valueStorage.SetUserDataFolder(Win::Util::UserDataFolder());
    valueStorage.SetAppFolder(folder);

    auto* locator = Kelb::IO::FileLocator::Instance();
    locator->AddSourceFolder(valueStorage.UserDataFolder().CStr());
    locator->AddSourceFolder(valueStorage.AppFolder().CStr());

    if (appData.Length()) {
        return Win::Util::CreateSubDir(UserDataPath(Kelb::String()), "\\/");
    }
    return true;
}

Kelb::String Framework::AppPath(const Kelb::String& name)
{
    return Kelb::String(valueStorage.AppPath(name.CStr()));
}

Kelb::String Framework::UserDataPath(const Kelb::String& name)
{
    return Kelb::String(valueStorage.UserDataPath(name.CStr()));
}

} // namespace Kelb::Gamebase
