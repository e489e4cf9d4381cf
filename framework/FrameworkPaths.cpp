// The application and user-data folders.
#include "foundation/Convert.h"
#include "foundation/FileLocator.h"
#include "foundation/FileUtil.h"
#include "foundation/Path.h"
#include "framework/Framework.h"

namespace Kelb::Gamebase {

bool Framework::SetupPaths(const Kelb::String& projectFile, const Kelb::String& userSubFolder)
{
    assetProjectFile = projectFile;
    // Every per-user file lives below this one base folder.
    const Kelb::String appData = Win::Util::AppDataPath();
    Kelb::String folder = Win::Util::AppPath();
    const Kelb::String startup = CommandLineSwitch("startuppath");
    if (startup.Length()) {
        folder = startup;
    }
    const Kelb::String subFolder = Kelb::Convert::ToUTF8(userSubFolder);
    valueStorage.SetUserDataFolder(Kelb::Path::Append(appData, subFolder, "\\/"));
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
