// Every writer of a file, cut short at several points as on a full disk: the old file stays
// byte for byte, no temporary is left beside it, and the writer reports the failure.
#include "Common/Grafik/Animation.h"
#include "Common/Grafik/Image.h"
#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "Common/Grafik/ImageFormats.h"
#include "Common/Grafik/Palette.h"
#include "foundation/ByteBuffer.h"
#include "foundation/FileUtil.h"
#include "foundation/LocalRegistry.h"
#include "foundation/Xml.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "platform/win32/Registry.h"
#include "tests/CutWrite.h"
#include "tests/BoundSocket.h"
#include "tests/TemporaryWatch.h"
#include "tests/screens/ScreenTest.h"
#include "winapi.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <functional>

using namespace screentest;
using namespace Kelb::Graphic;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::unique_ptr<ImageData> Picture(u32 format)
{
    auto image = std::make_unique<ImageData>();
    image->CreateData(24, 16, format, 0);
    for (i32 y = 0; y < image->Height(); ++y)
        for (i32 x = 0; x < image->LineSize(); ++x)
            image->RowAddress(y)[x] = u8(x * 7 + y);
    return image;
}

struct Writer {
    const char* name;
    fs::path file; // empty: a file of its own in the folder
    std::function<bool(const std::string& path)> write; // the writer's own result
    std::string old = "the old file, which must stay as it is\n"; // a file its writer may replace
    unsigned mode = 0; // the mode the writer gives; 0 keeps the old file's
};

class WritesCutShort : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        folder = fs::path(home) / "files";
        config = fs::path(home) / "config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        AddFrame(&set, Picture(IF_X8R8G8B8).release(), nullptr);
        AddFrame(&set, Picture(IF_X8R8G8B8).release(), nullptr);
        level.mainLayer.Init(30, 20);
        for (int i = 0; i < 20; ++i)
            values.SetInt(Kelb::String((std::string("Value.Number") + std::to_string(i)).c_str()), i * 1000);
        for (int i = 0; i < 10; ++i)
            document.CreateElement("Entry")->CreateChild("Name", "a longer text in every entry");
        Level saves;
        saves.mainLayer.Init(20, 20);
        saves.backLayer.Init(20, 20);
        saves.frontLayer.Init(20, 20);
        Unit* player = CreateUnit(1);
        ASSERT_NE(player, nullptr);
        player->SetPos(16, 16);
        saves.AddUnit(player);
        std::string levelFile = GameSession::LevelPath("saves").CStr();
        std::replace(levelFile.begin(), levelFile.end(), '\\', '/');
        fs::create_directories(fs::path(levelFile).parent_path());
        ASSERT_TRUE(saves.Save(GameSession::LevelPath("saves")));
        session = std::make_unique<GameSession>();
        session->LoadLevel("saves");
    }
    void TearDown() override
    {
        unsetenv("XDG_CONFIG_HOME");
        ScreenTest::TearDown();
    }

    // The file a writer of the table writes.
    fs::path FileOf(const Writer& w) const
    {
        return w.file.empty() ? folder / (std::string(w.name).substr(0, std::string(w.name).find(':')) + ".out")
                              : w.file;
    }

    fs::path folder;
    fs::path config;
    const std::unique_ptr<ImageData> bmp = Picture(IF_R8G8B8);
    const std::unique_ptr<ImageData> tga = Picture(IF_X8R8G8B8);
    const std::unique_ptr<ImageData> zub = Picture(IF_X8R8G8B8);
    tImageSet set;
    Level level;
    LocalRegistry values;
    XML document;
    std::unique_ptr<GameSession> session;

    // Each writer of the system with what it writes.
    std::vector<Writer> Writers()
    {
        return {
            {"Win::Util::WriteFile", {}, [](const std::string& p) {
                 return Win::Util::WriteFile(Kelb::String(p.c_str()), ByteBuffer(std::string(300, 'n').c_str(), 300));
             }},
            {"XML::Save", {}, [&](const std::string& p) { return document.Save(p.c_str()); }},
            {"LocalRegistry::SaveFile", {}, [&](const std::string& p) { return values.SaveFile(p.c_str()); }},
            {"LocalRegistry::SaveText", {}, [&](const std::string& p) { return values.SaveText(p.c_str()); }},
            {"LocalRegistry::SaveXML", {}, [&](const std::string& p) { return values.SaveXML(p.c_str()); }},
            {"BMP", {}, [&](const std::string& p) { return FormatBMPInstance().Save(p.c_str(), bmp.get(), nullptr); }},
            {"TGA", {}, [&](const std::string& p) { return FormatTGAInstance().Save(p.c_str(), tga.get(), nullptr); }},
            {"ZUB", {}, [&](const std::string& p) { return FormatZUBInstance().Save(p.c_str(), zub.get(), nullptr); }},
            {"ZUB set", {}, [&](const std::string& p) { return FormatZUBInstance().SaveSet(p.c_str(), &set); }},
            {"Palette::Save", {}, [](const std::string& p) { return Palette(256).Save(p.c_str()); }},
            {"Image::Save", {}, [](const std::string& p) {
                 return Image(20, 20, 8, 0, 0).Save(p.c_str(), false, nullptr);
             }},
            {"Animation::Save", {}, [](const std::string& p) {
                 Animation a;
                 a.AddFrame(new Image(16, 16, 8, 0, 0), 1.0f);
                 a.AddFrame(new Image(16, 16, 8, 0, 0), 0.5f);
                 return a.Save(p.c_str());
             }},
            {"Level::Save", {}, [&](const std::string& p) { return level.Save(p.c_str()); }},
            {"desktop entry", folder / "Ziz.desktop", [&](const std::string&) {
                 return Win::Util::CreateShortcut(folder.c_str(), "Ziz", "/opt/ziz/ziz", "/opt/ziz/icon.png", 0,
                                                  "-w --level \"a room\"");
             }, "the old file, which must stay as it is\n", 0755},
            // Handed to the application's writer: its result is known once it has ended.
            {"savegame.dat", SavegameFile(), [&](const std::string&) {
                 return session->SaveAtSaveSpot() && app->FinishWrites();
             }},
            {"morvane.cfg", UserFolder() / "morvane.cfg", [&](const std::string&) {
                 // A change of what the configuration holds: it is written only when it changed.
                 app->SetInt("FX.Volume", app->FxVolume() == 30 ? 31 : 30);
                 return app->SaveConfigFile() && app->FinishWrites();
             }},
            {"settings.dat", SettingsFile(), [&](const std::string&) {
                 app->SaveSettings();
                 app->FinishWrites();
                 return true; // told to the player, not returned
             }},
            {"registry store", config / "Kelb Games" / "registry", [](const std::string&) {
                 HKEY key = nullptr;
                 if (RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(u"Software\\Kelb Games\\Cut"), 0,
                                     nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
                     return false;
                 const std::string text(200, 'v');
                 const bool ok = RegSetValueExA(key, "Long", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                                DWORD(text.size())) == ERROR_SUCCESS;
                 RegCloseKey(key);
                 return ok;
             },
             // A store of this program's form that holds the key already: one change is written.
             "zizreg 1\nk 484b45595f43555252454e545f555345525c536f6674776172655c4b656c622047616d65735c437574\n"},
        };
    }
};

} // namespace

TEST_F(WritesCutShort, EveryWriterLeavesTheOldFile)
{
    const std::vector<Writer> writers = Writers();
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        const fs::path file = FileOf(w);
        fs::create_directories(file.parent_path());
        // The whole write, to learn its size.
        fs::remove(file);
        ASSERT_TRUE(w.write(file.string()));
        const std::size_t size = fs::file_size(file);
        ASSERT_GT(size, 8u);
        const std::string& old = w.old;
        for (const std::size_t limit : {std::size_t(0), std::size_t(1), size / 2, size - 1}) {
            SCOPED_TRACE(limit);
            Write(file, old);
            const auto before = std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator());
            const ZizTest::CutResult result = ZizTest::WriteCutShort(limit, [&] { return w.write(file.string()); });
            EXPECT_NE(result, ZizTest::CutResult::kCrashed);
            if (w.file != SettingsFile()) {
                EXPECT_EQ(result, ZizTest::CutResult::kFailed);
            }
            EXPECT_TRUE(Read(file) == old);
            EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), before)
                << "a temporary is left beside the file";
        }
    }
}

namespace {

struct stat Stat(const fs::path& path)
{
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

} // namespace

// Every writer saves through a symbolic link in the file's place into the file it names, and
// keeps the link; a file of another user keeps its owner, group and mode (root may give them).
TEST_F(WritesCutShort, EveryWriterKeepsALinkAndTheFilesOwner)
{
    const bool root = geteuid() == 0;
    const uid_t owner = 4321;
    const gid_t group = 5432;
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const fs::path file = FileOf(w);
        const fs::path kept = fs::path(home) / "dotfiles" / (file.filename().string() + ".real");
        fs::create_directories(file.parent_path());
        fs::remove(file);
        Write(kept, w.old);
        ASSERT_EQ(chmod(kept.c_str(), 0640), 0);
        if (root) {
            ASSERT_EQ(chown(kept.c_str(), owner, group), 0);
        }
        fs::create_symlink(fs::relative(kept, file.parent_path()), file);
        ASSERT_TRUE(fs::is_symlink(file));

        ASSERT_TRUE(w.write(file.string()));
        EXPECT_TRUE(fs::is_symlink(file)) << "the link is replaced by a file";
        EXPECT_TRUE(fs::equivalent(file, kept));
        EXPECT_FALSE(Read(kept) == w.old) << "the file the link names is not written";
        const struct stat st = Stat(kept);
        EXPECT_EQ(st.st_mode & 07777, w.mode ? w.mode : 0640u);
        if (root) {
            EXPECT_EQ(st.st_uid, owner);
            EXPECT_EQ(st.st_gid, group);
        }
        EXPECT_FALSE(ZizTest::TemporaryLeft(file.parent_path().string()));
        EXPECT_FALSE(ZizTest::TemporaryLeft(kept.parent_path().string()));
        fs::remove(file);
        fs::remove(kept);
    }
}

namespace {

using ZizTest::BoundSocket;

// The registry store reads its file before it changes it: what is not a regular file is not
// read, so it is refused, not written into.
bool ReadsBeforeItWrites(const Writer& w)
{
    return std::string(w.name) == "registry store";
}

} // namespace

// A pipe, a device or a socket in the file's place, directly or at the end of a link, is never
// replaced by any writer: a pipe without a reader and a socket are refused, a link to a null
// device takes the save and the device stays as it was.
TEST_F(WritesCutShort, NoWriterReplacesWhatIsNotARegularFile)
{
    const bool root = geteuid() == 0;
    const fs::path devices = fs::path(home) / "devices";
    fs::create_directories(devices);
    // A null device of the test's own where root may make one, so that a save that went wrong
    // replaces that one and not the system's; a user cannot replace /dev/null.
    fs::path null = "/dev/null";
    if (root && mknod((devices / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
        chmod((devices / "null").c_str(), 0666) == 0)
        null = devices / "null";
    const struct stat device = Stat(null);
    ASSERT_TRUE(S_ISCHR(device.st_mode));
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const fs::path file = FileOf(w);
        fs::create_directories(file.parent_path());
        const auto isSettings = w.file == SettingsFile();
        const auto clean = [&] {
            EXPECT_FALSE(ZizTest::TemporaryLeft(file.parent_path().string()));
            EXPECT_FALSE(ZizTest::TemporaryLeft(devices.string()));
        };
        {
            SCOPED_TRACE("a pipe in the file's place, and at the end of a link");
            fs::remove(file);
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
            const bool saved = w.write(file.string());
            EXPECT_TRUE(!saved || isSettings);
            EXPECT_TRUE(S_ISFIFO(Stat(file).st_mode));
            fs::remove(file);
            const fs::path pipe = devices / (file.filename().string() + ".pipe");
            fs::remove(pipe);
            ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
            fs::create_symlink(pipe, file);
            const bool linked = w.write(file.string());
            EXPECT_TRUE(!linked || isSettings);
            EXPECT_TRUE(fs::is_symlink(file));
            EXPECT_TRUE(S_ISFIFO(Stat(pipe).st_mode));
            clean();
        }
        {
            SCOPED_TRACE("a link to a null device");
            fs::remove(file);
            fs::create_symlink(null, file);
            const bool saved = w.write(file.string());
            EXPECT_TRUE(saved || ReadsBeforeItWrites(w));
            EXPECT_TRUE(fs::is_symlink(file));
            const struct stat now = Stat(null);
            EXPECT_TRUE(S_ISCHR(now.st_mode));
            EXPECT_EQ(now.st_rdev, device.st_rdev);
            EXPECT_EQ(now.st_ino, device.st_ino);
            EXPECT_EQ(now.st_mode, device.st_mode) << "the device's mode was changed";
            EXPECT_EQ(now.st_uid, device.st_uid);
            clean();
        }
        {
            SCOPED_TRACE("a socket in the file's place");
            fs::remove(file);
            const BoundSocket socket(file);
            ASSERT_GE(socket.fd, 0);
            const bool saved = w.write(file.string());
            EXPECT_TRUE(!saved || isSettings);
            EXPECT_TRUE(S_ISSOCK(Stat(file).st_mode));
            clean();
        }
        fs::remove(file);
    }
}

// A link that another user planted in a sticky folder that every user may write (such as /tmp)
// is not followed by any writer: the file it names stays as it was. A link of the follower's
// own there is followed.
TEST_F(WritesCutShort, NoWriterFollowsAStrangersLinkInASharedFolder)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a link of another user can only be made as root (as in CI)";
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const fs::path file = FileOf(w);
        const fs::path folder = file.parent_path();
        fs::create_directories(folder);
        fs::remove(file);
        const struct stat was = Stat(folder);
        ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
        const fs::path notes = fs::path(home) / "player" / (file.filename().string() + ".notes");
        Write(notes, w.old);

        fs::create_symlink(notes, file);
        ASSERT_EQ(lchown(file.c_str(), 65534, 65534), 0);
        const bool saved = w.write(file.string());
        EXPECT_TRUE(!saved || w.file == SettingsFile());
        EXPECT_TRUE(Read(notes) == w.old) << "the file a stranger's link names was written";
        EXPECT_TRUE(fs::is_symlink(file));
        EXPECT_FALSE(ZizTest::TemporaryLeft(folder.string()));
        EXPECT_FALSE(ZizTest::TemporaryLeft(notes.parent_path().string()));

        fs::remove(file);
        fs::create_symlink(notes, file);
        EXPECT_TRUE(w.write(file.string()));
        EXPECT_FALSE(Read(notes) == w.old) << "the file the follower's own link names was not written";
        EXPECT_TRUE(fs::is_symlink(file));

        fs::remove(file);
        fs::remove(notes);
        ASSERT_EQ(chmod(folder.c_str(), was.st_mode & 07777), 0);
    }
}

// Every writer's temporary is its owner's alone while it is written, whatever the mode the file
// gets at the end: an owner-only file's new content is never readable by others.
TEST_F(WritesCutShort, EveryWriterKeepsItsTemporaryPrivate)
{
    const mode_t mask = umask(022);
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.name);
        const fs::path file = FileOf(w);
        fs::create_directories(file.parent_path());
        for (const unsigned old : {0600u, 0u}) {
            SCOPED_TRACE(old ? "an owner-only file" : "a new file");
            fs::remove(file);
            if (old) {
                Write(file, w.old);
                ASSERT_EQ(chmod(file.c_str(), old), 0);
            }
            ZizTest::TemporaryWatch watch;
            ASSERT_TRUE(w.write(file.string()));
            EXPECT_GT(watch.Writes(), 0) << "no write into a temporary was seen";
            EXPECT_EQ(watch.Modes(), 0600u) << "the temporary's mode while written: " << std::oct << watch.Modes();
            const unsigned expected = w.mode ? w.mode : old ? old : 0644u;
            EXPECT_EQ(Stat(file).st_mode & 07777, expected) << std::oct << (Stat(file).st_mode & 07777);
        }
    }
    umask(mask);
}
