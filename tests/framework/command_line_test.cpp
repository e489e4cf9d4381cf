/*
 * Checks how a command line is cut into arguments and how switches are then found among them. The
 * splitter is tested alone against a table of lines, then through the constructor with the real
 * process command line. The switch tests overwrite the framework's argument list with a split line
 * of their own, so they do not depend on how the test program was started.
 */
#include <gtest/gtest.h>

#include "TestFramework.h"

using testing_fw::TestFramework;

namespace {

// Copies into standard strings so that whole lists can be compared. The length is passed along, so
// an empty argument stays an element of its own.
std::vector<std::string> Split(const char* line)
{
    std::vector<std::string> result;
    for (const auto& argument : TestFramework::SplitCommandLine(line)) {
        result.emplace_back(argument.CStr(), argument.Length());
    }
    return result;
}

struct SplitCase {
    const char* line;
    std::vector<std::string> arguments;
};

TEST(CommandLine, SplitsAsTheTableSays)
{
    // Runs of spaces separate arguments and produce none themselves; an empty argument comes only
    // from a closed pair of quotes.
    const SplitCase cases[] = {
        {"", {}},
        {"   ", {}},
        {"game.exe", {"game.exe"}},
        {"game.exe \"a b\" -w", {"game.exe", "a b", "-w"}},
        {"game.exe \"\"", {"game.exe", ""}},
        {"game.exe   -f    /w  ", {"game.exe", "-f", "/w"}},
        // A quoted run joins what stands before it and ends the argument.
        {"ab\"c d\"e", {"abc d", "e"}},
        // A quote as the last character is ignored.
        {"game.exe x\"", {"game.exe", "x"}},
        {"game.exe \"", {"game.exe"}},
        // Without a closing quote the argument runs to the end of the line.
        {"game.exe \"C:\\My Games\\x -w", {"game.exe", "C:\\My Games\\x -w"}},
        {"game.exe pre\"open run", {"game.exe", "preopen run"}},
        {"\"C:\\Program Files\\game.exe\" -startuppath \"D:\\data dir\"",
         {"C:\\Program Files\\game.exe", "-startuppath", "D:\\data dir"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Split(c.line), c.arguments) << "line: " << c.line;
    }
}

TEST(CommandLine, ConstructorParsesTheProcessCommandLine)
{
    TestFramework framework;
    ASSERT_FALSE(framework.Arguments().empty());
    EXPECT_GT(framework.CommandLine().Length(), 0u);
    // Ties the test to the executable's name: renaming the program makes it fail.
    EXPECT_NE(std::string(framework.Arguments()[0].CStr()).find("framework_tests"), std::string::npos);
}

TEST(CommandLine, SwitchesAndTheirArguments)
{
    TestFramework framework;
    framework.arguments = TestFramework::SplitCommandLine("game.exe \"a b\" -w -STARTUPPATH D:\\data /Log");
    // The leading dash or slash is dropped and the rest must match in full and in case, so W and
    // Lo fail. An argument without such a prefix is not a switch.
    EXPECT_TRUE(framework.HasCommandLineSwitch("w"));
    EXPECT_FALSE(framework.HasCommandLineSwitch("W"));
    EXPECT_FALSE(framework.HasCommandLineSwitch("a b"));
    EXPECT_FALSE(framework.HasCommandLineSwitch("Lo"));
    EXPECT_TRUE(framework.HasCommandLineSwitch("Log"));
    EXPECT_FALSE(framework.HasCommandLineSwitch(nullptr));
    // Unlike the check above, this lookup ignores letter case. It returns the following argument
    // whatever it is, even another switch, as the next line shows.
    EXPECT_EQ(framework.CommandLineSwitch("startuppath"), Kelb::String("D:\\data"));
    EXPECT_EQ(framework.CommandLineSwitch("w"), Kelb::String("-STARTUPPATH"));
    // Log is the last argument, so there is nothing to return. The result equals that of a missing
    // switch, and only HasCommandLineSwitch tells them apart.
    EXPECT_EQ(framework.CommandLineSwitch("log"), Kelb::String());
    EXPECT_EQ(framework.CommandLineSwitch("missing"), Kelb::String());

    framework.arguments = TestFramework::SplitCommandLine("game.exe /startuppath");
    EXPECT_EQ(framework.CommandLineSwitch("StartupPath"), Kelb::String());
}

} // namespace
