/*
 * Checks how DebugLog and ErrorLog build a line: prefix, error mark, formatted text, line feed,
 * and the cut of long texts. The observer sees the payload even though the send itself fails
 * without a viewer window, so the text can be tested with no receiver. The settings are shared by
 * the whole process, so tests that change them or set an observer hold a SettingsGuard.
 */
#include "foundation/DebugLog.h"
#include "foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

using Kelb::LogCapture;

namespace {

struct Sent {
    std::string text;
    u32 size = 0;
    // Tells a call with an empty text from no call.
    int count = 0;
};

void Record(void* user, const char* text, u32 size)
{
    auto* sent = static_cast<Sent*>(user);
    // Copies by size, which keeps the zero at the end of the payload.
    sent->text.assign(text, size);
    sent->size = size;
    ++sent->count;
}

// Restores the process-wide settings after a test changes them.
struct SettingsGuard {
    // The values are saved when the guard is constructed, so it has to be declared before the
    // first change.
    u32 flags = DebugLogSettings::Instance()->flags;
    Kelb::String prefix = DebugLogSettings::Instance()->prefix;
    ~SettingsGuard()
    {
        DebugLogSettings::Instance()->flags = flags;
        DebugLogSettings::Instance()->prefix = prefix;
        // The observer's user pointer leads to a local of the test and must not outlive it.
        SetLogViewerObserver(nullptr, nullptr);
    }
};

} // namespace

TEST(DebugLog, SettingsStartWithBothKindsOfLineOn)
{
    DebugLogSettings* settings = DebugLogSettings::Instance();
    EXPECT_EQ(settings, DebugLogSettings::Instance());
    // Holds after other tests too, because their guards put the flags back.
    EXPECT_EQ(settings->flags, 11u);
    EXPECT_EQ(settings->prefix.Length(), 0u);
}

TEST(DebugLog, PayloadIsTextLineFeedAndZero)
{
    SettingsGuard guard;
    Sent sent;
    SetLogViewerObserver(&Record, &sent);
    // No viewer window exists here, so the send fails after the text is built.
    EXPECT_FALSE(DebugLog("%s%d", "abcdef", 7));
    ASSERT_EQ(sent.count, 1);
    // Seven characters, the line feed and the closing zero: the size counts the terminator.
    EXPECT_EQ(sent.size, 9u);
    // The length is given because a plain literal would end at the zero.
    EXPECT_EQ(sent.text, std::string("abcdef7\n\0", 9));
}

TEST(DebugLog, ErrorLinesCarryTheirMark)
{
    SettingsGuard guard;
    Sent sent;
    SetLogViewerObserver(&Record, &sent);
    EXPECT_FALSE(ErrorLog("a"));
    EXPECT_EQ(sent.size, 10u);
    EXPECT_EQ(sent.text, std::string("[Error]a\n\0", 10));
}

TEST(DebugLog, PrefixGoesInFrontOfEveryLine)
{
    SettingsGuard guard;
    DebugLogSettings::Instance()->prefix = "Ziz: ";
    LogCapture log;
    DebugLog("one");
    ErrorLog("two");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], "Ziz: one\n");
    EXPECT_EQ(log.Lines()[1], "Ziz: [Error]two\n");
}

TEST(DebugLog, FlagsSwitchEachKindOfLine)
{
    SettingsGuard guard;
    LogCapture log;
    // Overwrites the other flags as well, so just one kind of line stays on. A false result alone
    // would not show that, since a failed send returns false too; the captured lines do.
    DebugLogSettings::Instance()->flags = DebugLogSettings::kErrorLines;
    EXPECT_FALSE(DebugLog("ordinary"));
    ErrorLog("error");
    DebugLogSettings::Instance()->flags = DebugLogSettings::kDebugLines;
    DebugLog("ordinary");
    EXPECT_FALSE(ErrorLog("error"));
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], "[Error]error\n");
    EXPECT_EQ(log.Lines()[1], "ordinary\n");
}

TEST(DebugLog, LongTextsAreCutToTheirBuffers)
{
    SettingsGuard guard;
    LogCapture log;
    const std::string huge(30000, 'x');
    DebugLog("%s", huge.c_str());
    ErrorLog("%s", huge.c_str());
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_EQ(log.Lines()[0], std::string(24999, 'x') + "\n");
    // The mark comes on top of the cut text: 7 characters and then 4998.
    EXPECT_EQ(log.Lines()[1], "[Error]" + std::string(4998, 'x') + "\n");
}

TEST(DebugLog, SendNeedsATitle)
{
    SettingsGuard guard;
    Sent sent;
    SetLogViewerObserver(&Record, &sent);
    EXPECT_FALSE(SendToLogViewer("line\n", 0, nullptr, nullptr));
    // Without a title the call gives up before the observer is told.
    EXPECT_EQ(sent.count, 0);
    EXPECT_FALSE(SendToLogViewer("line\n", 0, kLogViewerTitle, nullptr));
    EXPECT_EQ(sent.count, 1);
}
