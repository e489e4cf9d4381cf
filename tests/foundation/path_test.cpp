/*
 * Checks the path functions as text in and text out: joining, normalising, splitting, comparing
 * and relating paths. Both slashes are accepted as separators, and normalised results use the
 * backslash. Comparisons ignore letter case, while a common path keeps the spelling of the first
 * argument.
 */
#include <gtest/gtest.h>

#include "foundation/Path.h"

namespace P = Kelb::Path;
using Kelb::String;

TEST(Path, AppendJoinsAndNormalises)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* result;
    } cases[] = {
        {"C:\\game", "data\\level", "C:\\game\\data\\level"},
        {"C:\\game\\", "\\data", "C:\\game\\data"},
        {"C:\\game", "data/sub/x.bin", "C:\\game\\data\\sub\\x.bin"},
        {"C:\\game\\", "", "C:\\game"},
        {"", "x", "x"},
        {"C:\\a", "\\x.bin", "C:\\a\\x.bin"},
        {"C:\\u", "data\\..\\x", "C:\\u\\x"},
        {"/home/u", "data/x.bin", "\\home\\u\\data\\x.bin"},
        {"\\home\\u\\", "..\\v", "\\home\\v"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::Append(c.folder, c.name), c.result) << c.folder << " + " << c.name;
}

TEST(Path, NormalizeTable)
{
    // A ".." is folded with the name before it only if that name has a separator in front and
    // something follows the "..". So C:\a\..\..\b loses a and one "..", and the second stays
    // because only the drive is left before it.
    struct Case {
        const char* path;
        const char* result;
    } cases[] = {
        {"C:\\a\\b\\..\\c", "C:\\a\\c"},
        {"C:\\a\\.\\b", "C:\\a\\b"},
        {"C:\\a\\b\\..", "C:\\a\\b\\.."},
        {"C:\\a\\..\\..\\b", "C:\\..\\b"},
        {"a\\..\\b", "a\\..\\b"},
        {"C:\\", "C:\\"},
        {"C:/a//b/", "C:\\a\\b"},
        {"nosep", "nosep"},
        // A leading separator and a network root stay, also with steps left over.
        {"\\x", "\\x"},
        {"/a/../../b", "\\..\\b"},
        {"\\\\server\\share\\.\\x", "\\\\server\\share\\x"},
        {"//server/a/../b", "\\\\server\\b"},
        {"\\", "\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(P::Normalize(c.path), c.result) << c.path;
}

TEST(Path, RelativeFolderAndNames)
{
    EXPECT_FALSE(P::IsRelative("C:\\x"));
    EXPECT_FALSE(P::IsRelative("\\\\server\\x"));
    EXPECT_FALSE(P::IsRelative("\\x")); // the root on this platform
    EXPECT_FALSE(P::IsRelative("/x"));
    EXPECT_TRUE(P::IsRelative("x"));
    EXPECT_TRUE(P::IsRelative(""));
    EXPECT_TRUE(P::IsRelative("data\\x.bin"));

    struct Case {
        // The functions in this table share one signature, so a single loop can run them all.
        String (*op)(const String&, const String&);
        const char* path;
        const char* result;
    } cases[] = {
        {P::Folder, "C:\\a\\b.txt", "C:\\a"},
        {P::Folder, "b.txt", ""},
        {P::FileName, "C:\\a\\b.txt", "b.txt"},
        {P::FileName, "b.txt", "b.txt"},
        {P::FileName, "C:\\a\\", ""},
        {P::ParentFolder, "C:\\game\\RELEASE", "C:\\game"},
        {P::ParentFolder, "C:\\game\\RELEASE\\", "C:\\game"},
        {P::ParentFolder, "C:\\", "C:\\"},
        {P::FolderName, "C:\\a\\b\\", "b"},
        {P::FolderName, "abc\\", "abc"},
        {P::FileNameWithoutExtension, "data\\level.lvl", "level"},
        {P::AddSeparator, "C:\\a", "C:\\a\\"},
        {P::AddSeparator, "C:\\a/", "C:\\a/"},
        {P::AddSeparator, "", "\\"},
        {P::RemoveTrailingSeparator, "C:\\a\\", "C:\\a"},
    };
    // A call through a pointer cannot use default arguments, so the separators are passed
    // explicitly.
    for (const auto& c : cases)
        EXPECT_EQ(c.op(c.path, P::kSeparators), c.result) << c.path;

    EXPECT_EQ(P::RemoveExtension("data\\level.lvl"), "data\\level");
    EXPECT_EQ(P::RemoveExtension("dir.old\\level"), "dir");
    EXPECT_EQ(P::RemoveExtension(".profile"), ".profile");
    EXPECT_EQ(P::Extension("a.png"), "png");
    EXPECT_EQ(P::Extension("a."), "");
    EXPECT_EQ(P::ChangeExtension("a.png", "tga"), "a.tga");
    EXPECT_EQ(P::ReplaceFileName("C:\\a\\b.txt", "c.txt"), "C:\\a\\c.txt");
    // The search starts at index 3, past the slash at 2, and finds the backslash at 4.
    EXPECT_EQ(P::FindSeparator("ab/c\\d", 3), 4);
    EXPECT_EQ(P::FindSeparator("abc", 0), -1);
    // A strchr over a set of separators would also match the set's terminator, so the zero
    // character is checked on its own.
    EXPECT_FALSE(P::IsSeparator('\0'));
}

TEST(Path, ComparisonsAndCommonParts)
{
    EXPECT_EQ(P::CompareNoCase("map.dat", "MAP.DAT"), 0);
    EXPECT_EQ(P::CompareNoCase("ab", "abc"), -1);
    EXPECT_EQ(P::CompareNoCase("b", "A"), 1);
    EXPECT_TRUE(P::StartsWith("C:\\game", "C:\\"));
    EXPECT_FALSE(P::StartsWith("C:", "C:\\"));
    EXPECT_TRUE(P::IsValidFileName("a\\b.txt"));
    EXPECT_FALSE(P::IsValidFileName("a?.txt"));
    EXPECT_FALSE(P::IsValidFileName(""));
    EXPECT_EQ(P::CommonPath("C:\\a\\b", "c:\\A\\c"), "C:\\a");
    // A common part that is just the root keeps its separator.
    EXPECT_EQ(P::CommonPath("C:\\x", "C:\\y"), "C:\\");
    EXPECT_EQ(P::CommonPath("", "C:\\y"), "");
    EXPECT_TRUE(P::Contains("C:\\a\\", "C:\\a\\b\\c"));
    EXPECT_FALSE(P::Contains("C:\\a\\b", "C:\\a\\c"));
    // With true the path ends in a file, which is not counted as a level: from C:\a\b one step up
    // reaches C:\a, then c\g.txt follows.
    EXPECT_EQ(P::RelativePath("C:\\a\\b\\f.txt", true, "C:\\a\\c\\g.txt", true), "..\\c\\g.txt");
    EXPECT_EQ(P::RelativePath("C:\\a", false, "C:\\a\\x", false), "x");
    // No relative path leads to another drive, so the target comes back whole.
    EXPECT_EQ(P::RelativePath("C:\\a", false, "D:\\x", false), "D:\\x");
    EXPECT_EQ(P::RelativePath("C:\\a", false, "C:\\a", false), ".");
}
