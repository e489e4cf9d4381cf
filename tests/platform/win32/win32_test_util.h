// Helpers of the platform tests: a temp folder and environment variables set for one test.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

#include "tests/foundation/temp_folder.h"

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// The user's folders (data and configuration, where the registry lives) moved into a temp folder.
struct UserFolders {
    TempFolder dir;
    ScopedEnv data{"XDG_DATA_HOME", dir.Native("share")};
    ScopedEnv config{"XDG_CONFIG_HOME", dir.Native("config")};
};
