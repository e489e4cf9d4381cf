/*
 * Checks how the user's data folder, a shared sub-folder setting and a file name are joined into a
 * path, and how setup creates the sub-folder and passes the project's path to a loader.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/AppData.h"
#include "tests/platform/win32/win32_test_util.h"

namespace U = Win::Util;

namespace {

// Restores the sub-folder setting, which outlives a test. The old value is read on construction,
// so the guard must stand before the first change.
struct SubFolderGuard {
    Kelb::String saved = U::AppDataSubFolder();
    ~SubFolderGuard() { U::SetAppDataSubFolder(saved); }
};

Kelb::String g_loaded;
// Keeps the path for the test to read after setup, and reports success so that a false result from
// setup has another cause.
bool RecordLoad(const Kelb::String& path)
{
    g_loaded = path;
    return true;
}

} // namespace

TEST(AppData, UserPathsJoinFolderSubFolderAndName)
{
    UserFolders folders;
    SubFolderGuard guard;
    const Kelb::String f = folders.dir.Engine("share");

    U::SetAppDataSubFolder("Kelb Games\\Ziz Wendrel");
    EXPECT_EQ(U::UserAppDataPath("settings.dat"), f + "\\Kelb Games\\Ziz Wendrel\\settings.dat");
    // The name's own leading separator serves as the joint, so one backslash stands there, not
    // two.
    EXPECT_EQ(U::UserAppDataPath("\\savegame.dat"), f + "\\Kelb Games\\Ziz Wendrel\\savegame.dat");
    EXPECT_EQ(U::UserDataFolder(), f + "\\Kelb Games\\Ziz Wendrel");

    // A folder that ends in a separator gets no second one.
    ScopedEnv trailing("XDG_DATA_HOME", folders.dir.Native("share") + "/");
    EXPECT_EQ(U::UserAppDataPath("settings.dat"), f + "\\Kelb Games\\Ziz Wendrel\\settings.dat");

    U::SetAppDataSubFolder("");
    EXPECT_EQ(U::UserAppDataPath("x.dat"), f + "\\x.dat");
}

TEST(AppData, SetupCreatesTheSubFolderAndLoadsTheProject)
{
    UserFolders folders;
    SubFolderGuard guard;
    g_loaded = "";
    EXPECT_TRUE(U::SetupApplicationData("nimbel.assetproject", "Kelb Games\\Ziz Wendrel", &RecordLoad));
    EXPECT_TRUE(std::filesystem::is_directory(folders.dir.path / "share" / "Kelb Games" / "Ziz Wendrel"));
    EXPECT_EQ(U::AppDataSubFolder(), Kelb::String("Kelb Games\\Ziz Wendrel"));
    std::string loaded = g_loaded.CStr();
    EXPECT_NE(loaded.find("nimbel.assetproject"), std::string::npos);
    EXPECT_EQ(loaded.find('/'), std::string::npos);

    // A sub-folder that cannot be made: a file stands in its way.
    folders.dir.Put("share/blocked", "x");
    EXPECT_FALSE(U::SetupApplicationData("p", "blocked\\inner", &RecordLoad));
}
