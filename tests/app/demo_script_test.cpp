// The demo's scripted input: which steps it takes and which it refuses.
#include <gtest/gtest.h>

#include "app/DemoScript.h"

TEST(DemoScript, ReadsStepsAndRefusesWhatItCannotRun)
{
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"init:grab=loading.tga,3:F3,6:F11,10:save=a.tga,12:close", true},
        {"5:text=Music.Volume=40,6:Return", true},
        {"", true},
        {"3:F3,,4:F11", true},
        {"3:down=Left,40:up=Left,41:down=Space,42:up=Space", true},  // held and let go
        {"3:down=NoSuchKey", false},
        {"3:up=", false},
        {"F3", false},                    // no frame
        {"0:F3", false},                  // frames count from 1
        {"x:F3", false},
        {"3:NoSuchKey", false},
        {"init:F3", false},               // only a grab runs before the back ends
        {"3:save=../up.tga", false},      // files stay in the current folder
        {"3:save=/tmp/abs.tga", false},
        {"3:grab=sub\\dir.tga", false},
        {"3:save=.hidden.tga", false},
        {"3:save=", false},
        {"3:text=", false},
        {"3:text=0123456789012345678901234567890123", false}, // longer than one text event
    };
    for (const Case& c : cases) {
        DemoScript script;
        std::string error;
        EXPECT_EQ(script.Parse(c.text, error), c.ok) << c.text << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            EXPECT_TRUE(script.Empty()) << c.text;
        }
    }
}
