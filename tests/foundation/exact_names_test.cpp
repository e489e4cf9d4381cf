// A name is given to the system exactly or not at all: a path that is not UTF-8 (a Latin-1
// "caf\xE9.dat") or holds a NUL byte is refused by every file function with its failure result
// and a log line, and never reaches another file (the one that U+FFFD in its place would name,
// or the one its text before the NUL names). Names that do round-trip still work.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "foundation/ByteBuffer.h"
#include "foundation/DateTime.h"
#include "foundation/DebugService.h"
#include "foundation/FileLocator.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/LocalRegistry.h"
#include "foundation/LogCapture.h"
#include "foundation/SaveFile.h"
#include "foundation/WadArchive.h"
#include "foundation/Xml.h"
#include "temp_folder.h"
#include "winapi.h"

namespace fs = std::filesystem;
using Kelb::String;

namespace {

// Every entry below the folder with its content ("/" for a folder).
std::set<std::string> Everything(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string content = "/";
        if (entry.is_regular_file()) {
            std::ifstream in(entry.path(), std::ios::binary);
            content = std::string(std::istreambuf_iterator<char>(in), {});
        }
        out.insert(fs::relative(entry.path(), folder).string() + " = " + content);
    }
    return out;
}

} // namespace

TEST(ExactNames, ANameThatIsNotUtf8IsRefusedByEveryFileFunction)
{
    TempFolder dir;
    // The file of the Latin-1 name, and those its lossy forms would name.
    dir.Put("caf\xE9.dat", "the Latin-1 file");
    dir.Put("caf\xEF\xBF\xBD.dat", "the file of the replacement character");
    dir.Put("caf", "the file before the NUL");
    dir.Put("d\xEF\xBF\xBDj\xEF\xBF\xBD/x.dat", "in the folder of the replacement characters");
    dir.Put("d\xE9j\xE0/x.dat", "in the Latin-1 folder");
    dir.Put("good.dat", "good");
    const String bad = dir.Engine("caf\xE9.dat");
    const String nul = dir.Engine() + String("\\caf\0.dat", 9);
    const String badFolder = dir.Engine("d\xE9j\xE0");
    const String good = dir.Engine("good.dat");
    ASSERT_EQ(nul.Length(), dir.Engine().Length() + 9);

    Kelb::IO::FileLocator locator;
    locator.AddSourceFolder(dir.Engine().CStr());
    LocalRegistry values;
    values.SetString("A", "1");
    XML document;
    document.CreateElement("Entry");
    DateTime time;
    u64 size = 0;
    ByteBuffer buffer;
    String text;
    std::vector<String> list;

    for (const bool isNul : {false, true}) {
        const String& name = isNul ? nul : bad;
        SCOPED_TRACE(isNul ? "a name with a NUL byte" : "a name that is not UTF-8");
        const char* c = name.CStr(); // the C-string forms stop at the NUL: only the Latin-1 name
        const struct {
            const char* function;
            std::function<bool()> refused;
            bool cString = false; // takes a C string (the NUL name cannot be passed)
        } table[] = {
            {"FileStream read", [&] { return !Kelb::IO::FileStream().Open(name, kStreamRead); }},
            {"FileStream write", [&] { return !Kelb::IO::FileStream().Open(name, kStreamWrite); }},
            {"FileStream read/write", [&] { return !Kelb::IO::FileStream().Open(name, kStreamReadWrite); }},
            {"FileStream append", [&] { return !Kelb::IO::FileStream().Open(name, kStreamAppend); }},
            {"FileStream shared read", [&] { return !Kelb::IO::FileStream().Open(name, kStreamSharedRead); }},
            {"FileStream last error", [&] {
                 Kelb::IO::FileStream stream;
                 return !stream.Open(name, kStreamRead) && stream.LastError() == i32(ERROR_INVALID_NAME);
             }},
            {"FileExists", [&] { return !Win::Util::FileExists(name); }},
            {"DirectoryExists", [&] { return !Win::Util::DirectoryExists(isNul ? name : badFolder); }},
            {"RegularFileExists", [&] { return !Win::Util::RegularFileExists(name); }},
            {"CreateSubDir", [&] { return !Win::Util::CreateSubDir(name + String("\\sub")); }},
            {"DeleteFile", [&] { return !Win::Util::DeleteFile(name); }},
            {"RemoveDirectory", [&] { return !Win::Util::RemoveDirectory(isNul ? name : badFolder); }},
            {"CopyFile from", [&] { return !Win::Util::CopyFile(name, dir.Engine("copy.dat"), true); }},
            {"CopyFile to", [&] { return !Win::Util::CopyFile(good, name, true); }},
            {"MoveFile from", [&] { return !Win::Util::MoveFile(name, dir.Engine("moved.dat"), true); }},
            {"MoveFile to", [&] { return !Win::Util::MoveFile(good, name, true); }},
            {"MoveFileWriteThrough from", [&] { return !Win::Util::MoveFileWriteThrough(name, dir.Engine("m.dat")); }},
            {"MoveFileWriteThrough to", [&] { return !Win::Util::MoveFileWriteThrough(good, name); }},
            {"ReadFile to a buffer", [&] { return !Win::Util::ReadFile(name, buffer) && buffer.Empty(); }},
            {"ReadFile to a text", [&] { return !Win::Util::ReadFile(name, text) && text.Length() == 0; }},
            {"ReadFile", [&] { return Win::Util::ReadFile(name).Empty(); }},
            {"ReadFileText", [&] { return Win::Util::ReadFileText(name).Length() == 0; }},
            {"WriteFile of a buffer", [&] { return !Win::Util::WriteFile(name, ByteBuffer("new", 3)); }},
            {"WriteFile of a text", [&] { return !Win::Util::WriteFile(name, String("new")); }},
            {"AppendToFile of a buffer", [&] { return !Win::Util::AppendToFile(name, ByteBuffer("new", 3)); }},
            {"AppendToFile of a text", [&] { return !Win::Util::AppendToFile(name, String("new")); }},
            {"FileSize", [&] { return !Win::Util::FileSize(name, size) && size == 0; }},
            {"FileCreationTime", [&] { return !Win::Util::FileCreationTime(name, time); }},
            {"FileWriteTime", [&] { return !Win::Util::FileWriteTime(name, time); }},
            {"ListFiles", [&] {
                 Win::Util::ListFiles(isNul ? name : badFolder + String("\\*"), list, true, true);
                 return list.empty();
             }},
            {"ListFolders", [&] {
                 Win::Util::ListFolders(isNul ? name : dir.Engine("d\xE9*"), list);
                 return list.empty();
             }},
            {"SaveFile of bytes", [&] { return !Kelb::IO::SaveFile(name, "new", 3); }},
            {"SaveFile of a writer", [&] {
                 return !Kelb::IO::SaveFile(name, [](IIOStream& s) { return s.WriteU32(1) == 4; });
             }},
            {"KeepFile and IsKept", [&] {
                 Kelb::IO::KeepFile(name);
                 return !Kelb::IO::IsKept(name) && !Kelb::IO::IsKept(dir.Engine("caf\xEF\xBF\xBD.dat"));
             }},
            {"LocalRegistry::SaveFile", [&] { return !values.SaveFile(name); }},
            {"LocalRegistry::LoadFile", [&] { return !values.LoadFile(name); }},
            {"LocalRegistry::SaveText", [&] { return !values.SaveText(name); }},
            {"LocalRegistry::LoadText", [&] { return !values.LoadText(name); }},
            {"LocalRegistry::SaveXML", [&] { return !values.SaveXML(name); }},
            {"LocalRegistry::LoadXML", [&] { return !values.LoadXML(name); }},
            {"XML::Save", [&] { return !document.Save(c); }, true},
            {"XML::Load", [&] { return !XML().Load(c); }, true},
            {"FileLocator::OpenFile", [&] {
                 Kelb::IO::FileStream stream;
                 return !(locator.OpenFile("caf\xE9.dat", stream) && stream.IsGood());
             }, true},
            {"FileLocator::LocateFile", [&] { return String(locator.LocateFile("caf\xE9.dat")).Length() == 0; }, true},
            {"FileLocator::FileExists", [&] { return !locator.FileExists("caf\xE9.dat"); }, true},
            {"WADFile::OpenFile", [&] { return !WADFile().OpenFile(c); }, true},
            {"CWADFileSystem::AddArchive", [&] { return !CWADFileSystem().AddArchive(c); }, true},
            {"DebugService log file", [&] {
                 DebugService logger;
                 logger.SetLogFile(name);
                 logger.EnableFileOutput("Files", true);
                 logger.Log("Files", "a line");
                 return true; // nothing to return; the files below tell
             }},
        };
        for (const auto& row : table) {
            if (isNul && row.cString) {
                continue;
            }
            SCOPED_TRACE(row.function);
            const std::set<std::string> before = Everything(dir.path);
            Kelb::LogCapture log;
            EXPECT_TRUE(row.refused());
            EXPECT_TRUE(log.Contains("is refused")) << (log.Lines().empty() ? "" : log.Lines().front());
            EXPECT_TRUE(log.Contains(isNul ? "holds a NUL byte" : "is not UTF-8")) << (log.Lines().empty() ? "" : log.Lines().front());
            EXPECT_EQ(Everything(dir.path), before) << "a file was touched or made";
        }
    }
}

// Names that do round-trip keep working: UTF-8 beyond ASCII, "\" and "/" as separators.
TEST(ExactNames, NamesThatRoundTripStillWork)
{
    TempFolder dir;
    const String folder = dir.Engine("caf\xC3\xA9");
    ASSERT_TRUE(Win::Util::CreateSubDir(folder));
    const String file = folder + String("\\\xF0\x9F\x98\x80.dat");
    Kelb::LogCapture log;
    ASSERT_TRUE(Kelb::IO::SaveFile(file, "emoji", 5));
    EXPECT_EQ(dir.Get("caf\xC3\xA9/\xF0\x9F\x98\x80.dat"), "emoji");
    EXPECT_TRUE(Win::Util::FileExists(file));
    EXPECT_TRUE(Win::Util::RegularFileExists(file));
    EXPECT_TRUE(Win::Util::DirectoryExists(folder));
    String slashes = file;
    for (u32 i = 0; i < slashes.Length(); ++i) {
        if (slashes[i] == '\\') {
            slashes[i] = '/';
        }
    }
    EXPECT_EQ(Win::Util::ReadFileText(slashes), String("emoji"));
    u64 size = 0;
    EXPECT_TRUE(Win::Util::FileSize(slashes, size));
    EXPECT_EQ(size, 5u);
    std::vector<String> list;
    Win::Util::ListFiles(folder + String("\\*"), list, false, true);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], file);
    EXPECT_TRUE(Win::Util::CopyFile(file, folder + String("\\\xC3\xBC.dat"), false));
    EXPECT_TRUE(Win::Util::MoveFile(folder + String("\\\xC3\xBC.dat"), folder + String("/\xC3\xB6.dat"), true));
    EXPECT_EQ(dir.Get("caf\xC3\xA9/\xC3\xB6.dat"), "emoji");
    EXPECT_TRUE(Win::Util::DeleteFile(folder + String("\\\xC3\xB6.dat")));
    EXPECT_TRUE(Win::Util::AppendToFile(file, String("!")));
    Kelb::IO::FileStream stream(file, kStreamRead);
    EXPECT_TRUE(stream.IsGood());
    EXPECT_FALSE(log.Contains("is refused"));
}

// A current folder whose name is not UTF-8 cannot be given, so a relative name is refused, not
// taken for a file under another folder.
TEST(ExactNames, ARelativeNameUnderACurrentFolderThatIsNotUtf8IsRefused)
{
    TempFolder dir;
    dir.Put("d\xE9j\xE0/here.dat", "here");
    dir.Put("d\xEF\xBF\xBDj\xEF\xBF\xBD/here.dat", "elsewhere");
    const fs::path before = fs::current_path();
    ASSERT_EQ(chdir((dir.path / "d\xE9j\xE0").c_str()), 0);
    Kelb::LogCapture log;
    EXPECT_EQ(Win::Util::CurrentDirectory().Length(), 0u);
    Kelb::IO::FileStream stream;
    EXPECT_FALSE(stream.Open("here.dat", kStreamRead));
    EXPECT_FALSE(Kelb::IO::SaveFile("here.dat", "new", 3));
    EXPECT_TRUE(log.Contains("the current folder cannot be named"));
    fs::current_path(before);
    EXPECT_EQ(dir.Get("d\xE9j\xE0/here.dat"), "here");
    EXPECT_EQ(dir.Get("d\xEF\xBF\xBDj\xEF\xBF\xBD/here.dat"), "elsewhere");
}
