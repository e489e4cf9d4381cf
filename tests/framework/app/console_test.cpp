/*
 * Feeds text to a console and reads back the lines it stored. Print adds lines directly, while
 * RunLine carries a command out on the framework passed in, so its effect shows in the quit flag,
 * the settings or the recorded renderer names. A recorder derived from the test framework stands
 * in for real renderer loading.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/framework/TestFramework.h"
#include "framework/Console.h"

using Kelb::Gamebase::Console;

namespace {

// Records the renderer names asked for.
class RendererRecorder : public testing_fw::TestFramework {
public:
    bool LoadRenderer(const char* name) override
    {
        // A std::string must not be built from a null pointer, so null is recorded as readable
        // text.
        asked.push_back(name ? name : "(null)");
        return name != nullptr;
    }
    std::vector<std::string> asked;
};

} // namespace

TEST(Console, KeepsTheLast49Lines)
{
    Console console;
    for (int i = 1; i <= 60; ++i) {
        console.Print("line %d", i);
    }
    ASSERT_EQ(console.Lines().size(), 49u);
    EXPECT_STREQ(console.Lines().front().CStr(), "line 12");
    EXPECT_STREQ(console.Lines().back().CStr(), "line 60");
}

TEST(Console, LongLinesAreCutToTheBuffer)
{
    Console console;
    std::string longText(5000, 'x');
    console.Print("%s", longText.c_str());
    EXPECT_EQ(console.Lines().back().Length(), Console::kLineBuffer - 1);
}

TEST(Console, ExecuteIgnoresNull)
{
    Console console;
    console.Execute(nullptr);
    console.Execute("set a 1");
    EXPECT_TRUE(console.Lines().empty());
}

TEST(ConsoleLine, Commands)
{
    struct Case {
        const char* line;
        bool quits;
        const char* key;
        const char* value;
        const char* printed;
    };
    // The first '=' splits key from value, so "k=v=w" gives "k" and "v=w". Blanks stay part of
    // both sides, commands match by exact case, and an empty key sets and prints nothing.
    const Case cases[] = {
        {"quit", true, nullptr, nullptr, nullptr},
        {"QUIT", false, nullptr, nullptr, nullptr},
        {"Music.Volume=40", false, "Music.Volume", "40", "Music.Volume set to 40"},
        {"a = b", false, "a ", " b", "a  set to  b"},
        {"k=v=w", false, "k", "v=w", "k set to v=w"},
        {"=5", false, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr},
        {"nothing", false, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh framework and console per case keep a quit request or setting from reaching the
        // next one.
        RendererRecorder framework;
        Console console;
        console.RunLine(framework, c.line);
        EXPECT_EQ(framework.QuitRequested(), c.quits) << c.line;
        if (c.key) {
            EXPECT_STREQ(framework.GetString(c.key).CStr(), c.value) << c.line;
        }
        if (c.printed) {
            ASSERT_FALSE(console.Lines().empty()) << c.line;
            EXPECT_STREQ(console.Lines().back().CStr(), c.printed);
        } else {
            EXPECT_TRUE(console.Lines().empty()) << c.line;
        }
        EXPECT_TRUE(framework.asked.empty());
    }
}

TEST(ConsoleLine, SwitchRendererAndListing)
{
    RendererRecorder framework;
    Console console;
    console.RunLine(framework, "SwitchRenderer Pollit.dll");
    EXPECT_EQ(framework.asked, (std::vector<std::string>{"Pollit.dll"}));
    // Typed in code page 1252: the library of the UTF-8 name typed.
    framework.asked.clear();
    console.RunLine(framework, "SwitchRenderer Pollit-caf\xE9.dll");
    EXPECT_EQ(framework.asked, (std::vector<std::string>{"Pollit-caf\xC3\xA9.dll"}));

    framework.Clear();
    framework.SetVar("b", "2");
    framework.SetVar("a", "1");
    console.RunLine(framework, "list settings");
    // A count of two also shows that the two SwitchRenderer commands above printed nothing.
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_STREQ(console.Lines()[0].CStr(), "a=1");
    EXPECT_STREQ(console.Lines()[1].CStr(), "b=2");
}
