/*
 * Checks where a program's user files and application files are looked up, and that a
 * configuration written there can be read back. Paths are built with backslashes, while the tests
 * look at the real folders through std::filesystem. The fixture redirects the data home to a
 * temporary folder before the framework is built, and afterwards takes its folders out of the
 * shared file locator. The last test uses the path storage alone and pins down how long a returned
 * text stays valid.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "TestFramework.h"
#include "foundation/FileLocator.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "platform/win32/AppData.h"

using testing_fw::TestFramework;

namespace {

namespace fs = std::filesystem;

// "/a/b" as the file layer writes it: "\a\b".
std::string Backslashed(std::string path)
{
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
    return path;
}

// Points $XDG_DATA_HOME at a fresh temporary folder while it lives.
struct TempDataHome {
    TempDataHome()
    {
        // mkdtemp overwrites the X's in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/fw_xdg_XXXXXX";
        folder = mkdtemp(pattern);
        const char* old = std::getenv("XDG_DATA_HOME");
        // Tells an unset variable from an empty one, so the destructor can restore either. The
        // text is copied because setenv may invalidate the pointer from getenv.
        hadOld = old != nullptr;
        if (old) {
            saved = old;
        }
        setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~TempDataHome()
    {
        if (hadOld) {
            setenv("XDG_DATA_HOME", saved.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        // The overload with an error code doesn't throw, which matters inside a destructor.
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    std::string folder;
    std::string saved;
    bool hadOld = false;
};

struct ValueStorageTest : ::testing::Test {
    ~ValueStorageTest() override
    {
        // The locator is a singleton and would carry these folders into later tests. The members
        // are still alive here, so the framework can be asked for them.
        auto* locator = Kelb::IO::FileLocator::Instance();
        locator->RemoveSourceFolder(framework.Storage().UserDataFolder().CStr());
        locator->RemoveSourceFolder(framework.Storage().AppFolder().CStr());
    }
    // Declared before the framework, so the variable is set before the framework is built and
    // restored only after it is gone.
    TempDataHome home;
    TestFramework framework;
};

TEST_F(ValueStorageTest, UserFilesShareOneFolderBelowTheDataHome)
{
    ASSERT_TRUE(framework.SetupPaths("nimbel.assetproject", "Kelb Games\\Ziz Wendrel"));
    EXPECT_EQ(framework.AssetProjectFile(), Kelb::String("nimbel.assetproject"));

    const std::string base = Backslashed(home.folder) + "\\Kelb Games\\Ziz Wendrel";
    EXPECT_EQ(std::string(framework.UserDataPath("morvane.cfg").CStr()), base + "\\morvane.cfg");
    EXPECT_EQ(std::string(framework.UserDataPath("settings.dat").CStr()), base + "\\settings.dat");
    EXPECT_EQ(std::string(framework.UserDataPath("savegame.dat").CStr()), base + "\\savegame.dat");
    // An empty name gives the folder itself, without a trailing backslash.
    EXPECT_EQ(std::string(framework.UserDataPath("").CStr()), base);
    EXPECT_TRUE(fs::is_directory(fs::path(home.folder) / "Kelb Games" / "Ziz Wendrel"));
    EXPECT_EQ(Win::Util::UserAppDataPath("settings.dat"), framework.UserDataPath("settings.dat"));

    EXPECT_EQ(framework.AppPath("data\\menu"), Win::Util::AppPath() + "\\data\\menu");
    const auto& folders = Kelb::IO::FileLocator::Instance()->SourceFolders();
    // Guards the index size() - 2 below.
    ASSERT_GE(folders.size(), 2u);
    EXPECT_EQ(folders[folders.size() - 2], framework.Storage().UserDataFolder());
    EXPECT_EQ(folders.back(), framework.Storage().AppFolder());

    // The engine configuration goes there and comes back.
    framework.BindAction(4, 0x2A);
    framework.SoundLibraryName() = "Tembrel.dll";
    {
        // The inner scope closes the stream, so the file is complete before it is read back.
        Kelb::IO::FileStream out(framework.UserDataPath("morvane.cfg"), kStreamWrite);
        ASSERT_TRUE(out.IsOpen());
        ASSERT_TRUE(framework.SaveConfig(out));
    }
    EXPECT_TRUE(fs::is_regular_file(fs::path(home.folder) / "Kelb Games" / "Ziz Wendrel" / "morvane.cfg"));
    // A second framework does the loading, so the values can only come from the file.
    TestFramework other;
    ASSERT_TRUE(other.SetupPaths("nimbel.assetproject", "Kelb Games\\Ziz Wendrel"));
    Kelb::IO::FileStream in(other.UserDataPath("morvane.cfg"), kStreamRead);
    ASSERT_TRUE(other.LoadConfig(in));
    EXPECT_EQ(other.BoundKey(4), 0x2Au);
    EXPECT_EQ(other.soundLibraryName, Kelb::String("Tembrel.dll"));
    // The fixture cleans up only after its own framework.
    Kelb::IO::FileLocator::Instance()->RemoveSourceFolder(other.Storage().UserDataFolder().CStr());
    Kelb::IO::FileLocator::Instance()->RemoveSourceFolder(other.Storage().AppFolder().CStr());
}

TEST_F(ValueStorageTest, StartupPathSwitchSetsTheApplicationFolder)
{
    struct Case {
        const char* line;
        std::string appPathOfLevel;
    };
    // The switch takes '-' or '/' in either case. Forward slashes become backslashes and a
    // trailing one is not doubled; without a value the program's own folder is used.
    const Case cases[] = {
        {"game.exe -STARTUPPATH D:\\games", "D:\\games\\level"},
        {"game.exe /startuppath D:\\games\\", "D:\\games\\level"},
        {"game.exe -startuppath D:/games/", "D:\\games\\level"},
        {"game.exe -startuppath", std::string(Win::Util::AppPath().CStr()) + "\\level"},
    };
    for (const auto& c : cases) {
        framework.arguments = TestFramework::SplitCommandLine(c.line);
        ASSERT_TRUE(framework.SetupPaths("p", "Sub"));
        EXPECT_EQ(std::string(framework.AppPath("level").CStr()), c.appPathOfLevel) << c.line;
        auto* locator = Kelb::IO::FileLocator::Instance();
        locator->RemoveSourceFolder(framework.Storage().AppFolder().CStr());
    }
}

TEST(ValueStorage, JoinsAndSharesItsResultText)
{
    Kelb::Gamebase::ValueStorage storage;
    storage.SetAppFolder("C:\\game");
    storage.SetUserDataFolder("C:\\user\\");
    // Results share one buffer, so a caller that needs a path beyond the next call must copy it.
    const char* first = storage.AppPath("a.txt");
    EXPECT_STREQ(first, "C:\\game\\a.txt");
    const char* second = storage.AppPath("b.txt");
    EXPECT_STREQ(first, "C:\\game\\b.txt"); // the earlier text shows the newer result
    EXPECT_STREQ(second, "C:\\game\\b.txt");
    EXPECT_STREQ(storage.UserDataPath("x"), "C:\\user\\x");
    EXPECT_STREQ(storage.AppPath("b.txt"), "C:\\game\\b.txt");
    // Null acts like an empty name, and the trailing backslash of the folder is dropped.
    EXPECT_STREQ(storage.UserDataPath(nullptr), "C:\\user");
    storage.SetAppFolder("C:/game/");
    EXPECT_STREQ(storage.AppPath("c"), "C:\\game\\c");
    // A result longer than the first buffer leaves the earlier text readable.
    const std::string longName(6000, 'n');
    const char* shortOne = storage.AppPath("s");
    const char* longOne = storage.AppPath(longName.c_str());
    EXPECT_EQ(std::string(longOne), "C:\\game\\" + longName);
    // The long result went to a new buffer and the old one was kept, so this pointer still reads
    // its text. Later results go to the new buffer, which is why longOne changes below.
    EXPECT_STREQ(shortOne, "C:\\game\\s");
    EXPECT_STREQ(storage.AppPath("t"), "C:\\game\\t");
    EXPECT_STREQ(longOne, "C:\\game\\t");
    EXPECT_FALSE(storage.OnNotify("x", nullptr));
    EXPECT_FALSE(storage.NotifyService("Nobody", "x"));
}

} // namespace
