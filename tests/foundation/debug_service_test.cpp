/*
 * Checks DebugService, which sends lines of named channels to host output, to a log file, or to
 * both. The fixture gives each test a folder of its own and points the service at a file in it;
 * LogCapture collects the host lines, and FileText reads back what reached the file. A channel
 * that was not enabled logs nothing, and enabling its file output turns on host output as well
 * unless that was set before.
 */
#include "foundation/DebugService.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <unistd.h>

#include "foundation/LogCapture.h"
#include "foundation/ModulePath.h"

namespace {

using Kelb::String;

class DebugServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Process id and test name keep test runs at the same time out of each other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("ziz_logger_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a broken-off run with the same process id may have left.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_file = (m_dir / "log.txt").string();
        // Sets the path without creating the file; a test below relies on its absence.
        service.SetLogFile(m_file.c_str());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Binary mode keeps CR LF visible, and a missing file reads as empty text.
    std::string FileText() const
    {
        std::ifstream in(m_file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void SetFileText(const std::string& text) const
    {
        std::ofstream out(m_file, std::ios::binary);
        out << text;
    }

    DebugService service;
    std::filesystem::path m_dir;
    std::string m_file;
};

TEST_F(DebugServiceTest, ChannelsStartWithHostOutput)
{
    EXPECT_FALSE(service.IsHostOutputEnabled("Game"));
    EXPECT_FALSE(service.IsFileOutputEnabled("Game"));
    // This first setting creates the channel, which starts with host output on. The queries before
    // it did not.
    service.EnableFileOutput("Game", true);
    EXPECT_TRUE(service.IsHostOutputEnabled("Game"));
    EXPECT_TRUE(service.IsFileOutputEnabled("Game"));
    EXPECT_FALSE(service.IsHostOutputEnabled("game"));
    service.EnableHostOutput("Game", false);
    EXPECT_FALSE(service.IsHostOutputEnabled("Game"));
    EXPECT_TRUE(service.IsFileOutputEnabled("Game"));
}

TEST_F(DebugServiceTest, HostOutputSendsTheTextUnchanged)
{
    Kelb::LogCapture log;
    service.EnableHostOutput("Net", true);
    // Log takes its text literally, so percent signs pass through; LogFormatted is the one that
    // expands them.
    service.Log("Net", "100%s done %d");
    service.LogFormatted("Net", "%d-%s", 7, "x");
    service.Log("Other", "not sent");
    service.LogFormatted("Other", "%s", "not sent");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], "100%s done %d\n");
    EXPECT_EQ(log.Lines()[1], "7-x\n");
    EXPECT_FALSE(std::filesystem::exists(m_file));
}

TEST_F(DebugServiceTest, FileOutputAppendsWithCrLf)
{
    SetFileText("earlier\r\n");
    service.EnableFileOutput("Game", true);
    Kelb::LogCapture log;
    service.Log("Game", "one");
    service.Log("Game", "two\nlines");
    // Just the line end added by Log is CR LF; a line feed inside the text stays as it is, and the
    // earlier content is kept.
    EXPECT_EQ(FileText(), "earlier\r\none\r\ntwo\nlines\r\n");
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST_F(DebugServiceTest, FileOnlyChannel)
{
    // Creates the channel with host output off, and enabling the file afterwards must not turn it
    // on again.
    service.EnableHostOutput("Game", false);
    service.EnableFileOutput("Game", true);
    Kelb::LogCapture log;
    service.Log("Game", "file only");
    // LogFormatted does not write to the file, so with host output off this line goes nowhere.
    service.LogFormatted("Game", "%s", "nowhere");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(FileText(), "file only\r\n");
}

TEST_F(DebugServiceTest, UnopenableFileIsSkipped)
{
    // The folder does not exist, so opening fails, which must not stop the host line.
    service.SetLogFile((m_dir / "missing" / "log.txt").string().c_str());
    service.EnableFileOutput("Game", true);
    Kelb::LogCapture log;
    service.Log("Game", "still sent");
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(DebugServiceTest, LongFormattedLinesAreCut)
{
    Kelb::LogCapture log;
    service.EnableHostOutput("Game", true);
    std::string big(6000, 'x');
    service.LogFormatted("Game", "%s", big.c_str());
    ASSERT_EQ(log.Lines().size(), 1u);
    // 4999 characters of text and the line feed.
    EXPECT_EQ(log.Lines()[0].size(), 4999u + 1u);
}

TEST_F(DebugServiceTest, CommandLineSwitches)
{
    EXPECT_TRUE(service.ApplySwitch("/log:Net,Game"));
    EXPECT_TRUE(service.IsHostOutputEnabled("Net"));
    EXPECT_TRUE(service.IsHostOutputEnabled("Game"));
    EXPECT_FALSE(service.IsFileOutputEnabled("Game"));
    // Splits into "AI", "", "Sound" and "", so a doubled or trailing comma names the channel with
    // the empty name.
    EXPECT_TRUE(service.ApplySwitch("/logtofile:AI,,Sound,"));
    EXPECT_TRUE(service.IsFileOutputEnabled("AI"));
    EXPECT_TRUE(service.IsFileOutputEnabled("Sound"));
    EXPECT_TRUE(service.IsFileOutputEnabled("")); // empty pieces count
    EXPECT_TRUE(service.IsHostOutputEnabled("AI"));
    EXPECT_TRUE(service.ApplySwitch("/log:"));
    // Switch names are case-sensitive. An unknown switch is refused and changes no channel.
    EXPECT_FALSE(service.ApplySwitch("/LOG:X"));
    EXPECT_FALSE(service.ApplySwitch("f"));
    EXPECT_FALSE(service.IsHostOutputEnabled("X"));
}

// Runs without the fixture, whose SetUp would replace the default path.
TEST(DebugServiceDefault, LogFileLiesInTheBaseFolder)
{
    DebugService service;
    EXPECT_EQ(service.LogFile(), Kelb::Path::AppFilePath("log.txt"));
    const String file = service.LogFile();
    // The last 8 characters are the separator and the file name, which shows that the path uses a
    // backslash.
    EXPECT_EQ(file.Mid(file.Length() - 8), String("\\log.txt"));
}

} // namespace
