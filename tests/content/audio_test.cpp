// The generated sound effects and music: every name the game plays is in the asset project,
// its file decodes, can be heard, stays below full scale, and music loops without a click.
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "ContentNames.h"

#include <gtest/gtest.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using content_test::BinDir;
using Kelb::Strings::XMLElement;

// Decoded audio as floats in -1..1, interleaved.
struct Audio {
    // Both stay 0 until a reader fills them in, and Frames() and Seconds() test for that to avoid
    // dividing by zero.
    int rate = 0, channels = 0;
    std::vector<float> samples;
    // A frame is one sample for each channel, so 88200 stereo samples are 44100 frames, which
    // Seconds() turns into 1.0 at a rate of 44100.
    size_t Frames() const { return channels ? samples.size() / channels : 0; }
    double Seconds() const { return rate ? static_cast<double>(Frames()) / rate : 0; }
    float Peak() const
    {
        float p = 0;
        for (float s : samples) p = std::max(p, std::fabs(s));
        return p;
    }
    // Takes all channels together and sums in double, so that long tracks do not lose small
    // squares to rounding. The empty test avoids 0/0.
    double Rms() const
    {
        double sum = 0;
        for (float s : samples) sum += static_cast<double>(s) * s;
        return samples.empty() ? 0 : std::sqrt(sum / samples.size());
    }
};

// Builds a little-endian number from the lowest byte up: 0x44, 0xAC gives 0xAC44, which is 44100.
// There is no bounds check here, so the caller must know that at + bytes lies within b, and bytes
// may be 4 at most.
std::uint32_t Le(const std::vector<unsigned char>& b, size_t at, int bytes)
{
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
    return v;
}

// A 16-bit PCM WAV file, chunk by chunk; false for anything else.
bool ReadWav(const fs::path& path, Audio& out)
{
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The size test comes first because the two tags are read from the first 12 bytes. A file that
    // cannot be opened leaves b empty and is refused here too.
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF" || std::string(b.begin() + 8, b.begin() + 12) != "WAVE") return false;
    bool format = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const std::uint32_t size = Le(b, at + 4, 4);
        // The subtraction cannot wrap, since the loop condition guarantees at + 8 <= b.size().
        // Past this line the whole chunk body is known to be in memory.
        if (size > b.size() - at - 8) return false;
        if (id == "fmt " && size >= 16) {
            // Offsets count from the chunk's start, 8 bytes before its body: the format tag at 8
            // (1 is PCM), channels at 10, rate at 12 and bits per sample at 22. A body of 16 bytes
            // covers them all.
            if (Le(b, at + 8, 2) != 1 || Le(b, at + 22, 2) != 16) return false;
            out.channels = static_cast<int>(Le(b, at + 10, 2));
            out.rate = static_cast<int>(Le(b, at + 12, 4));
            format = true;
        } else if (id == "data") {
            // The samples mean nothing without a channel count and rate, so "fmt " has to come
            // before "data".
            if (!format) return false;
            // An odd last byte is left out: a size of 5 reads pairs at 0 and 2 only. The signed
            // cast and the division map 0x8000 to -1.0 and 0x7FFF to just under 1.0.
            for (size_t i = 0; i + 1 < size; i += 2)
                out.samples.push_back(static_cast<std::int16_t>(Le(b, at + 8 + i, 2)) / 32768.0f);
            return out.channels > 0 && out.rate > 0;
        }
        // Chunks are padded to an even length and the size field does not count the pad byte, so a
        // size of 5 moves on by 14.
        at += 8 + size + (size & 1);
    }
    return false;
}

// Decodes the whole file into memory. It fails when the file does not open, when any read reports
// an error, or when no samples come out.
bool ReadOgg(const fs::path& path, Audio& out)
{
    OggVorbis_File file;
    if (ov_fopen(path.string().c_str(), &file) != 0) return false;
    const vorbis_info* info = ov_info(&file, -1);
    out.rate = static_cast<int>(info->rate);
    out.channels = info->channels;
    bool ok = true;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        // n counts samples per channel and may be less than 4096; 0 is the end of the stream and a
        // negative value is an error. The pcm buffers belong to the decoder, so they are copied
        // before the next read.
        const long n = ov_read_float(&file, &pcm, 4096, &section);
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        // The decoder gives one array per channel; this order interleaves them, for stereo as left
        // 0, right 0, left 1, right 1.
        for (long i = 0; i < n; ++i)
            for (int c = 0; c < out.channels; ++c) out.samples.push_back(pcm[c][i]);
    }
    // Reached after a decoding error as well, so the file is closed and the decoder freed either
    // way. info must not be used after this.
    ov_clear(&file);
    return ok && !out.samples.empty();
}

class ContentAudio : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The document lives only in this function, so names and paths are copied into the maps
        // and no element pointer is kept.
        XML xml;
        s_loaded = xml.Load((BinDir() / "nimbel.assetproject").string().c_str());
        // s_loaded tells only whether the file loaded. Without an AssetProject element the maps
        // stay empty, and the tests then fail on the first name they look up.
        XMLElement* project = s_loaded ? xml.FindElement("AssetProject") : nullptr;
        for (XMLElement* group = project ? project->FirstChild() : nullptr; group; group = group->NextSibling()) {
            const std::string type = group->Attribute("Type").CStr();
            for (XMLElement* a = group->FirstChild(); a; a = a->NextSibling()) {
                if (type == "Sound") s_sounds[a->Attribute("Name").CStr()] = a->Attribute("File").CStr();
                if (type == "Music") s_music[a->Attribute("Name").CStr()] = a->Attribute("File").CStr();
            }
        }
    }

    // Static because the suite's setup runs once, while every test gets a fixture object of its
    // own.
    static bool s_loaded;
    static std::map<std::string, std::string> s_sounds, s_music;
};

bool ContentAudio::s_loaded = false;
std::map<std::string, std::string> ContentAudio::s_sounds, ContentAudio::s_music;

TEST_F(ContentAudio, EverySoundIsAnAudibleUnclippedWave)
{
    ASSERT_TRUE(s_loaded);
    for (const std::string& name : content_test::WantedSounds()) {
        SCOPED_TRACE(name);
        auto it = s_sounds.find(name);
        ASSERT_NE(it, s_sounds.end()) << "no sound asset";
        Audio audio;
        ASSERT_TRUE(ReadWav(BinDir() / it->second, audio)) << it->second;
        EXPECT_GE(audio.Seconds(), 0.02);
        EXPECT_LE(audio.Seconds(), 3.0);
        // The peak alone could come from a single spike, so the RMS below also asks for sustained
        // level. A sample at 16-bit full scale, 32767 / 32768, fails the upper limit.
        EXPECT_GT(audio.Peak(), 0.3f);
        EXPECT_LT(audio.Peak(), 0.99f);
        EXPECT_GT(audio.Rms(), 0.05);
        // Starts and ends at rest, so playing it does not click.
        EXPECT_LT(std::fabs(audio.samples.front()), 0.01f);
        EXPECT_LT(std::fabs(audio.samples.back()), 0.01f);
    }
}

TEST_F(ContentAudio, EveryTrackIsAShortLoudLoopWithoutAClick)
{
    ASSERT_TRUE(s_loaded);
    for (const std::string& name : content_test::WantedMusic()) {
        SCOPED_TRACE(name);
        auto it = s_music.find(name);
        ASSERT_NE(it, s_music.end()) << "the project does not list the track";
        EXPECT_EQ(it->second, "sound/" + name);
        Audio audio;
        ASSERT_TRUE(ReadOgg(BinDir() / "sound" / name, audio));
        EXPECT_EQ(audio.channels, 2);
        EXPECT_EQ(audio.rate, 44100);
        EXPECT_GE(audio.Seconds(), 30.0);
        EXPECT_LE(audio.Seconds(), 60.0);
        EXPECT_LT(audio.Peak(), 0.99f);
        EXPECT_GT(audio.Rms(), 0.05);
        // Loudness holds through the track: no silent stretch of a second anywhere.
        const size_t second = static_cast<size_t>(audio.rate) * audio.channels;
        // One-second windows that overlap by half: at 44100 Hz stereo, second is 88200 samples and
        // the windows start at 0, 44100, 88200 and so on.
        for (size_t at = 0; at + second <= audio.samples.size(); at += second / 2) {
            double sum = 0;
            for (size_t i = at; i < at + second; ++i) sum += audio.samples[i] * audio.samples[i];
            EXPECT_GT(std::sqrt(sum / second), 0.005) << "quiet at " << at / audio.channels / audio.rate << " s";
        }
        // The step from the last frame to the first is no bigger than the steps within.
        std::vector<float> steps;
        // Compares each sample with the same channel one frame earlier, so the first frame, which
        // has none before it, is skipped.
        for (size_t i = audio.channels; i < audio.samples.size(); ++i)
            steps.push_back(std::fabs(audio.samples[i] - audio.samples[i - audio.channels]));
        // Puts the 99.9th percentile in its sorted place without a full sort; of 2,000,000 steps
        // that is index 1,998,000. With the maximum instead, one sharp attack would excuse an
        // equally large jump at the loop point.
        std::nth_element(steps.begin(), steps.begin() + steps.size() * 999 / 1000, steps.end());
        const float usual = steps[steps.size() * 999 / 1000];
        for (int c = 0; c < audio.channels; ++c) {
            // The last frame starts at size - channels: with 10 stereo samples, 0 is compared with
            // 8 and 1 with 9. The 0.01 floor below keeps a very smooth track from failing over a
            // tiny step.
            const float join = std::fabs(audio.samples[c] - audio.samples[audio.samples.size() - audio.channels + c]);
            EXPECT_LE(join, std::max(usual, 0.01f)) << "channel " << c;
        }
    }
}

// The tools refuse broken sources with a message and write nothing.
TEST(AudioTools, RefuseBrokenSources)
{
    // The process id keeps test runs going on at the same time out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("audio-tools-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "sprites");
    fs::create_directories(dir / "sounds");
    // Real fonts are supplied so that a refusal is not merely due to missing ones.
    for (const char* font : {"glyphs.txt", "small.txt"})
        fs::copy_file(fs::path(ZIZ_CONTENT_DIR) / "fonts" / font, dir / "fonts" / font, fs::copy_options::overwrite_existing);
    const std::string contentbuild = (BinDir() / "contentbuild").string();
    const char* badSounds[] = {
        "wave sine\n",                                  // setting before a layer
        "layer\nwave hum\n",                            // unknown wave
        "layer\npitch 0\n",                             // pitch out of range
        "layer\nenvelope 0 0 0\n",                      // no length
        "layer\ngain 0\n",                              // silent
        "rate 22050\n",                                 // no layer
        "layer\nloudness 3\n",                          // unknown setting
    };
    for (const char* text : badSounds) {
        // The temporary stream is destroyed at the end of the statement, so the text is on disk
        // before the tool starts. Each pass replaces the previous text.
        std::ofstream(dir / "sounds" / "Bad.txt") << text;
        // Clears any earlier output, so that the existence check below speaks for this run alone.
        // Removing a file that is not there is no error.
        fs::remove(dir / "out" / "nimbel.assetproject");
        const std::string cmd = contentbuild + " --source " + dir.string() + " --out " + (dir / "out").string() + " 2>/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << text;
        EXPECT_FALSE(fs::exists(dir / "out" / "nimbel.assetproject")) << text;
    }

    const std::string musicbuild = (BinDir() / "musicbuild").string();
    // A sound opening with one bar of four beats, so the line added to it is what breaks the
    // score: "c4:4 d4:1" needs five beats, and "c4:1 |" closes the bar after one.
    const std::string head = "name Bad.ogg\ntempo 120\nmeter 4\nbars 1\nvoice a\nprogram 0\n";
    const std::string badScores[] = {
        head + "notes c4:1 |\n",                  // bar line inside a bar
        head + "notes c4:4 d4:1\n",               // past the loop's end
        head + "notes h4:1\n",                    // no such note
        head + "notes c4\n",                      // no length
        head + "notes [ c4:1\n",                  // open group
        head + "notes c4:1 ]2\n",                 // close without open
        head + "notes v200 c4:1\n",               // velocity out of range
        head + "drums\nnotes bongo:1\n",          // no such drum
        "name ../Bad.ogg\ntempo 120\nbars 1\nvoice a\nnotes c4:1\n", // leaves the sound folder
        "tempo 120\nbars 1\nvoice a\nnotes c4:1\n", // no name
        head + "notes r:4\n",                     // silent
    };
    for (const std::string& text : badScores) {
        std::ofstream(dir / "score.txt") << text;
        // ZIZ_SOUNDFONT has to be a quoted string literal, because it is joined to its neighbours
        // at compile time.
        const std::string cmd = musicbuild + " --score " + (dir / "score.txt").string() + " --soundfont " ZIZ_SOUNDFONT " --out " +
                                (dir / "music").string() + " 2>/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << text;
        EXPECT_FALSE(fs::exists(dir / "music" / "Bad.ogg")) << text;
        // This is where "../Bad.ogg" would land when taken relative to the music folder.
        EXPECT_FALSE(fs::exists(dir / "Bad.ogg")) << text;
    }
    // A good score renders.
    std::ofstream(dir / "score.txt") << head << "notes c4+e4+g4:2 r:2 |\n";
    // Shows that the refusals above do not come from a tool that fails on everything.
    EXPECT_EQ(std::system((musicbuild + " --score " + (dir / "score.txt").string() + " --soundfont " ZIZ_SOUNDFONT " --out " + (dir / "music").string()).c_str()), 0);
    Audio audio;
    EXPECT_TRUE(ReadOgg(dir / "music" / "Bad.ogg", audio));
    // Two beats of chord and two of rest make four beats, and 4 * 60 / 120 is 2.0 seconds, so the
    // closing rest counts towards the length.
    EXPECT_NEAR(audio.Seconds(), 2.0, 0.01);
    fs::remove_all(dir);
}

// The content's text sources (fonts, sprites, sounds, music) that start with a UTF-8 byte-order
// mark, as some editors write one, build as they do without it.
TEST(AudioTools, TakeALeadingByteOrderMarkAsNothing)
{
    const fs::path dir = fs::temp_directory_path() / ("audio-tools-mark-" + std::to_string(::getpid()));
    const fs::path content(ZIZ_CONTENT_DIR);
    const std::string mark = "\xEF\xBB\xBF";
    // Both streams are binary, so the source's bytes follow the mark unchanged.
    auto copyMarked = [&](const fs::path& from, const fs::path& to) {
        std::ifstream in(from, std::ios::binary);
        std::ofstream(to, std::ios::binary) << mark << in.rdbuf();
    };
    for (const char* sub : {"fonts", "sprites", "sounds", "music"}) fs::create_directories(dir / sub);
    for (const char* font : {"glyphs.txt", "small.txt", "letters1252.txt"}) copyMarked(content / "fonts" / font, dir / "fonts" / font);
    copyMarked(content / "sprites" / "ninja.txt", dir / "sprites" / "ninja.txt");
    copyMarked(content / "sounds" / "Hit.1.txt", dir / "sounds" / "Hit.1.txt");
    const fs::path score = dir / "music" / "marked.txt";
    // The name line comes straight after the mark, so a tool that kept the mark would not see
    // "name" as the first word.
    std::ofstream(score, std::ios::binary)
        << mark << "name Marked.ogg\ntempo 120\nmeter 4\nbars 1\nvoice a\nprogram 0\nnotes c4+e4+g4:2 r:2 |\n";
    const std::string cmd = (BinDir() / "contentbuild").string() + " --source " + dir.string() + " --out " +
                            (dir / "out").string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream project(dir / "out" / "nimbel.assetproject", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(project)), std::istreambuf_iterator<char>());
    // The score's own file is called marked.txt, so this spelling has to come from the name line
    // behind the mark.
    EXPECT_NE(text.find("Marked.ogg"), std::string::npos);
    EXPECT_NE(text.find("Hit.1"), std::string::npos);

    // musicbuild gets the same marked score, since the contentbuild run does not show how this
    // tool reads it.
    EXPECT_EQ(std::system(((BinDir() / "musicbuild").string() + " --score " + score.string() +
                           " --soundfont " ZIZ_SOUNDFONT " --out " + (dir / "sound").string())
                              .c_str()),
              0);
    Audio audio;
    EXPECT_TRUE(ReadOgg(dir / "sound" / "Marked.ogg", audio));
    fs::remove_all(dir);
}

} // namespace
