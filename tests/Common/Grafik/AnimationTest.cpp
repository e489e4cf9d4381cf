/*
 * Exercises an animation, which is a list of images with delays and play flags, from stepping and
 * editing through to its files. Small helpers add blank frames and record walks; the tests compare
 * positions, flags, log messages and bytes with values worked out by hand. An image made with new
 * belongs to the animation once a call has accepted it, so the tests delete just those that were
 * refused or taken out again. Broken files are built byte by byte, and a failed load is judged by
 * the frames it leaves behind.
 */
#include "Common/Grafik/Animation.h"
#include "Common/Grafik/GFXPage.h"
#include "Common/Grafik/Image.h"
#include "TestUtil.h"

#include "foundation/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace Kelb::Graphic;
using GrafikTest::Bytes;

namespace {

// The animation takes over each new image, so callers have nothing to free. Every frame gets a
// delay of 1.0, and frames are appended to whatever the animation already holds.
Animation& WithFrames(Animation& a, int n, u16 w = 2, u16 h = 2, u8 depth = 8)
{
    for (int i = 0; i < n; ++i)
        a.AddFrame(new Image(w, h, depth, 0, 0), 1.0f);
    return a;
}

// The result has steps + 1 entries because it opens with the position before the first step. The
// optional flags list has no such opening entry: its entry i belongs to positions[i + 1].
std::vector<u32> Walk(Animation& a, int steps, std::vector<u32>* flags = nullptr)
{
    std::vector<u32> positions{a.Position()};
    for (int i = 0; i < steps; ++i) {
        a.Step();
        positions.push_back(a.Position());
        if (flags)
            flags->push_back(a.Flags());
    }
    return positions;
}

// Copies the bytes with memcpy, since reading a float through a u32 pointer would break the
// aliasing rules.
u32 FloatBits(f32 v)
{
    u32 bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

} // namespace

TEST(Animation, StepsByPlayFlags)
{
    struct Case {
        u32 flags;
        u32 start;
        int steps;
        std::vector<u32> positions;
    };
    // All rows run over three frames. Flags 3 wrap from 2 to 0, and 18 wraps backwards from 0 to
    // 2. Flags 16 stop at 0, while 1 counts on past the last frame to 3 and 4. Flag 4 swings to
    // and fro and shows each end frame twice, because the step that turns round does not move.
    const Case cases[] = {
        {3, 0, 3, {0, 1, 2, 0}},
        {4, 0, 7, {0, 1, 2, 2, 1, 0, 0, 1}},
        {18, 0, 2, {0, 2, 1}},
        {16, 0, 1, {0, 0}},
        {16, 2, 3, {2, 1, 0, 0}},
        {1, 0, 4, {0, 1, 2, 3, 4}},
        {0, 1, 2, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        Animation a(c.flags);
        WithFrames(a, 3);
        a.SetPosition(c.start);
        EXPECT_EQ(Walk(a, c.steps), c.positions) << "flags " << c.flags;
    }
    // The swing keeps its direction in the flags themselves: 4 is forwards and 8 backwards. The
    // third step finds position 2, stays there and changes 4 to 8; the sixth does the reverse at
    // position 0.
    Animation ping(4);
    WithFrames(ping, 3);
    std::vector<u32> flags;
    Walk(ping, 6, &flags);
    EXPECT_EQ(flags, (std::vector<u32>{4, 4, 8, 8, 8, 4}));

    // Stepping an empty animation never underflows.
    for (u32 f : {1u, 3u, 4u, 8u, 16u, 18u}) {
        // Two forward steps may reach 2, so that much is allowed. A step below zero would wrap the
        // unsigned position to 4294967295 and fail the bound.
        Animation empty(f);
        empty.Step();
        empty.Step();
        EXPECT_LE(empty.Position(), 2u) << f;
    }
}

TEST(Animation, PositionOutOfRangeAndMissingImage)
{
    GrafikTest::LogLines log;
    Animation a(1);
    WithFrames(a, 3);
    // With three frames the last valid index is 2; a refused position is reported and the old one,
    // 0, stays.
    a.SetPosition(3);
    EXPECT_TRUE(log.Contains("Fehler: Animation.SetPosition Position 3 out of Range."));
    EXPECT_EQ(a.Position(), 0u);
    // Stepping is not held to the range that SetPosition enforces: flags 1 carry position 2 on to
    // 3, where there is no image. Drawing must then fail with a message instead of using the null
    // image.
    a.SetPosition(2);
    a.Step();
    EXPECT_EQ(a.Position(), 3u);
    EXPECT_EQ(a.FrameImage(3), nullptr);
    std::vector<u8> memory(16, 0);
    GFXPage page;
    page.SetMode(4, 4, 8);
    page.SetPixels(memory.data());
    EXPECT_FALSE(a.PutAnimation(&page, 0, 0, 0, nullptr));
    EXPECT_TRUE(log.Contains("Fehler: Animation.PutAnimation No Image found."));
}

TEST(Animation, PutAnimationDrawsTheCurrentFrame)
{
    // The page draws into this vector, 4 x 4 pixels of one byte each. It is declared before the
    // page so that it outlives it.
    std::vector<u8> memory(4 * 4, 0);
    GFXPage page;
    page.SetMode(4, 4, 8);
    page.SetPixels(memory.data());
    Animation a;
    // The last constructor argument is the colour key. Drawn at (1, 1), pixel (0, 0) with the key
    // value 5 leaves the page's 0 alone, and pixel (1, 0) puts its 6 at (2, 1).
    auto* first = new Image(2, 2, 8, 0, 5);
    first->SetPixel(0, 0, 5);
    first->SetPixel(1, 0, 6);
    a.AddFrame(first, 1.0f);
    ASSERT_TRUE(a.PutAnimation(&page, 1, 1, 1, nullptr)); // keyed: the key 5 stays out
    EXPECT_EQ(page.GetPixel(1, 1), 0u);
    EXPECT_EQ(page.GetPixel(2, 1), 6u);
}

TEST(Animation, EditingFrames)
{
    Animation a;
    EXPECT_EQ(a.Flags(), 3u);
    EXPECT_EQ(a.Width(), 0);
    EXPECT_EQ(a.FirstImage(), nullptr);
    EXPECT_FALSE(a.AddFrame(nullptr, 1.0f));

    // Inserting into an empty list or past the end inserts nothing and says so.
    Image* lost = new Image(1, 1, 8, 0, 0);
    EXPECT_FALSE(a.InsertFrame(0, lost, 1.0f));
    EXPECT_FALSE(a.InsertFrameAfter(0, lost, 1.0f));
    EXPECT_EQ(a.FrameCount(), 0u);
    delete lost; // still the caller's

    // The sizes tell the frames apart later: only this one is 3 x 4, and Width and Height report
    // the first frame of the list.
    Image* one = new Image(3, 4, 8, 0, 0);
    Image* two = new Image(1, 1, 8, 0, 0);
    Image* three = new Image(1, 1, 8, 0, 0);
    Image* four = new Image(1, 1, 8, 0, 0);
    ASSERT_TRUE(a.AddFrame(one, 0.5f));
    EXPECT_TRUE(a.InsertFrame(0, two, 0.25f));   // two one
    EXPECT_TRUE(a.InsertFrameAfter(1, three, 2.0f)); // two one three
    // Three frames have indices 0 to 2, so 3 is past the end for both kinds of insert. The refused
    // image stays with the test, which is why the same pointer can be inserted below.
    EXPECT_FALSE(a.InsertFrame(3, four, 1.0f));
    EXPECT_FALSE(a.InsertFrameAfter(3, four, 1.0f));
    EXPECT_FALSE(a.InsertFrame(0, nullptr, 1.0f));
    EXPECT_TRUE(a.InsertFrameAfter(0, four, 1.0f)); // two four one three
    ASSERT_EQ(a.FrameCount(), 4u);
    EXPECT_EQ(a.FrameImage(0), two);
    EXPECT_EQ(a.FrameImage(1), four);
    EXPECT_EQ(a.FrameImage(2), one);
    EXPECT_EQ(a.FrameImage(3), three);
    EXPECT_EQ(a.FrameDelay(3), 2.0f);
    EXPECT_EQ(a.Width(), 1);

    // RemoveFrame only unlinks the frame and hands the image back, so the test deletes it.
    // DeleteFrame also destroys the image, so two must not be touched afterwards. Null counts as
    // success in both and changes nothing.
    EXPECT_TRUE(a.RemoveFrame(four));
    delete four;
    EXPECT_TRUE(a.DeleteFrame(two));
    EXPECT_TRUE(a.DeleteFrame(nullptr));
    EXPECT_TRUE(a.RemoveFrame(nullptr));
    EXPECT_EQ(a.FrameCount(), 2u);
    EXPECT_EQ(a.Width(), 3);
    EXPECT_EQ(a.Height(), 4);

    // Only the image is exchanged; the frame keeps the delay of 0.5 it was added with.
    a.SetImage(0, new Image(7, 1, 8, 0, 0));
    EXPECT_EQ(a.Width(), 7);
    EXPECT_EQ(a.FrameDelay(0), 0.5f);
    // Index 5 lies beyond the two frames left, and the call merely has to return.
    a.SetImage(5, nullptr);

    a.SetColorKey(0);
    ASSERT_NE(a.FrameImage(0)->CompressList(), nullptr);
    // Reset empties the list and takes its argument as the new flags, whereas Clear leaves the
    // flags at 0.
    a.Reset(16);
    EXPECT_EQ(a.FrameCount(), 0u);
    EXPECT_EQ(a.Flags(), 16u);
    a.Clear();
    EXPECT_EQ(a.Flags(), 0u);
}

TEST(Animation, SaveLayoutAndRoundTrip)
{
    GrafikTest::TempDir dir;
    const std::string name = dir.File("walk.zub");
    Animation a;
    for (f32 delay : {0.1f, 0.25f}) {
        auto* image = new Image(8, 8, 32, 0, 0x00FF00FF);
        // Each pixel value differs, and the delay's bits make the two frames differ as well, so
        // swapped or shifted pixel data would show in the comparisons.
        for (u32 i = 0; i < 64; ++i)
            image->SetPixel(i % 8, i / 8, 0x01020304u * (i + 1) + FloatBits(delay));
        a.AddFrame(image, delay);
    }
    ASSERT_TRUE(a.Save(name.c_str()));
    const std::vector<u8> file = GrafikTest::ReadBytes(name);
    // The head takes 10 bytes: type and depth of one byte each, then frame count and flags of four
    // each. A frame adds 8 bytes starting with its delay, 8 for width, height and key, and 8 * 8 *
    // 4 = 256 of pixels, which makes 554 bytes in all. The 26 bytes compared below are the head
    // and the first frame's two 8-byte parts.
    ASSERT_EQ(file.size(), 10u + 2 * (8 + 8 + 256));
    const std::vector<u8> head(file.begin(), file.begin() + 26);
    Bytes want;
    want.u8(8).u8(32).u32(2).u32(3).u32(FloatBits(0.1f)).u32(0).u16(8).u16(8).u32(0x00FF00FF);
    EXPECT_EQ(head, want.v);

    // Starts with flags 0, so the 3 found after loading must have come from the file.
    Animation b(0u);
    ASSERT_TRUE(b.Load(name.c_str()));
    ASSERT_EQ(b.FrameCount(), 2u);
    EXPECT_EQ(b.Flags(), 3u);
    EXPECT_EQ(b.FrameDelay(1), 0.25f);
    EXPECT_EQ(b.FrameImage(1)->ColorKey(), 0x00FF00FFu);
    EXPECT_EQ(std::memcmp(b.FrameImage(1)->GetData(), a.FrameImage(1)->GetData(), 256), 0);

    // Depth 16 stays 5-6-5 when read back.
    Animation c;
    auto* wide = new Image(3, 1, 16, 0, 0);
    wide->SetPixel(2, 0, 0xF81F);
    c.AddFrame(wide, 1.0f);
    ASSERT_TRUE(c.Save(name.c_str()));
    Animation d;
    ASSERT_TRUE(d.Load(name.c_str()));
    EXPECT_EQ(d.FrameImage(0)->Depth(), 16);
    EXPECT_EQ(d.FrameImage(0)->GetPixel(2, 0), 0xF81Fu);

    // Frames of another depth than the first are left out and reported.
    GrafikTest::LogLines log;
    // The first frame sets the depth of the file, here 16, so the 8-bit frame cannot be written.
    // Save then returns false and keeps the file from the save above, which is the one-frame
    // animation that e loads.
    c.AddFrame(new Image(1, 1, 8, 0, 0), 1.0f);
    EXPECT_FALSE(c.Save(name.c_str()));
    EXPECT_TRUE(log.Contains("Fehler: Animation.Save 1 Images saved out of 2."));
    EXPECT_TRUE(log.Contains("is left as it was"));
    Animation e;
    ASSERT_TRUE(e.Load(name.c_str()));
    EXPECT_EQ(e.FrameCount(), 1u);
    EXPECT_FALSE(c.Save(dir.File("no/such/folder/x.zub").c_str()));
    EXPECT_TRUE(log.Contains("Fehler: Animation.Save Could'nt save"));
}

TEST(Animation, EmptyAnimationItsOwnSaveWroteLoadsAgain)
{
    GrafikTest::TempDir dir;
    const std::string name = dir.File("empty.zub");
    Animation a(Animation::kForward); // not the default flags
    ASSERT_TRUE(a.Save(name.c_str()));
    Animation b;
    // This frame has to be gone after the load, which proves that an empty file replaces the old
    // content.
    b.AddFrame(new Image(1, 1, 8, 0, 0), 1.0f);
    EXPECT_TRUE(b.Load(name.c_str()));
    EXPECT_EQ(b.FrameCount(), 0u);
    EXPECT_EQ(b.Flags(), u32(Animation::kForward));
    // With frames the depth must still be one the reader knows.
    Bytes bad;
    bad.u8(8).u8(0).u32(1).u32(3).u32(0).u32(0).u16(1).u16(1).u32(0).u8(0);
    const std::string badName = dir.File("bad.zub");
    GrafikTest::WriteBytes(badName, bad.v);
    EXPECT_FALSE(b.Load(badName.c_str()));
}

TEST(Animation, LoadsSingleImagesAndBoundsBadFiles)
{
    GrafikTest::TempDir dir;
    // A type-1 single image: one frame, delay 1.0, flags 3.
    Bytes single;
    // A type-1 file holds no delay or flags, so the load supplies 1.0 and 3. After the depth and
    // the count come width 2, height 1, key 7 and two pixel bytes.
    single.u8(1).u8(8).u32(1).u16(2).u16(1).u32(7).raw({4, 7});
    GrafikTest::WriteBytes(dir.File("one.zub"), single.v);
    Animation a(0u);
    ASSERT_TRUE(a.Load(dir.File("one.zub").c_str()));
    ASSERT_EQ(a.FrameCount(), 1u);
    EXPECT_EQ(a.FrameDelay(0), 1.0f);
    EXPECT_EQ(a.Flags(), 3u);
    EXPECT_EQ(a.FrameImage(0)->GetPixel(0, 0), 4u);
    EXPECT_EQ(a.FrameImage(0)->ColorKey(), 7u);

    struct Case {
        const char* what;
        Bytes bytes;
        // Frames expected after the failed load: those read whole before the fault are kept.
        u32 frames;
    };
    // The first row announces 4294967295 frames but holds one. In the second, a 200 x 200 frame
    // needs 40000 bytes and finds 3. The 65535 x 65535 frame at 32 bits needs 17179344900 bytes,
    // more than a 32-bit size can hold.
    Case cases[] = {
        {"huge frame count", Bytes().u8(8).u8(8).u32(0xFFFFFFFF).u32(3).u32(0).u32(0).u16(1).u16(1).u32(0).raw({9}), 1},
        {"pixels cut", Bytes().u8(8).u8(8).u32(2).u32(3).u32(0).u32(0).u16(1).u16(1).u32(0).raw({9}).u32(0).u32(0).u16(
                           200).u16(200).u32(0).raw({1, 2, 3}), 1},
        {"huge frame size", Bytes().u8(1).u8(32).u32(1).u16(0xFFFF).u16(0xFFFF).u32(0), 0},
        {"header cut", Bytes().u8(8).u8(8), 0},
        {"unknown depth", Bytes().u8(1).u8(7).u32(1).u16(1).u16(1).u32(0).raw({0}), 0},
        {"empty file", Bytes(), 0},
    };
    GrafikTest::LogLines log;
    for (Case& c : cases) {
        GrafikTest::WriteBytes(dir.File("bad.zub"), c.bytes.v);
        Animation b;
        // Two frames are there beforehand, so a count of 0 or 1 shows that the load emptied the
        // list once the file was open.
        WithFrames(b, 2);
        EXPECT_FALSE(b.Load(dir.File("bad.zub").c_str())) << c.what;
        EXPECT_EQ(b.FrameCount(), c.frames) << c.what;
        // The same from a memory stream.
        MemoryStream stream(c.bytes.v.data(), u32(c.bytes.v.size()), kStreamRead);
        Animation m;
        EXPECT_FALSE(m.Load(stream)) << c.what;
        EXPECT_EQ(m.FrameCount(), c.frames) << c.what;
    }

    Animation missing;
    WithFrames(missing, 2);
    EXPECT_FALSE(missing.Load(dir.File("none.zub").c_str()));
    EXPECT_TRUE(log.Contains("Fehler: Animation.Load Could'nt load"));
    EXPECT_EQ(missing.FrameCount(), 2u); // a failed open changes nothing
}

TEST(Animation, HeaderlessFrameLists)
{
    Bytes list;
    // The list is a 16-bit count, then width, height and pixels of each frame. It names no depth,
    // so the caller passes 8; delays and flags get the defaults 1.0 and 3.
    list.u16(2).u16(2).u16(1).raw({1, 2}).u16(1).u16(1).raw({3});
    MemoryStream stream(list.v.data(), u32(list.v.size()), kStreamRead);
    Animation a(0u);
    ASSERT_TRUE(a.LoadAni(stream, 8));
    ASSERT_EQ(a.FrameCount(), 2u);
    EXPECT_EQ(a.Flags(), 3u);
    EXPECT_EQ(a.FrameImage(1)->GetPixel(0, 0), 3u);
    EXPECT_EQ(a.FrameDelay(1), 1.0f);

    Bytes cut;
    // 500 frames are announced. The 2 x 2 frame has its four bytes, but the 9 x 9 one needs 81 and
    // has a single byte, so the load fails with one frame kept.
    cut.u16(500).u16(2).u16(2).raw({1, 2, 3, 4}).u16(9).u16(9).raw({1});
    MemoryStream short_(cut.v.data(), u32(cut.v.size()), kStreamRead);
    Animation b;
    EXPECT_FALSE(b.LoadAni(short_, 8));
    EXPECT_EQ(b.FrameCount(), 1u);

    GrafikTest::LogLines log;
    EXPECT_FALSE(b.LoadAni(Kelb::String("/nonexistent/list.ani"), 8));
    EXPECT_TRUE(log.Contains("Fehler: Animation.LoadAni Could'nt load /nonexistent/list.ani."));
}

TEST(Animation, RandomBytesNeverOverrun)
{
    GrafikTest::LogLines quiet;
    // The fixed seed gives the same 2000 inputs on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::vector<u8> bytes(rng() % 80);
        for (u8& b : bytes)
            b = u8(rng());
        // Half of the non-empty inputs get type 8, and below half get a depth from a short list;
        // purely random bytes would seldom get beyond the header. The results of the loads are not
        // checked, because either outcome is allowed.
        if (!bytes.empty() && rng() % 2)
            bytes[0] = 8;
        if (bytes.size() > 1 && rng() % 2)
            bytes[1] = u8("\x01\x02\x04\x08\x0F\x10\x18\x20"[rng() % 8]);
        MemoryStream stream(bytes.data(), u32(bytes.size()), kStreamRead);
        Animation a;
        a.Load(stream);
        for (u32 i = 0; i < a.FrameCount(); ++i)
            ASSERT_NE(a.FrameImage(i), nullptr);
        // The first stream has already been read, so the headerless reader gets a fresh one over
        // the same bytes, with a depth anywhere from 0 to 32.
        MemoryStream again(bytes.data(), u32(bytes.size()), kStreamRead);
        a.LoadAni(again, u8(bytes.empty() ? 8 : bytes[0] % 33));
    }
}
