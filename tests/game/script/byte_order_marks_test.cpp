// A text file a person may edit that starts with a UTF-8 byte-order mark (as some editors write
// one) reads as the same file without it, by every reader of such a file: the table of level
// moves, game.lua, the asset project and the GUI pages (XML).
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "foundation/Xml.h"
#include "framework/AssetLoader.h"
#include "game/GameSession.h"
#include "tests/game/script/script_test_util.h"

namespace {

using scripttest::SessionTest;

// These three bytes are U+FEFF encoded as UTF-8. They are kept apart from the texts so that one
// and the same text can be written without them and then with them.
const std::string kMark = "\xEF\xBB\xBF";

class ByteOrderMarkTest : public SessionTest {
protected:
    void Write(const std::filesystem::path& file, const std::string& text)
    {
        // Binary mode keeps the bytes as given, with no translation of line ends on Windows. The
        // stream is a temporary, so it is closed at the end of the statement and the reader that
        // follows finds the whole text on disk.
        std::ofstream(file, std::ios::binary) << text;
    }
};

} // namespace

TEST_F(ByteOrderMarkTest, EveryReaderOfAnEditedTextFileTakesALeadingMarkAsNothing)
{
    const std::filesystem::path data = root / "app" / "data";
    const struct Reader {
        const char* what;
        std::filesystem::path file;
        std::string text;
        // What the reader made of the file, as text; empty when it refused it.
        std::function<std::string()> read;
    } readers[] = {
        {"data/level_moves.txt", data / "level_moves.txt", "# How far each level moved\nintro 80 0\nthrone 80 160\n",
         [] {
             // Without a mark this gives "2 80 160": two rows, the dx of intro, the dy of throne.
             // Here the mark stands before the '#' of a comment line.
             LevelMoves moves;
             if (!GameSession::ReadLevelMoves(moves)) return std::string();
             return std::to_string(moves.Rows().size()) + " " + std::to_string(moves.Of("intro").dx) + " " +
                    std::to_string(moves.Of("throne").dy);
         }},
        {"data/level_moves.txt, a row first", data / "level_moves.txt", "intro 80 0\n",
         [] {
             // Here the mark stands directly before a name. A reader that kept it would store a
             // row under another name than "intro", and the result would no longer be "1 80".
             LevelMoves moves;
             if (!GameSession::ReadLevelMoves(moves)) return std::string();
             return std::to_string(moves.Rows().size()) + " " + std::to_string(moves.Of("intro").dx);
         }},
        {"data/game.lua", data / "game.lua", "loaded = 'yes'\n",
         [] {
             GameSession session;
             return std::string(session.scripting.GetVar("loaded").CStr());
         }},
        {"the asset project", root / "app" / "nimbel.assetproject",
         "<AssetProject><AssetGroup Type=\"Image\"><Image Name=\"Hills\" File=\"hills.png\"/></AssetGroup></AssetProject>",
         [this] {
             Morvane::Asset::XAssetLoader loader;
             if (!loader.LoadAssets((root / "app" / "nimbel.assetproject").string().c_str())) return std::string();
             // The attribute is copied into a string before ReleaseAll, and any count but one
             // gives the empty text that the test refuses.
             const std::string got = loader.AssetCount(Morvane::Asset::kAssetImage) == 1
                                         ? loader.Attribute(Morvane::Asset::kAssetImage, 0, "File")
                                         : "";
             loader.ReleaseAll();
             return got;
         }},
        {"a GUI page", root / "app" / "page.xml", "<Screen Caption=\"Options\"><Button ID=\"3\"/></Screen>",
         [this] {
             XML page;
             if (!page.Load((root / "app" / "page.xml").string().c_str())) return std::string();
             Kelb::Strings::XMLElement* screen = page.FindElement("Screen");
             return screen ? std::string(screen->Attribute("Caption").CStr()) : std::string();
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        Write(reader.file, reader.text);
        const std::string plain = reader.read();
        // Two refusals would compare equal below, so the plain file has to be read first.
        ASSERT_NE(plain, "");
        Write(reader.file, kMark + reader.text);
        EXPECT_EQ(reader.read(), plain);
        // The first two rows share one path, and later rows start a GameSession in the same root,
        // so no file is left for them.
        std::filesystem::remove(reader.file);
    }
}
