// The two folders of the process: the application folder (program data) and the
// user-data folder (configuration, settings, savegame).
#pragma once
#include "foundation/Service.h"
#include "foundation/String.h"

namespace Kelb::Gamebase {

class IValueStorage : public Kelb::IService {
public:
    // name inside the user-data folder. The text is shared by every caller and
    // overwritten by the next call: copy it at once.
    virtual const char* UserDataPath(const char* name) = 0;
    // name inside the application folder; shared like UserDataPath's result.
    virtual const char* AppPath(const char* name) = 0;
};

class ValueStorage : public Kelb::Service::ServiceImpl<IValueStorage> {
public:
    const char* UserDataPath(const char* name) override;
    const char* AppPath(const char* name) override;

    const Kelb::String& UserDataFolder() const { return userDataFolder; }
    const Kelb::String& AppFolder() const { return appFolder; }
    void SetUserDataFolder(const Kelb::String& folder) { userDataFolder = folder; }
    void SetAppFolder(const Kelb::String& folder) { appFolder = folder; }

private:
    // UTF-8 texts.
    Kelb::String userDataFolder;
    Kelb::String appFolder;
};

} // namespace Kelb::Gamebase
