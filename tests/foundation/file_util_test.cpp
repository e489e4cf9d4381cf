/*
 * Checks the file helpers in Win::Util against a temporary folder: existence, directory creation,
 * whole-file reads and writes, copying, moving, deleting and listing. Text helpers and the
 * program, data and current folders are covered too. Paths are mostly passed in the engine's
 * backslash form, and results are verified through the standard library or TempFolder where the
 * helper itself should not be its own witness. Several tests change files step by step, so the
 * order of their lines matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/FileUtil.h"
#include "foundation/LogCapture.h"
#include "temp_folder.h"

namespace U = Win::Util;
using Kelb::String;

TEST(FileUtil, ExistenceTests)
{
    TempFolder dir;
    dir.Put("f.txt", "x");
    EXPECT_TRUE(U::FileExists(dir.Engine("f.txt")));
    // FileExists accepts anything present under the name, folders included; RegularFileExists is
    // the one that turns folders down.
    EXPECT_TRUE(U::FileExists(dir.Engine()));
    EXPECT_TRUE(U::DirectoryExists(dir.Engine()));
    EXPECT_FALSE(U::DirectoryExists(dir.Engine("f.txt")));
    EXPECT_TRUE(U::RegularFileExists(dir.Engine("f.txt")));
    EXPECT_FALSE(U::RegularFileExists(dir.Engine()));
    EXPECT_FALSE(U::FileExists(dir.Engine("missing")));
    EXPECT_FALSE(U::FileExists(dir.Engine("missing\\deeper")));
    EXPECT_FALSE(U::FileExists("Q:\\nothing\\here"));
    EXPECT_FALSE(U::DirectoryExists("Q:\\nothing\\here"));
    // Forward slashes work in the plain form too.
    EXPECT_TRUE(U::FileExists(String(dir.Native("f.txt").c_str())));
}

TEST(FileUtil, CreateSubDirMakesEveryMissingLevel)
{
    TempFolder dir;
    // Has to exist before the calls below, so that the failure message is captured.
    Kelb::LogCapture log;
    EXPECT_TRUE(U::CreateSubDir(dir.Engine("x\\y\\z")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "x" / "y" / "z"));
    // A folder that already exists counts as success, so callers need not test for it first.
    EXPECT_TRUE(U::CreateSubDir(dir.Engine("x\\y\\z")));
    EXPECT_TRUE(U::CreateSubDir(dir.Engine("a/b/")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / "a" / "b"));
    dir.Put("file", "");
    // A regular file stands where a parent folder is needed, so the level below cannot be made.
    // The logged path carries the long-path prefix.
    EXPECT_FALSE(U::CreateSubDir(dir.Engine("file\\sub")));
    EXPECT_TRUE(log.Contains("Win::Util::CreateSubDir  Failed to create directory \\\\?\\"));
}

TEST(FileUtil, WholeFileReadsAndWrites)
{
    TempFolder dir;
    // The explicit length keeps the zero byte inside the text. A helper that measured it as a C
    // string would write or return just "a".
    String text("a\0b", 3);
    EXPECT_TRUE(U::WriteFile(dir.Engine("t.bin"), text));
    EXPECT_EQ(U::ReadFileText(dir.Engine("t.bin")), text);
    String got;
    EXPECT_TRUE(U::ReadFile(dir.Engine("t.bin"), got));
    EXPECT_EQ(got.Length(), 3u);
    ByteBuffer bytes;
    EXPECT_FALSE(U::ReadFile(dir.Engine("none"), bytes));
    EXPECT_TRUE(bytes.Empty());
    EXPECT_TRUE(U::ReadFile(dir.Engine("none")).Empty());
    EXPECT_TRUE(U::AppendToFile(dir.Engine("t.bin"), ByteBuffer("cd", 2)));
    EXPECT_EQ(dir.Get("t.bin"), std::string("a\0bcd", 5));
    // Starts at a wrong value to prove that success overwrites it. On failure the output is set to
    // 0 rather than left at the earlier 5.
    u64 size = 7;
    EXPECT_TRUE(U::FileSize(dir.Engine("t.bin"), size));
    EXPECT_EQ(size, 5u);
    EXPECT_FALSE(U::FileSize(dir.Engine("none"), size));
    EXPECT_EQ(size, 0u);
    // WriteFile does not create missing parent folders; CreateSubDir has to come first.
    EXPECT_FALSE(U::WriteFile(dir.Engine("no\\such\\folder"), text));
    DateTime written;
    EXPECT_TRUE(U::FileWriteTime(dir.Engine("t.bin"), written));
    EXPECT_GE(written.Year(), 2020);
    EXPECT_FALSE(U::FileCreationTime(dir.Engine("none"), written));
}

TEST(FileUtil, CopyMoveDelete)
{
    TempFolder dir;
    dir.Put("a", "1");
    EXPECT_TRUE(U::CopyFile(dir.Engine("a"), dir.Engine("b"), false));
    dir.Put("c", "2");
    // The last argument permits overwriting. With false an existing target makes the call fail, so
    // "b" still holds "1" until the next line replaces it with "2".
    EXPECT_FALSE(U::CopyFile(dir.Engine("c"), dir.Engine("b"), false));
    EXPECT_TRUE(U::CopyFile(dir.Engine("c"), dir.Engine("b"), true));
    EXPECT_EQ(dir.Get("b"), "2");
    // The refused move must leave "a" in place, because the next line moves that same file.
    EXPECT_FALSE(U::MoveFile(dir.Engine("a"), dir.Engine("b"), false));
    EXPECT_TRUE(U::MoveFile(dir.Engine("a"), dir.Engine("b"), true));
    EXPECT_EQ(dir.Get("b"), "1");
    EXPECT_TRUE(U::MoveFileWriteThrough(dir.Engine("b"), dir.Engine("d")));
    EXPECT_TRUE(U::DeleteFile(dir.Engine("d")));
    // Deleting a name that is already gone reports failure.
    EXPECT_FALSE(U::DeleteFile(dir.Engine("d")));
    U::CreateSubDir(dir.Engine("e"));
    EXPECT_TRUE(U::RemoveDirectory(dir.Engine("e")));
}

TEST(FileUtil, ListingsAndWildcards)
{
    TempFolder dir;
    dir.Put("a.png", "");
    dir.Put("b.png", "");
    dir.Put("c.txt", "");
    U::CreateSubDir(dir.Engine("sub.png"));
    // The old entry shows what the last flag does: true empties the list first, false adds to it.
    std::vector<String> list{"old"};
    U::ListFiles(dir.Engine("*.png"), list, false, true);
    std::vector<String> expected{dir.Engine("a.png"), dir.Engine("b.png")};
    // Whole vectors are compared, so order counts as well as content. sub.png matches the pattern
    // but is left out because the third argument, which admits folders, is false.
    EXPECT_EQ(list, expected);
    U::ListFiles(dir.Engine("*.png"), list, true, false);
    // The two entries kept from before plus a.png, b.png and the folder sub.png make five.
    EXPECT_EQ(list.size(), 5u);
    // ListFolders replaces the list's content and skips the plain files.
    U::ListFolders(dir.Engine("*"), list);
    EXPECT_EQ(list, std::vector<String>{dir.Engine("sub.png")});

    EXPECT_TRUE(U::WildcardMatch("*.png", "a.png"));
    EXPECT_FALSE(U::WildcardMatch("*.png", "a.PNG"));
    EXPECT_TRUE(U::WildcardMatch("a?c", "abc"));
    EXPECT_FALSE(U::WildcardMatch("a?c", "ac"));
    // A star may stretch past an earlier match: the second one has to take "YbZ" to reach the
    // final c.
    EXPECT_TRUE(U::WildcardMatch("a*b*c", "aXbYbZc"));
    EXPECT_TRUE(U::WildcardMatch("*", ""));
    EXPECT_FALSE(U::WildcardMatch("a*d", "abc"));
}

TEST(FileUtil, TextHelpersAndLongPath)
{
    // Matches are taken from the left without overlap: the first two letters become "b" and the
    // third is left alone.
    EXPECT_EQ(U::ReplaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(U::ReplaceAll("x\\.\\y", "\\.\\", "\\"), "x\\y");
    // An empty search text matches nothing, so the input comes back unchanged.
    EXPECT_EQ(U::ReplaceAll("abc", "", "z"), "abc");
    String t("MiXed 1");
    U::ToUpper(t);
    EXPECT_EQ(t, "MIXED 1");
    std::u16string wide = U::LongPath("C:\\a\\.\\b/c");
    EXPECT_EQ(std::string(wide.begin(), wide.end()), "\\\\?\\C:\\a\\b\\c");
}

// AppPathOf removes the program name, then a last folder called Release in any letter case, then a
// last folder called Debug. Each check runs once and in that order, so Debug\Release loses both
// levels while Release\Debug loses only Debug.
TEST(FileUtil, ReleaseAndDebugBuildFoldersGoOneUp)
{
    struct Case {
        const char* program;
        const char* folder;
    } cases[] = {
        {"C:\\game\\Release\\x.exe", "C:\\game"},
        {"C:\\game\\release\\x.exe", "C:\\game"},
        {"C:\\game\\DEBUG\\x.exe", "C:\\game"},
        {"C:\\game\\bin\\x.exe", "C:\\game\\bin"},
        // Only the whole folder name counts.
        {"C:\\game\\MyRelease\\x.exe", "C:\\game\\MyRelease"},
        {"C:\\game\\NoDebug\\x.exe", "C:\\game\\NoDebug"},
        {"\\home\\u\\build\\Release\\ziz", "\\home\\u\\build"},
        // Release, then Debug.
        {"C:\\game\\Debug\\Release\\x.exe", "C:\\game"},
        {"C:\\game\\Release\\Debug\\x.exe", "C:\\game\\Release"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(U::AppPathOf(c.program), c.folder) << c.program;
}

TEST(FileUtil, ProgramAndUserFolders)
{
    String app = U::AppPath();
    String last = app;
    EXPECT_GT(app.Length(), 0u);
    EXPECT_EQ(app.Find('/'), String::npos);
    EXPECT_TRUE(U::DirectoryExists(app));

    TempFolder dir;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because setenv may invalidate the text getenv returned. Afterwards the old pointer
    // serves only to tell an unset variable from one that was set, so that the right state is
    // restored.
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", dir.Native("share").c_str(), 1);
    EXPECT_EQ(U::AppDataPath(), dir.Engine("share"));
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");

    std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    String cwd = U::CurrentDirectory();
    // Restored before the comparisons, since the setting affects the whole process.
    std::filesystem::current_path(before);
    std::string expected = std::filesystem::canonical(dir.path).string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(cwd, String(expected.c_str()));
}
