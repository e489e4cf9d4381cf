/*
 * Feeds engine configurations to the framework from memory and checks what each field becomes. A
 * configuration is one chunk holding a key map, volumes, library names, display mode, a flag and
 * the window sizes. Some tests save with one framework and load with another; the rest assemble
 * payloads by hand to reach values a normal save would not give. They separate two outcomes: a
 * load that fails and leaves defaults, and one that succeeds while replacing single bad fields.
 */
#include <gtest/gtest.h>

#include "TestFramework.h"
#include "foundation/FileChunk.h"
#include "foundation/MemoryStream.h"

using testing_fw::TestFramework;

namespace {

// Builds a configuration payload field by field.
struct Payload {
    // The loader looks for this chunk id; a test below swaps in another one to have the data
    // refused.
    Kelb::IO::FileChunk chunk {0xF100};

    // Returns the payload itself so that calls can be chained in file order. The fields carry no
    // names, so a missing or extra call shifts everything after it.
    Payload& U32(u32 value)
    {
        chunk.WriteU32(value);
        return *this;
    }
    Payload& Text(const char* text)
    {
        chunk.WriteString(Kelb::String(text));
        return *this;
    }
    // Every field after the key map, sensible values.
    Payload& Rest(u32 fx = 60, u32 music = 40)
    {
        U32(fx).U32(music).Text("In.dll").Text("Snd.dll").Text("Mus.dll").Text("Ren.dll");
        // Width, height, format, full-screen word and flag, followed by the four window words. The
        // windowed mode at the end has just a width and a height.
        U32(800).U32(600).U32(5).U32(1).U32(1);
        U32(10).U32(20).U32(640).U32(480);
        return U32(1024).U32(768);
    }
    // Gives the whole chunk with its id, not the bare payload, because that is what LoadConfig
    // reads from the stream.
    ByteBuffer Bytes() const { return chunk.ToByteBuffer(); }
};

bool Load(TestFramework& framework, const ByteBuffer& bytes)
{
    MemoryStream stream(bytes, kStreamRead);
    return framework.LoadConfig(stream);
}

TEST(EngineConfig, SaveAndLoadRoundTrip)
{
    ByteBuffer saved;
    {
        // The saving framework goes out of scope before the load, so only the saved bytes can
        // carry values across.
        TestFramework framework;
        framework.BindAction(7, 0x39);
        framework.BindAction(2, 0x1C);
        // Volumes are set as named settings here. After loading they must appear both in the
        // fields and under the same setting names.
        framework.SetInt("FX.Volume", 55);
        framework.SetInt("Music.Volume", 33);
        framework.inputLibraryName = "In.dll";
        framework.soundLibraryName = "Snd.dll";
        framework.musicLibraryName = "";
        framework.rendererLibraryName = "Pollit.dll";
        framework.displayMode = XDisplayMode {1024, 768, 5, 1};
        framework.configFlag = 1;
        framework.windowRect = tRect(5, 6, 645, 486);
        // Format 9 is chosen to differ from 0, so that the zero after loading shows it was not
        // written.
        framework.windowedMode = XDisplayMode {800, 600, 9, 0};
        MemoryStream out;
        ASSERT_TRUE(out.OpenForWriting(kStreamWrite));
        ASSERT_TRUE(framework.SaveConfig(out));
        saved = out.GetBuffer();
    }
    TestFramework framework;
    ASSERT_TRUE(Load(framework, saved));
    EXPECT_EQ(framework.keyMap, (std::map<u32, u32> {{2, 0x1C}, {7, 0x39}}));
    EXPECT_EQ(framework.fxVolume, 55);
    EXPECT_EQ(framework.musicVolume, 33);
    EXPECT_EQ(framework.GetInt("FX.Volume"), 55);
    EXPECT_EQ(framework.GetInt("Music.Volume"), 33);
    EXPECT_EQ(framework.inputLibraryName, Kelb::String("In.dll"));
    EXPECT_EQ(framework.soundLibraryName, Kelb::String("Snd.dll"));
    EXPECT_EQ(framework.musicLibraryName, Kelb::String());
    EXPECT_EQ(framework.rendererLibraryName, Kelb::String("Pollit.dll"));
    EXPECT_EQ(framework.displayMode.Width, 1024u);
    EXPECT_EQ(framework.displayMode.Height, 768u);
    EXPECT_EQ(framework.displayMode.Format, 5u);
    EXPECT_EQ(framework.displayMode.FullScreen, 1);
    EXPECT_EQ(framework.configFlag, 1);
    EXPECT_EQ(framework.windowRect, tRect(5, 6, 645, 486));
    EXPECT_EQ(framework.windowedMode.Width, 800u);
    EXPECT_EQ(framework.windowedMode.Height, 600u);
    EXPECT_EQ(framework.windowedMode.Format, 0u); // not stored
}

TEST(EngineConfig, FieldRules)
{
    TestFramework framework;
    Payload p;
    // The first word is the pair count, then each pair is an action and its key: (5, 1) and (5,
    // 2).
    p.U32(2).U32(5).U32(1).U32(5).U32(2); // the later pair for action 5 wins
    p.U32(60).U32(40).Text("").Text("").Text("").Text("");
    p.U32(800).U32(600).U32(5).U32(2).U32(7); // full screen 2 and flag 7 read as clear
    p.U32(10).U32(20).U32(0).U32(480);        // window width 0
    p.U32(0).U32(0);                          // windowed width 0
    ASSERT_TRUE(Load(framework, p.Bytes()));
    EXPECT_EQ(framework.keyMap, (std::map<u32, u32> {{5, 2}}));
    EXPECT_EQ(framework.displayMode.FullScreen, 0);
    EXPECT_EQ(framework.configFlag, 0);
    // One zero size discards the whole rectangle, including the stored 10 and 20. It is replaced
    // by the display size placed at the origin, 0, 0, 800, 600.
    EXPECT_EQ(framework.windowRect, tRect(0, 0, 800, 600));
    EXPECT_EQ(framework.windowedMode.Width, 800u);
    EXPECT_EQ(framework.windowedMode.Height, 600u);
    // A windowed mode without a size is taken from the display mode, and its format 5 comes along.
    // With a valid stored size the format stays 0, as in the round trip.
    EXPECT_EQ(framework.windowedMode.Format, 5u);
    EXPECT_EQ(framework.windowedMode.FullScreen, 0);
}

TEST(EngineConfig, NoConfigurationChunkKeepsTheDefaults)
{
    Payload other;
    // The payload is a good one, so the chunk id alone is the reason for refusal.
    other.chunk = Kelb::IO::FileChunk(0xF101);
    other.U32(0).Rest();
    Payload truncated;
    truncated.U32(0).Rest();
    ByteBuffer cut = truncated.Bytes();
    cut.Resize(cut.Size() - 3); // payload not all there

    for (const ByteBuffer& bytes : {ByteBuffer(), other.Bytes(), cut}) {
        TestFramework framework;
        // Values other than the defaults are set first, to show that a failed load resets them
        // instead of leaving them alone.
        framework.BindAction(1, 2);
        framework.fxVolume = 5;
        framework.musicVolume = 6;
        EXPECT_FALSE(Load(framework, bytes));
        EXPECT_TRUE(framework.keyMap.empty());
        EXPECT_EQ(framework.fxVolume, 100);
        EXPECT_EQ(framework.musicVolume, 80);
        // The default volumes reach the fields only; a failed load creates no settings for them.
        EXPECT_FALSE(framework.HasKey("FX.Volume"));
        EXPECT_FALSE(framework.HasKey("Music.Volume"));
        EXPECT_EQ(framework.displayMode.Width, 0u);
        EXPECT_EQ(framework.soundLibraryName, Kelb::String());
    }
}

TEST(EngineConfig, PayloadCutShortReadsZeros)
{
    TestFramework framework;
    Payload p;
    // The chunk is complete but its fields end early: one pair, action 4 with key 9, then volume
    // 30. This is a success, and missing fields read as zero, so the music volume is 0 and not the
    // default 80.
    p.U32(1).U32(4).U32(9).U32(30); // stops after the effect volume
    ASSERT_TRUE(Load(framework, p.Bytes()));
    EXPECT_EQ(framework.keyMap, (std::map<u32, u32> {{4, 9}}));
    EXPECT_EQ(framework.fxVolume, 30);
    EXPECT_EQ(framework.musicVolume, 0);
    EXPECT_EQ(framework.inputLibraryName, Kelb::String());
    EXPECT_EQ(framework.displayMode.Width, 0u);
    // The missing window size falls back to the display size, which is itself 0 by 0 here.
    EXPECT_EQ(framework.windowRect, tRect(0, 0, 0, 0));
    EXPECT_EQ(framework.GetInt("Music.Volume"), 0);

    TestFramework empty;
    Payload nothing;
    // The missing pair count reads as 0, hence an empty key map and a successful load.
    ASSERT_TRUE(Load(empty, nothing.Bytes())); // a chunk with an empty payload
    EXPECT_TRUE(empty.keyMap.empty());
    EXPECT_EQ(empty.fxVolume, 0);
}

TEST(EngineConfig, DamagedFieldsFallBackToDefaults)
{
    struct Case {
        const char* what;
        Payload payload;
    };
    std::vector<Case> cases;

    {
        // A pair count beyond the payload: nothing after it can be found.
        Case c {"huge count", {}};
        // A thousand pairs would need 8000 bytes, far more than follow. The position of the later
        // fields depends on this count, so the whole load fails.
        c.payload.U32(1000).U32(3).U32(4).Rest();
        cases.push_back(std::move(c));
    }
    {
        Case c {"nonsense display and windows", {}};
        // Neither volume is acceptable, 500 being too large and 0xFFFFFFFF being -1 when signed,
        // so they become 100 and 80. The two library names containing a path are dropped, and the
        // plain ok.dll is kept.
        c.payload.U32(0).U32(500).U32(0xFFFFFFFF).Text("../../evil.dll").Text("C:\\x.dll").Text("ok.dll").Text("");
        // A width of 100000 is refused and takes the valid height and the format with it, while
        // the full-screen word 1 is kept.
        c.payload.U32(100000).U32(600).U32(99).U32(1).U32(0);
        // The first and third words are both the largest signed 32-bit value, so their sum would
        // overflow. The last one is -16 when signed.
        c.payload.U32(0x7FFFFFFF).U32(0).U32(0x7FFFFFFF).U32(0xFFFFFFF0);
        c.payload.U32(0xFFFFFFFF).U32(70000);
        cases.push_back(std::move(c));
    }
    {
        Case c {"unknown format", {}};
        c.payload.U32(0).U32(50).U32(50).Text("").Text("").Text("").Text("");
        // The size is fine, but format 0 is not accepted and clears the width as well. The payload
        // ends after the flag, so the window fields read as zeros.
        c.payload.U32(800).U32(600).U32(0).U32(0).U32(0);
        cases.push_back(std::move(c));
    }

    {
        TestFramework framework;
        // Even the pair that could have been read, 3 and 4, must not remain in the key map.
        EXPECT_FALSE(Load(framework, cases[0].payload.Bytes()));
        EXPECT_TRUE(framework.keyMap.empty());
        EXPECT_EQ(framework.fxVolume, 100);
        EXPECT_EQ(framework.musicVolume, 80);
        EXPECT_EQ(framework.inputLibraryName, Kelb::String());
        EXPECT_EQ(framework.displayMode.Width, 0u);
        EXPECT_FALSE(framework.HasKey("FX.Volume"));
    }
    {
        TestFramework framework;
        ASSERT_TRUE(Load(framework, cases[1].payload.Bytes()));
        EXPECT_EQ(framework.fxVolume, 100);
        EXPECT_EQ(framework.musicVolume, 80);
        EXPECT_EQ(framework.inputLibraryName, Kelb::String());
        EXPECT_EQ(framework.soundLibraryName, Kelb::String());
        EXPECT_EQ(framework.musicLibraryName, Kelb::String("ok.dll"));
        EXPECT_EQ(framework.displayMode.Width, 0u);
        EXPECT_EQ(framework.displayMode.Height, 0u);
        EXPECT_EQ(framework.displayMode.Format, 0u);
        EXPECT_EQ(framework.displayMode.FullScreen, 1);
        EXPECT_EQ(framework.windowRect, tRect(0, 0, 0, 0));
        EXPECT_EQ(framework.windowedMode.Width, 0u);
    }
    {
        TestFramework framework;
        ASSERT_TRUE(Load(framework, cases[2].payload.Bytes()));
        EXPECT_EQ(framework.displayMode.Width, 0u);
        EXPECT_EQ(framework.displayMode.Format, 0u);
    }
}

TEST(EngineConfig, EmptySizesAreNeverSaved)
{
    TestFramework framework;
    // Only the display mode is given a size. Saving has to put 640 by 480 in place of the unset
    // window rectangle and windowed mode.
    framework.displayMode = XDisplayMode {640, 480, 7, 0};
    ByteBuffer saved;
    {
        MemoryStream out(saved, kStreamWrite);
        ASSERT_TRUE(framework.SaveConfig(out));
    }
    TestFramework again;
    // A rectangle that is already set makes sure the value checked below comes from the load.
    again.windowRect = tRect(1, 1, 2, 2);
    ASSERT_TRUE(Load(again, saved));
    EXPECT_EQ(again.windowRect, tRect(0, 0, 640, 480));
    EXPECT_EQ(again.windowedMode.Width, 640u);
    EXPECT_EQ(again.windowedMode.Height, 480u);
    // Read field by field: the stored windowed size itself is not 0x0.
    MemoryStream in(saved, kStreamRead);
    Kelb::IO::FileChunk chunk;
    ASSERT_TRUE(chunk.Read(in));
    MemoryStream payload = chunk.ToMemoryStream();
    u64 size = 0;
    payload.BytesLeft(size);
    // The windowed width and height are the last two 32-bit words, so reading starts 8 bytes
    // before the end. Going through LoadConfig would prove nothing, because it fills in an empty
    // size itself.
    payload.Seek(i64(size) - 8, kSeekCurrent);
    EXPECT_EQ(payload.ReadI32(), 640);
    EXPECT_EQ(payload.ReadI32(), 480);
}

} // namespace
