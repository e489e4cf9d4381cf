// Paths in the user's application-data folder: the shell's folder, the
// application's sub-folder ("Kelb Games\Ziz Wendrel" for the game) and a name.
#pragma once
#include "foundation/FileUtil.h"
#include "foundation/String.h"

namespace Win::Util {

// The application's sub-folder of the application-data folder (empty until set).
Kelb::String& AppDataSubFolder();
void SetAppDataSubFolder(const Kelb::String& subFolder);

// The per-user data folder: the application-data folder joined with the sub-folder.
// Every user path of the program is built from this one function.
Kelb::String UserDataFolder();
// UserDataFolder joined with name. Creates nothing.
Kelb::String UserAppDataPath(const Kelb::String& name);
// The same below the all-users application-data folder.
Kelb::String CommonAppDataPath(const Kelb::String& name);

// Loads an asset project file (full path); true on success.
using ProjectLoader = bool (*)(const Kelb::String& projectPath);

// Stores the sub-folder; when it is not empty, creates every level of the user
// data folder (false when that fails); then loads the project file from the
// application folder through loader (true when no loader is given).
bool SetupApplicationData(const Kelb::String& projectFile, const Kelb::String& subFolder,
                          ProjectLoader loader = nullptr);

} // namespace Win::Util
