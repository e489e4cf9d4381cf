// The music requests and the cross-fade.
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

class MusicTest : public ScreenTest {
protected:
    // The calls of one update.
    std::vector<std::string> Step(f32 seconds)
    {
        music.calls.clear();
        app->UpdateMusic(seconds);
        return music.calls;
    }
    // Loads end in the track's name: "load <folder>/sound/<name>" in the application folder.
    static bool IsLoad(const std::string& call, const std::string& name)
    {
        const std::string tail = "sound\\" + name, tailSlash = "sound/" + name;
        return call.rfind("load ", 0) == 0 &&
               (call.size() >= tail.size() && (call.compare(call.size() - tail.size(), tail.size(), tail) == 0 ||
                                               call.compare(call.size() - tail.size(), tail.size(), tailSlash) == 0));
    }
    // Plays a first track to its full volume.
    void PlayFirst(const char* name)
    {
        app->RequestMusic(name);
        Step(0.01f);
        Step(1.0f);
        ASSERT_EQ(app->CurrentTrack(), name);
        ASSERT_EQ(app->FadeLevel(), 1.0f);
    }
};

} // namespace

TEST_F(MusicTest, ARequestWithoutMusicStartsAtOnceAndFadesInOverASecond)
{
    app->SetGameMusicVolume(80);
    app->RequestMusic("a.ogg");
    EXPECT_TRUE(app->ChangePending());
    EXPECT_EQ(app->FadeLevel(), 0.0f);
    std::vector<std::string> calls = Step(0.016f);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "stop");
    EXPECT_TRUE(IsLoad(calls[1], "a.ogg")) << calls[1];
    EXPECT_EQ(calls[2], "volume 0");
    EXPECT_EQ(calls[3], "play 1");
    EXPECT_EQ(app->CurrentTrack(), "a.ogg");
    EXPECT_EQ(app->RequestedTrack(), "");
    EXPECT_FALSE(app->ChangePending());

    EXPECT_EQ(Step(0.25f), std::vector<std::string>{"volume 20"});
    EXPECT_EQ(Step(0.5f), std::vector<std::string>{"volume 60"});
    EXPECT_EQ(Step(0.5f), std::vector<std::string>{"volume 80"});
    EXPECT_EQ(app->FadeLevel(), 1.0f);
    EXPECT_TRUE(Step(0.5f).empty());
}

TEST_F(MusicTest, AChangeFadesTheOldTrackOutFromItsPresentLevel)
{
    app->SetGameMusicVolume(80);
    PlayFirst("a.ogg");
    app->RequestMusic("b.ogg");
    EXPECT_EQ(app->FadeLevel(), 1.0f);
    EXPECT_EQ(Step(0.25f), std::vector<std::string>{"volume 60"});
    // A new request during the fade-out only replaces the name.
    app->RequestMusic("c.ogg");
    EXPECT_EQ(Step(0.25f), std::vector<std::string>{"volume 40"});
    std::vector<std::string> calls = Step(0.5f);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], "stop");
    EXPECT_TRUE(IsLoad(calls[1], "c.ogg")) << calls[1];
    EXPECT_EQ(app->CurrentTrack(), "c.ogg");
}

TEST_F(MusicTest, RequestTable)
{
    // Requesting the current track with nothing else asked does nothing.
    PlayFirst("a.ogg");
    app->RequestMusic("a.ogg");
    EXPECT_FALSE(app->ChangePending());
    EXPECT_TRUE(Step(0.5f).empty());

    // An empty name with nothing pending is ignored.
    app->RequestMusic("");
    EXPECT_FALSE(app->ChangePending());

    // The current track asked for while another is pending: it fades out and starts anew.
    app->RequestMusic("b.ogg");
    app->RequestMusic("a.ogg");
    EXPECT_EQ(app->RequestedTrack(), "a.ogg");
    Step(0.5f);
    std::vector<std::string> calls = Step(0.5f);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(IsLoad(calls[1], "a.ogg"));
    Step(1.0f);

    // An empty name while another track is pending cancels it: the music fades out, stops
    // and stays stopped, the change still pending.
    app->RequestMusic("b.ogg");
    app->RequestMusic("");
    EXPECT_TRUE(app->ChangePending());
    Step(0.5f);
    EXPECT_EQ(Step(0.5f), std::vector<std::string>{"stop"});
    EXPECT_EQ(Step(0.5f), std::vector<std::string>{"stop"});
    EXPECT_TRUE(app->ChangePending());
    EXPECT_EQ(app->CurrentTrack(), "a.ogg");
    // Asking for the track that played does nothing; another one starts at once.
    app->RequestMusic("a.ogg");
    EXPECT_EQ(app->RequestedTrack(), "");
    app->RequestMusic("d.ogg");
    calls = Step(0.016f);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_TRUE(IsLoad(calls[1], "d.ogg"));
}

// The audible volume follows the music volume and the fade; the volume itself does not.
TEST_F(MusicTest, TheVolumeSettingLeavesTheFadeOut)
{
    app->SetGameMusicVolume(100);
    app->RequestMusic("a.ogg");
    Step(0.016f);
    Step(0.5f);
    music.calls.clear();
    app->SetGameMusicVolume(60);
    EXPECT_EQ(music.calls, std::vector<std::string>{"volume 30"});
    EXPECT_EQ(app->GameMusicVolume(), 60);
}
