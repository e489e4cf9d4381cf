/*
 * Joins the shell's per-user or all-users data folder, one process-wide sub-folder and a name into
 * paths, built afresh on each call, so a changed sub-folder shows in the next path asked for.
 */
#include "platform/win32/AppData.h"
#include "foundation/ModulePath.h"
#include "foundation/Path.h"

namespace Win::Util {

Kelb::String& AppDataSubFolder()
{
    // Built on the first call, so initialisers of other static objects can use it too.
    static Kelb::String subFolder;
    return subFolder;
}

void SetAppDataSubFolder(const Kelb::String& subFolder)
{
    AppDataSubFolder() = subFolder;
}

Kelb::String UserDataFolder()
{
    return Kelb::Path::Append(AppDataPath(), AppDataSubFolder(), Kelb::Path::kSeparators);
}

Kelb::String UserAppDataPath(const Kelb::String& name)
{
    return Kelb::Path::Append(UserDataFolder(), name, Kelb::Path::kSeparators);
}

Kelb::String CommonAppDataPath(const Kelb::String& name)
{
    Kelb::String folder = Kelb::Path::Append(CommonAppDataPath(), AppDataSubFolder(), Kelb::Path::kSeparators);
    return Kelb::Path::Append(folder, name, Kelb::Path::kSeparators);
}

bool SetupApplicationData(const Kelb::String& projectFile, const Kelb::String& subFolder, ProjectLoader loader)
{
    // Must come first: UserAppDataPath below already reads the stored sub-folder.
    SetAppDataSubFolder(subFolder);
    if (subFolder.Length() && !CreateSubDir(UserAppDataPath(""), Kelb::Path::kSeparators))
        return false;
    if (!loader)
        return true;
    return loader(Kelb::Path::AppFilePath("%s", projectFile.CStr()));
}

} // namespace Win::Util
