#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/FileLocator.h"
#include "foundation/FileStream.h"
#include "foundation/LogCapture.h"
#include "temp_folder.h"

using Kelb::IO::FileLocator;

TEST(FileLocator, FirstFolderWins)
{
    TempFolder dir;
    dir.Put("u/data/x.bin", "user");
    dir.Put("a/data/x.bin", "app");
    dir.Put("a/only.bin", "app only");
    FileLocator locator;
    locator.AddSourceFolder(dir.Engine("u").CStr());
    locator.AddSourceFolder(dir.Engine("a").CStr());
    EXPECT_EQ(Kelb::String(locator.LocateFile("data\\x.bin")), dir.Engine("u\\data\\x.bin"));
    // Forward slashes are found; the result uses backslashes.
    EXPECT_EQ(Kelb::String(locator.LocateFile("data/x.bin")), dir.Engine("u\\data\\x.bin"));
    // A leading separator is not doubled.
    const char* first = locator.LocateFile("\\only.bin");
    EXPECT_EQ(Kelb::String(first), dir.Engine("a\\only.bin"));
    locator.LocateFile("data\\x.bin");
    EXPECT_EQ(Kelb::String(first), dir.Engine("u\\data\\x.bin")); // same storage
    EXPECT_TRUE(locator.FileExists("only.bin"));
    EXPECT_FALSE(locator.FileExists("none.bin"));

    Kelb::IO::FileStream s;
    EXPECT_TRUE(locator.OpenFile("data\\x.bin", s));
    EXPECT_EQ(s.ReadU32(), 0x72657375u); // "user"
}

TEST(FileLocator, OpenFileSkipsFoldersAndReportsTheOpen)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.path / "u" / "x.bin");
    dir.Put("a/x.bin", "app!");
    FileLocator locator;
    locator.AddSourceFolder(dir.Engine("u").CStr());
    locator.AddSourceFolder(dir.Engine("a").CStr());
    Kelb::IO::FileStream s;
    EXPECT_TRUE(locator.OpenFile("x.bin", s));
    EXPECT_EQ(s.ReadU8(), 'a');
    // A stream that is already open cannot be opened again: false.
    EXPECT_FALSE(locator.OpenFile("x.bin", s));
}

TEST(FileLocator, AFolderIsNeverTakenForAFile)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.path / "u" / "x.bin");
    std::filesystem::create_directories(dir.path / "u" / "only");
    dir.Put("a/x.bin", "app!");
    FileLocator locator;
    locator.AddSourceFolder(dir.Engine("u").CStr());
    locator.AddSourceFolder(dir.Engine("a").CStr());
    EXPECT_EQ(std::string(locator.LocateFile("x.bin")), std::string(dir.Engine("a").CStr()) + "\\x.bin");
    EXPECT_TRUE(locator.FileExists("x.bin"));
    EXPECT_STREQ(locator.LocateFile("only"), "");
    EXPECT_FALSE(locator.FileExists("only"));
}

TEST(FileLocator, MissingFilesAndFoldersLog)
{
    Kelb::LogCapture log;
    FileLocator locator;
    Kelb::IO::FileStream s;
    EXPECT_FALSE(locator.OpenFile("x.bin", s));
    EXPECT_TRUE(log.Contains("Kelb::IO::FileLocator::OpenFile No source folders given when trying to open x.bin"));
    EXPECT_STREQ(locator.LocateFile("x.bin"), "");
    EXPECT_TRUE(log.Contains("Kelb::IO::FileLocator::LocateFile No source folders given when trying to open x.bin"));
    log.Clear();
    EXPECT_FALSE(locator.FileExists("x.bin"));
    EXPECT_TRUE(log.Lines().empty());

    TempFolder dir;
    locator.AddSourceFolder(dir.Engine().CStr());
    EXPECT_FALSE(locator.OpenFile("x.bin", s));
    EXPECT_TRUE(log.Contains("Kelb::IO::FileLocator::OpenFile File not found x.bin"));
    EXPECT_STREQ(locator.LocateFile("x.bin"), "");
    EXPECT_TRUE(log.Contains("Kelb::IO::FileLocator::LocateFile File not found x.bin"));
}

TEST(FileLocator, RemoveSourceFolderIsExact)
{
    FileLocator locator;
    locator.AddSourceFolder("C:\\a");
    locator.AddSourceFolder("C:\\b");
    locator.AddSourceFolder("C:\\a");
    locator.AddSourceFolder("C:\\A");
    locator.RemoveSourceFolder("C:\\a");
    std::vector<Kelb::String> left{"C:\\b", "C:\\A"};
    EXPECT_EQ(locator.SourceFolders(), left);
    EXPECT_EQ(FileLocator::Instance(), FileLocator::Instance());
}

// A name with ".." means to the locator what it means to the system: after a link, the
// parent of the link's target; after a missing folder or a file, nothing.
TEST(FileLocator, DotDotInANameIsTheSystemsAfterALink)
{
    TempFolder dir;
    dir.Put("root/s.dat", "here");
    dir.Put("root/far/s.dat", "far!");
    dir.Put("root/plain.txt", "text");
    std::filesystem::create_directories(dir.path / "root" / "far" / "deep");
    std::filesystem::create_directory_symlink("far/deep", dir.path / "root" / "l");
    FileLocator locator;
    locator.AddSourceFolder(dir.Engine("root").CStr());
    const struct {
        const char* name;
        const char* read; // null: no file
    } cases[] = {
        {"l\\..\\s.dat", "far!"},
        {"l/../s.dat", "far!"},
        {"missing\\..\\s.dat", nullptr},
        {"plain.txt\\..\\s.dat", nullptr},
        {"far\\..\\s.dat", "here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kelb::IO::FileStream s;
        EXPECT_EQ(locator.OpenFile(c.name, s), c.read != nullptr);
        const Kelb::String located(locator.LocateFile(c.name));
        EXPECT_EQ(located.Length() != 0, c.read != nullptr) << located.CStr();
        if (!c.read) continue;
        char text[5] = {};
        EXPECT_EQ(s.ReadBlock(text, 4), 4u);
        EXPECT_STREQ(text, c.read);
        Kelb::IO::FileStream again;
        ASSERT_TRUE(again.Open(located.CStr(), kStreamRead));
        char same[5] = {};
        EXPECT_EQ(again.ReadBlock(same, 4), 4u);
        EXPECT_STREQ(same, c.read);
    }
}
