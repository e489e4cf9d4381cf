// The pictures of the unit types in docs/editor.md are what the built content draws now, and the
// table shows each one made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>

#include "ContentNames.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UnitPictures, TheEditorGuideShowsWhatTheContentDraws)
{
    const fs::path made = fs::temp_directory_path() / ("unit-pictures-" + std::to_string(::getpid()));
    const fs::path docs(ZIZ_DOCS_DIR);
    const std::string cmd = (content_test::BinDir() / "unitpictures").string() + " --app " +
                            content_test::BinDir().string() + " --out " + made.string() + " > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::set<std::string> madeNames, keptNames;
    for (const auto& e : fs::directory_iterator(made)) madeNames.insert(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(docs / "units")) keptNames.insert(e.path().filename().string());
    EXPECT_EQ(madeNames, keptNames);
    // Each type of the factory with a picture of its own: the player, the crystal, the bosses.
    for (const char* type : {"1.svg", "2.svg", "25.svg", "52.svg", "67.svg", "71.svg"}) EXPECT_TRUE(madeNames.count(type)) << type;
    const std::string guide = ReadAll(docs / "editor.md");
    for (const std::string& name : madeNames) {
        SCOPED_TRACE(name);
        EXPECT_EQ(ReadAll(made / name), ReadAll(docs / "units" / name)) << "run unitpictures again";
        EXPECT_NE(guide.find("(units/" + name + ")"), std::string::npos);
    }
    fs::remove_all(made);
}

} // namespace
