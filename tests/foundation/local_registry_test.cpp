/*
 * Checks a registry that keeps text values under text keys: typed reads and writes, change
 * callbacks, merging, and its binary, text and XML forms. Recorder turns callbacks into lists the
 * tests can compare, with code 0 for an added key, 1 for a key set again and 2 for a removed one.
 * Count and Entry build binary images by hand, so saving and loading are checked against fixed
 * bytes and not only against each other. VectorStream feeds such bytes in memory, and the
 * RegistryFiles fixture gives the file tests a directory of their own. The later tests ask that a
 * writer either produces something its reader gives back whole or refuses and leaves the file
 * alone.
 */
#include "foundation/LocalRegistry.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include "foundation/IOStream.h"
#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"

namespace {

using Kelb::String;

// A stream over a byte vector: reads from the front, writes append.
class VectorStream : public IIOStream {
public:
    // With good set to false the stream still holds readable bytes but reports IsGood() as false,
    // so a test can tell a refused stream from an empty one.
    explicit VectorStream(std::vector<u8> bytes = {}, bool good = true) : bytes(std::move(bytes)), m_good(good) {}
    bool IsGood() const override { return m_good; }
    // Hands out what is left and raises the inherited m_eof only when the request could not be
    // filled: 4 bytes asked with 2 left returns 2 and sets it, while a read that ends exactly on
    // the last byte does not.
    u32 ReadBlock(void* buffer, u32 count) override
    {
        u32 n = static_cast<u32>(std::min<std::size_t>(count, bytes.size() - position));
        std::copy(bytes.begin() + position, bytes.begin() + position + n, static_cast<u8*>(buffer));
        // Advancing by the bytes copied, not by the bytes asked for, keeps position at or below
        // bytes.size(), so the subtraction above cannot wrap.
        position += n;
        m_eof = n < count ? 1 : 0;
        return n;
    }
    // Appends at the end whatever the read position is and leaves that position alone, so data
    // written to a fresh stream can be read from its first byte.
    u32 WriteBlock(const void* data, u32 count) override
    {
        const u8* p = static_cast<const u8*>(data);
        bytes.insert(bytes.end(), p, p + count);
        return count;
    }

    std::vector<u8> bytes;
    std::size_t position = 0;

private:
    bool m_good;
};

// Records every change callback.
struct Recorder {
    // With registry set, the callback queries the registry while the change is being reported,
    // which records whether the entry still exists at that moment. The key is copied through
    // CStr(), so text behind a NUL would be lost from events.
    void OnChange(i32 code, const String& key)
    {
        events.emplace_back(code, std::string(key.CStr()));
        if (registry) {
            seenValues.push_back(registry->GetString(key).CStr());
            stillThere.push_back(registry->HasKey(key));
        }
    }
    // Takes the key without a code, the second signature that Callback::Of has to accept.
    void OnKey(const String& key) { keys.push_back(key.CStr()); }

    std::vector<std::pair<i32, std::string>> events;
    std::vector<std::string> keys;
    std::vector<std::string> seenValues;
    std::vector<bool> stillThere;
    // Optional: while it is null, only events is filled. It must be set before the first change
    // whose state a test wants to see.
    LocalRegistry* registry = nullptr;
};

using Events = std::vector<std::pair<i32, std::string>>;

// Builds one binary entry: a 32-bit little-endian length and the raw characters, first for the key
// and then for the value, with no terminator. Entry("a", "1") is 01 00 00 00 61 01 00 00 00 31,
// ten bytes.
std::vector<u8> Entry(const std::string& key, const std::string& value)
{
    std::vector<u8> out;
    for (const std::string* s : {&key, &value}) {
        u32 n = static_cast<u32>(s->size());
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<u8>(n >> (8 * i)));
        }
        out.insert(out.end(), s->begin(), s->end());
    }
    return out;
}

// The little-endian number that leads a binary image. It is independent of the entries appended
// after it, which lets the tests claim more entries than there are.
std::vector<u8> Count(u32 n) { return {static_cast<u8>(n), static_cast<u8>(n >> 8), static_cast<u8>(n >> 16), static_cast<u8>(n >> 24)}; }

std::vector<u8> operator+(std::vector<u8> a, const std::vector<u8>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Setting a key again reports code 1 even when the value does not change: the second SetInt stores
// 80 over 80 and still produces an event.
TEST(LocalRegistry, SetIntTellsAddedThenSet)
{
    LocalRegistry registry;
    Recorder recorder;
    registry.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));
    registry.SetInt("Music.Volume", 80);
    EXPECT_EQ(registry.GetString("Music.Volume"), String("80"));
    EXPECT_EQ(registry.GetInt("Music.Volume"), 80);
    EXPECT_FLOAT_EQ(registry.GetFloat("Music.Volume"), 80.0f);
    registry.SetInt("Music.Volume", 80);
    registry.SetVar("Music.Volume", "-3");
    EXPECT_EQ(recorder.events, (Events {{0, "Music.Volume"}, {1, "Music.Volume"}, {1, "Music.Volume"}}));
    EXPECT_EQ(registry.GetInt("Music.Volume"), -3);

    // Setting a key to its own stored text.
    registry.SetString("Music.Volume", registry.Values().at("Music.Volume"));
    EXPECT_EQ(registry.GetString("Music.Volume"), String("-3"));
}

// Numbers are stored as text and parsed again on each typed read, so what matters here is which
// digits get written and how loosely they are read.
TEST(LocalRegistry, NumbersAsText)
{
    LocalRegistry registry;
    // SetFloat drops the fraction instead of rounding: 2.75 is stored as "2". For -0.5 the sign
    // survives the cut, giving "-0".
    registry.SetFloat("a", 2.75f);
    EXPECT_EQ(registry.GetString("a"), String("2"));
    EXPECT_FLOAT_EQ(registry.GetFloat("a"), 2.0f);
    registry.SetFloat("a", -0.5f);
    EXPECT_EQ(registry.GetString("a"), String("-0"));
    // Both this value and the unsigned one below lie outside the range of i32, so a detour through
    // a 32-bit signed integer would change their text.
    registry.SetInt64("big", -5000000000LL);
    EXPECT_EQ(registry.GetString("big"), String("-5000000000"));
    EXPECT_EQ(registry.GetInt64("big"), -5000000000LL);
    registry.SetUInt("u", 4000000000u);
    EXPECT_EQ(registry.GetString("u"), String("4000000000"));
    EXPECT_EQ(registry.GetUInt("u"), 4000000000u);

    struct Case {
        const char* text;
        i32 asInt;
        f32 asFloat;
    };
    // GetInt and GetFloat parse the same text by different rules. "0x1F" and "#10" are hexadecimal
    // for GetInt but 0 for GetFloat, and " 1.5e1" stops at the point for GetInt, giving 1, while
    // GetFloat applies the exponent and gives 15. Leading blanks are skipped, trailing letters are
    // ignored, and text without a number reads as 0.
    const Case cases[] = {{"0x1F", 31, 0.0f}, {"#10", 16, 0.0f}, {"12abc", 12, 12.0f}, {" 1.5e1", 1, 15.0f},
                          {"-7.9", -7, -7.9f}, {"abc", 0, 0.0f},  {"", 0, 0.0f}};
    for (const Case& c : cases) {
        registry.SetString("n", c.text);
        EXPECT_EQ(registry.GetInt("n"), c.asInt) << c.text;
        EXPECT_FLOAT_EQ(registry.GetFloat("n"), c.asFloat) << c.text;
    }
    // An absent key reads like one holding empty text, so a caller that must tell them apart needs
    // HasKey.
    EXPECT_EQ(registry.GetInt("absent"), 0);
    EXPECT_EQ(registry.GetFloat("absent"), 0.0f);
    EXPECT_EQ(registry.GetString("absent"), String());

    // 5 + 3 stores "8"; adding 1.9 gives 9.9, which loses its fraction on the way back to text and
    // becomes "9".
    registry.SetInt("c", 5);
    registry.AddInt("c", 3);
    registry.AddFloat("c", 1.9f);
    EXPECT_EQ(registry.GetString("c"), String("9"));
    // Adding to an absent key starts from 0, so the first call stores the largest i32. The second
    // wraps round to the smallest one instead of stopping at the limit.
    registry.AddInt("d", 2147483647);
    registry.AddInt("d", 1);
    EXPECT_EQ(registry.GetInt("d"), -2147483647 - 1);
    // This and the AddInt64 below build on the values stored under "u" and "big" at the top of the
    // test, so those keys must not be reused in between.
    registry.AddUInt("u", 1);
    EXPECT_EQ(registry.GetUInt("u"), 4000000001u);
    registry.AddInt64("big", 1);
    EXPECT_EQ(registry.GetInt64("big"), -4999999999LL);
}

// Adding the same callback twice registers it once: "k" yields a single event for a, and one
// RemoveCallback is enough to silence it.
TEST(LocalRegistry, CallbackPairs)
{
    LocalRegistry registry;
    Recorder a;
    Recorder b;
    // Kept in a variable because RemoveCallback later has to be given the same function and
    // object.
    const auto ca = LocalRegistry::Callback::Of<&Recorder::OnChange>(&a);
    registry.AddCallback(ca);
    registry.AddCallback(ca);
    registry.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnKey>(&b));
    registry.AddCallback(nullptr, nullptr); // skipped when called
    registry.SetString("k", "v");
    EXPECT_EQ(a.events, (Events {{0, "k"}}));
    EXPECT_EQ(b.keys, (std::vector<std::string> {"k"}));

    // After the removal a stays at one event while b receives its second key, so taking one
    // callback out leaves the others in place.
    registry.RemoveCallback(ca);
    registry.SetString("k", "w");
    EXPECT_EQ(a.events.size(), 1u);
    EXPECT_EQ(b.keys.size(), 2u);
}

TEST(LocalRegistry, RemoveAndClearTellCodeTwo)
{
    LocalRegistry registry;
    registry.SetString("b", "2");
    registry.SetString("a", "1");
    registry.SetString("c", "3");
    Recorder recorder;
    // Lets the recorder look up each key while its removal is being reported, which is how the
    // difference between Remove and Clear becomes visible.
    recorder.registry = &registry;
    registry.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));

    registry.Remove("b");
    // Removing a key that does not exist is silent; only the event for "b" is expected.
    registry.Remove("missing");
    EXPECT_EQ(recorder.events, (Events {{2, "b"}}));
    // Remove erases the entry before it calls back, so HasKey is already false inside the
    // callback. Clear below does the opposite and reports while its entries are still readable.
    EXPECT_EQ(recorder.stillThere, (std::vector<bool> {false}));

    // seenValues is left uncleared on purpose: the list expected after Clear starts with the empty
    // text that was read while "b" was being removed.
    recorder.events.clear();
    recorder.stillThere.clear();
    registry.Clear();
    // The keys went in as b, a, c, but Clear reports the remaining ones in key order.
    EXPECT_EQ(recorder.events, (Events {{2, "a"}, {2, "c"}}));
    // Every entry is still present while the callbacks run.
    EXPECT_EQ(recorder.seenValues, (std::vector<std::string> {"", "1", "3"}));
    EXPECT_EQ(recorder.stillThere, (std::vector<bool> {true, true}));
    EXPECT_TRUE(registry.IsEmpty());
}

TEST(LocalRegistry, SaveWritesExactBytesInKeyOrder)
{
    LocalRegistry registry;
    registry.SetString("A", "1");
    VectorStream one;
    EXPECT_TRUE(registry.Save(one));
    // Fourteen bytes: the count 1, the key length 1 and 'A' (0x41), then the value length 1 and
    // '1' (0x31).
    EXPECT_EQ(one.bytes, (std::vector<u8> {0x01, 0, 0, 0, 0x01, 0, 0, 0, 0x41, 0x01, 0, 0, 0, 0x31}));

    LocalRegistry two;
    two.SetString("b", "xy");
    two.SetString("a", "");
    VectorStream out;
    two.Save(out);
    // "b" was set first, yet "a" is written first. An empty value still takes its four length
    // bytes.
    EXPECT_EQ(out.bytes, Count(2) + Entry("a", "") + Entry("b", "xy"));

    // An empty registry writes a count of zero, four bytes, and not an empty stream.
    VectorStream empty;
    LocalRegistry().Save(empty);
    EXPECT_EQ(empty.bytes, Count(0));
}

// Load first empties the registry, reporting code 2 for the old keys, and then fills it without
// reporting the new ones. A listener that mirrors the registry therefore has to read it again
// after a load.
TEST(LocalRegistry, LoadReplacesEntriesWithoutCallbacks)
{
    LocalRegistry registry;
    registry.SetString("old", "x");
    registry.SetString("older", "y");
    Recorder recorder;
    registry.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));

    // The count of 3 covers a repeated key. The later "k" replaces the earlier one, which leaves
    // two entries with "3" under "k".
    VectorStream in(Count(3) + Entry("k", "1") + Entry("j", "2") + Entry("k", "3"));
    EXPECT_TRUE(registry.Load(in));
    EXPECT_EQ(recorder.events, (Events {{2, "old"}, {2, "older"}}));
    EXPECT_EQ(registry.Values().size(), 2u);
    EXPECT_EQ(registry.GetString("k"), String("3"));
    EXPECT_EQ(registry.GetString("j"), String("2"));

    // Round trip.
    VectorStream saved;
    registry.Save(saved);
    LocalRegistry copy;
    VectorStream again(saved.bytes);
    EXPECT_TRUE(copy.Load(again));
    EXPECT_EQ(copy.Values(), registry.Values());
}

// Load returns true for each of these inputs, however short: running out of data ends the loop and
// what was read until then is kept. A true result thus does not mean that the announced number of
// entries was found.
TEST(LocalRegistry, LoadStopsAtTheEndOfTheData)
{
    struct Case {
        const char* name;
        std::vector<u8> bytes;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    std::vector<u8> cutValue = Count(2) + Entry("a", "1") + Entry("b", "long");
    // Takes two characters off "long" while its length field still says 4; the value is kept as
    // "lo".
    cutValue.resize(cutValue.size() - 2);
    std::vector<u8> cutKey = Count(2) + Entry("a", "1") + Entry("bkey", "v");
    // 4 + 10 + 6 = 20 bytes keeps the second entry's key length and only "bk" of "bkey". With no
    // value behind it, the entry is dropped, unlike one whose value is cut.
    cutKey.resize(Count(2).size() + Entry("a", "1").size() + 6);
    // The count is taken as signed: 0x80000000 is negative and reads nothing although an entry
    // follows. 0x7FFFFFFF is the largest positive count, so only the check for the end of the data
    // keeps the loop from running on after the one real entry.
    const Case cases[] = {
        {"count 0", Count(0), {}},
        {"negative count", Count(0x80000000u) + Entry("a", "1"), {}},
        {"huge count", Count(0x7FFFFFFFu) + Entry("a", "1"), {{"a", "1"}}},
        {"count over entries", Count(5) + Entry("a", "1") + Entry("b", "2"), {{"a", "1"}, {"b", "2"}}},
        {"cut value", cutValue, {{"a", "1"}, {"b", "lo"}}},
        {"cut key", cutKey, {{"a", "1"}}},
        {"no count", {}, {}},
        {"short count", {1, 0}, {}},
    };
    for (const Case& c : cases) {
        LocalRegistry registry;
        // Must be gone after each load, including those that find no usable count.
        registry.SetString("before", "x");
        VectorStream in(c.bytes);
        EXPECT_TRUE(registry.Load(in)) << c.name;
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& e : registry.Values()) {
            got.emplace_back(e.first.CStr(), e.second.CStr());
        }
        EXPECT_EQ(got, c.entries) << c.name;
    }

    LocalRegistry registry;
    registry.SetString("before", "x");
    // The bytes form a valid image, so the failure can only come from IsGood(). The registry is
    // emptied all the same, which means a failed load does not preserve the earlier entries.
    VectorStream bad(Count(1) + Entry("a", "1"), false);
    EXPECT_FALSE(registry.Load(bad));
    EXPECT_TRUE(registry.IsEmpty());
}

// The flag decides who wins for a key both sides have: false keeps the target's value, true takes
// the other's. Keys missing from the target are added either way, and no callback is told.
TEST(LocalRegistry, Merge)
{
    LocalRegistry a;
    a.SetString("x", "1");
    a.SetString("y", "2");
    LocalRegistry b;
    b.SetString("y", "20");
    b.SetString("z", "30");
    Recorder recorder;
    a.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));

    // Copied before a is merged, so both modes start from x=1, y=2.
    LocalRegistry keep = a;
    keep.Merge(b, false);
    EXPECT_EQ(keep.GetString("y"), String("2"));
    EXPECT_EQ(keep.GetString("z"), String("30"));
    a.Merge(b, true);
    EXPECT_EQ(a.GetString("y"), String("20"));
    EXPECT_EQ(a.GetString("z"), String("30"));
    // Here source and target are the same container, so the merge must cope with writing to what
    // it is reading; the three entries stay as they are.
    a.Merge(a, true);
    EXPECT_EQ(a.Values().size(), 3u);
    EXPECT_TRUE(recorder.events.empty());
}

// Gives each file test an empty directory under the system's temporary path and removes it
// afterwards, so a test may reuse names such as reg.xml without seeing another test's files.
class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id separates test runs that go on at the same time, and the test name
        // separates the tests within one process.
        m_dir = std::filesystem::temp_directory_path() /
                ("ziz_registry_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left a directory of the same name behind; its
        // files would otherwise make a save look successful.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Returns a temporary string, so File(...).c_str() is valid only until the end of the
    // statement that uses it.
    std::string File(const char* name) const { return (m_dir / name).string(); }
    // Binary mode keeps CR LF pairs as they are on disk. A file that cannot be opened comes back
    // as an empty string, the same as an empty file.
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces what the file held. The stream is closed when it goes out of scope, so the bytes
    // are there for a registry that opens the file next.
    static void Write(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

private:
    std::filesystem::path m_dir;
};

TEST_F(RegistryFiles, BinaryFile)
{
    LocalRegistry registry;
    registry.SetString("A", "1");
    ASSERT_TRUE(registry.SaveFile(File("reg.bin").c_str()));
    // The length is given because the literal holds NULs. It is split before "1" since "\01" would
    // otherwise be read as a single octal escape.
    EXPECT_EQ(Read(File("reg.bin")), std::string("\x01\0\0\0\x01\0\0\0A\x01\0\0\0" "1", 14));
    LocalRegistry loaded;
    EXPECT_TRUE(loaded.LoadFile(String(File("reg.bin").c_str())));
    EXPECT_EQ(loaded.GetString("A"), String("1"));
    EXPECT_FALSE(loaded.LoadFile(File("missing.bin").c_str()));

    // A damaged count ends with the data, in a file and in memory.
    const std::vector<u8> damaged = Count(0x7FFFFFFFu) + Entry("k", "v");
    Write(File("damaged.bin"), std::string(damaged.begin(), damaged.end()));
    EXPECT_TRUE(loaded.LoadFile(File("damaged.bin").c_str()));
    EXPECT_EQ(loaded.Values().size(), 1u);
    EXPECT_EQ(loaded.GetString("k"), String("v"));
    // The stream reads straight from the vector's memory, so damaged has to outlive it.
    MemoryStream memory(damaged.data(), static_cast<u32>(damaged.size()), kStreamRead);
    LocalRegistry fromMemory;
    EXPECT_TRUE(fromMemory.Load(memory));
    EXPECT_EQ(fromMemory.Values(), loaded.Values());
    // Saving does not create missing parent directories; it fails instead.
    EXPECT_FALSE(registry.SaveFile(File("no/such/dir.bin").c_str()));
}

TEST_F(RegistryFiles, TextForm)
{
    LocalRegistry registry;
    registry.SetString("b", "2=3");
    registry.SetString("a", "");
    ASSERT_TRUE(registry.SaveText(File("reg.txt").c_str()));
    // Lines end in CR LF and the empty value leaves nothing after its "=". The value "2=3" needs
    // no escaping because a reader splits at the first "=".
    EXPECT_EQ(Read(File("reg.txt")), "a=\r\nb=2=3\r\n");

    // Covers the loose forms the reader takes: lines ending in LF alone and a last line with no
    // ending. Lines without "=" are skipped, "=empty key" yields an entry with an empty key, and
    // "y=a=b" splits at the first "=" into y and a=b.
    Write(File("in.txt"), "x=1\r\nno equals\r\n\r\n=empty key\ny=a=b\nz=last");
    LocalRegistry loaded;
    loaded.SetString("old", "1");
    Recorder recorder;
    loaded.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));
    EXPECT_TRUE(loaded.LoadText(File("in.txt").c_str()));
    // As with the binary form, only the removal of the old key is reported, not the four entries
    // read.
    EXPECT_EQ(recorder.events, (Events {{2, "old"}}));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : loaded.Values()) {
        got.emplace_back(e.first.CStr(), e.second.CStr());
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> {
                       {"", "empty key"}, {"x", "1"}, {"y", "a=b"}, {"z", "last"}}));
    // The failed load still empties the registry, which held four entries before it.
    EXPECT_FALSE(loaded.LoadText(File("missing.txt").c_str()));
    EXPECT_TRUE(loaded.IsEmpty());
    EXPECT_FALSE(registry.SaveText(File("no/such/dir.txt").c_str()));
}

// Each dotted part of a key becomes a nested element. "a.x.y" and "b.x.z" both have a part "x",
// which must stay two elements under separate parents.
TEST_F(RegistryFiles, XmlFormKeepsKeysApart)
{
    LocalRegistry registry;
    registry.SetString("a.x.y", "1");
    registry.SetString("b.x.z", "2");
    registry.SetString("a.w", "3");
    registry.SetString("top", "4 & <5>");
    ASSERT_TRUE(registry.SaveXML(File("reg.xml").c_str()));

    LocalRegistry loaded;
    Recorder recorder;
    loaded.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));
    ASSERT_TRUE(loaded.LoadXML(File("reg.xml").c_str()));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : loaded.Values()) {
        got.emplace_back(e.first.CStr(), e.second.CStr());
    }
    // Intermediate elements come back as keys of their own.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>> {{"a", ""},
                                                                       {"a.w", "3"},
                                                                       {"a.x", ""},
                                                                       {"a.x.y", "1"},
                                                                       {"b", ""},
                                                                       {"b.x", ""},
                                                                       {"b.x.z", "2"},
                                                                       {"top", "4 & <5>"}}));
    // Loading goes through SetString, in document order.
    ASSERT_EQ(recorder.events.size(), 8u);
    // A parent is reported before its children, and with code 0 because the registry was empty
    // when the load began.
    EXPECT_EQ(recorder.events[0], (std::pair<i32, std::string> {0, "a"}));
    EXPECT_EQ(recorder.events[1], (std::pair<i32, std::string> {0, "a.w"}));
    EXPECT_EQ(recorder.events[2], (std::pair<i32, std::string> {0, "a.x"}));

    // The document is well formed but its root is not Registry, so it is refused. After the two
    // failed loads none of the entries from reg.xml remain.
    Write(File("other.xml"), "<Other><a>1</a></Other>");
    EXPECT_FALSE(loaded.LoadXML(File("other.xml").c_str()));
    EXPECT_FALSE(loaded.LoadXML(File("missing.xml").c_str()));
    EXPECT_TRUE(loaded.IsEmpty());
}

TEST_F(RegistryFiles, XmlFormGivesBackKeysThatHaveChildKeys)
{
    LocalRegistry registry;
    // Every intermediate key, such as "Sound.Volume" above "Sound.Volume.Left", is already listed,
    // so loading adds no empty keys of its own and the result can equal this list. It is written
    // in key order because that is how Values() is walked.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Music", "80"}, {"Music.Volume", ""}, {"Sound", "70"}, {"Sound.Volume", "5"}, {"Sound.Volume.Left", ""},
    };
    for (const auto& [key, value] : values) registry.SetString(key.c_str(), value.c_str());
    ASSERT_TRUE(registry.SaveXML(File("reg.xml").c_str()));
    LocalRegistry loaded;
    ASSERT_TRUE(loaded.LoadXML(File("reg.xml").c_str()));
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : loaded.Values()) got.emplace_back(e.first.CStr(), e.second.CStr());
    EXPECT_EQ(got, values);
}

// Each text writer refuses, with a log line and a failure, an entry its reader would not give
// back as it was; the file is then left as it was. What it takes reads back whole.
TEST_F(RegistryFiles, TextAndXmlFormsRefuseEntriesTheyCannotGiveBack)
{
    // Makes a key of n parts and so n nested elements: parts(3) is "p.p.p".
    auto parts = [](int n) {
        std::string key = "p";
        for (int i = 1; i < n; ++i) key += ".p";
        return key;
    };
    // A line break or a "=" in the key would make the text reader split the entry differently,
    // while "=" or a lone CR inside a value comes back unchanged. In XML a blank in the key or an
    // empty part gives no usable element name, and outer blanks of a value are refused. With the
    // Registry element on top, 999 parts make 1000 levels, the deepest accepted.
    const struct {
        bool xml;
        std::string key;
        std::string value;
        bool written;
    } cases[] = {
        {false, "Text", "line one\r\nline two", false},
        {false, "one\ntwo", "three", false},
        {false, "a=b", "c", false},
        {false, "Sum", "a=b", true},
        {false, "Return", "a\rb", true},
        {true, "Music Volume", "80", false},
        {true, "a..b", "1", false},
        {true, "Padded", " 80 ", false},
        {true, parts(1500), "deep", false},
        {true, parts(100000), "deeper", false},
        {true, parts(1000), "too deep by one", false},
        {true, parts(999), "as deep as the reader takes", true},
        {true, "Music.Volume", "80 & <loud>", true},
    };
    for (const auto& c : cases) {
        // Cuts the key in the message, since the one with 100000 parts is 199999 characters long.
        SCOPED_TRACE((c.xml ? "XML " : "text ") + c.key.substr(0, 40));
        LocalRegistry registry;
        // A harmless entry beside the one under test: a refusal must stop the whole file, not
        // merely leave out the bad entry.
        registry.SetString("Other", "1");
        registry.SetString(c.key.c_str(), c.value.c_str());
        const std::string file = File(c.xml ? "reg.xml" : "reg.txt");
        // Known content shows that a refusing writer has not truncated the file before finding the
        // bad entry.
        Write(file, "old");
        Kelb::LogCapture log;
        EXPECT_EQ(c.xml ? registry.SaveXML(file.c_str()) : registry.SaveText(file.c_str()), c.written);
        if (!c.written) {
            EXPECT_EQ(Read(file), "old");
            EXPECT_TRUE(log.Contains("nothing is written"));
            continue;
        }
        LocalRegistry loaded;
        ASSERT_TRUE(c.xml ? loaded.LoadXML(file.c_str()) : loaded.LoadText(file.c_str()));
        EXPECT_EQ(loaded.GetString(c.key.c_str()), String(c.value.c_str()));
        EXPECT_EQ(loaded.GetString("Other"), String("1"));
    }
}

TEST(LocalRegistryVariable, StoresThroughTheRegistry)
{
    LocalRegistry registry;
    Recorder recorder;
    registry.AddCallback(LocalRegistry::Callback::Of<&Recorder::OnChange>(&recorder));
    // The default is stored at construction because the key is absent, which is reported as an
    // added key.
    LocalRegistry::Variable v(&registry, "Game.Score", "10");
    EXPECT_EQ(recorder.events, (Events {{0, "Game.Score"}}));
    EXPECT_EQ(static_cast<i32>(v), 10);

    ++v;
    EXPECT_EQ(registry.GetString("Game.Score"), String("11"));
    // The returned object keeps its own text: it still says "11" after the registry has moved on
    // to "12".
    LocalRegistry::Variable old = v++;
    EXPECT_EQ(old.Value(), String("11"));
    EXPECT_EQ(registry.GetString("Game.Score"), String("12"));
    --v;
    v--;
    EXPECT_EQ(registry.GetString("Game.Score"), String("10"));

    // 10 + 5 = 15, times 3 is 45, minus 1 is 44, halved is 22.
    v += 5;
    v *= 3;
    v -= 1;
    v /= 2;
    EXPECT_EQ(registry.GetString("Game.Score"), String("22"));
    // Division by zero leaves the value alone.
    v /= 0;
    EXPECT_EQ(registry.GetString("Game.Score"), String("22"));
    v = -2147483647 - 1;
    // The true quotient, 2147483648, does not fit in an i32, and computing it directly is
    // undefined in C++. The value is expected to stay the smallest i32.
    v /= -1;
    EXPECT_EQ(static_cast<i32>(v), -2147483647 - 1);

    // A Variable writes floats with six decimals, unlike SetFloat on the registry, which would
    // store "1".
    v = 1.5f;
    EXPECT_EQ(registry.GetString("Game.Score"), String("1.500000"));
    v *= 2.0f;
    EXPECT_FLOAT_EQ(static_cast<f32>(v), 3.0f);
    // With a String, += joins text instead of adding numbers: "3.000000" becomes "3.000000x".
    v += String("x");
    EXPECT_EQ(registry.GetString("Game.Score"), String("3.000000x"));
    v = String("abc");
    EXPECT_EQ(v.Value(), String("abc"));
    EXPECT_EQ(recorder.events.back(), (std::pair<i32, std::string> {1, "Game.Score"}));
}

} // namespace

// NUL is a byte like any other in the text form: a key or value that holds one is written and
// read back as it was. What follows a NUL counts as well: a "=" in the key or a line break
// behind it is refused, as it is anywhere else.
TEST_F(RegistryFiles, TextFormGivesBackNulAndRefusesWhatANulHides)
{
    // The lengths are passed because a plain C string would end at the NUL, turning the key into
    // "Pad".
    const String padOne("Pad\0One", 7), mid("x\0y", 3);
    LocalRegistry registry;
    registry.SetString(padOne, "1");
    registry.SetString("Mid", mid);
    ASSERT_EQ(registry.Values().size(), 2u);
    EXPECT_EQ(registry.GetString(padOne), String("1"));
    ASSERT_TRUE(registry.SaveText(File("reg.txt").c_str()));
    // 9 bytes for the Mid line and 11 for the other make 20; the NULs are written raw.
    EXPECT_EQ(Read(File("reg.txt")), std::string("Mid=x\0y\r\nPad\0One=1\r\n", 20));
    LocalRegistry loaded;
    ASSERT_TRUE(loaded.LoadText(File("reg.txt").c_str()));
    EXPECT_EQ(loaded.Values(), registry.Values());

    // In each case the harmful character stands behind a NUL, where a check that stops at the NUL
    // would miss it. Written as it is, "x\0\ny=z" would read back as a cut value plus an extra
    // entry y=z.
    const struct {
        std::string key;
        std::string value;
    } refused[] = {
        {std::string("a\0=b", 4), "v"},
        {"Text", std::string("x\0\ny=z", 6)},
        {std::string("k\0\nx", 4), "v"},
        {"Text", std::string("x\0\r\ny=z", 7)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.key + "=" + c.value);
        LocalRegistry r;
        r.SetString("Other", "1");
        // Passes pointer and size, since c_str() alone would cut the text at the NUL and nothing
        // would be left to refuse.
        r.SetString(String(c.key.data(), u32(c.key.size())), String(c.value.data(), u32(c.value.size())));
        Write(File("reg.txt"), "old");
        Kelb::LogCapture log;
        EXPECT_FALSE(r.SaveText(File("reg.txt").c_str()));
        EXPECT_EQ(Read(File("reg.txt")), "old");
        EXPECT_TRUE(log.Contains("nothing is written"));
    }

    // A file the old writer made of such keys reads as it was written: the line of the key
    // with a NUL, which the old reader dropped, comes back; the others are as before.
    Write(File("old.txt"), std::string("a=1\r\nPad\0One=2\r\nb=x\0y\r\n", 24));
    ASSERT_TRUE(loaded.LoadText(File("old.txt").c_str()));
    EXPECT_EQ(loaded.Values().size(), 3u);
    EXPECT_EQ(loaded.GetString("a"), String("1"));
    EXPECT_EQ(loaded.GetString(padOne), String("2"));
    EXPECT_EQ(loaded.GetString("b"), mid);
}

// The XML form gives NUL back or refuses it too: whatever it writes reads back whole.
TEST_F(RegistryFiles, XmlFormGivesBackOrRefusesNul)
{
    // Puts the NUL in a key without dots, in the last part and in a group part; "Plain" leaves it
    // to the value alone.
    const String keys[] = {String("Pad\0One", 7), String("a.b\0c", 5), String("a\0.b", 4), String("Plain", 5)};
    for (const String& key : keys) {
        SCOPED_TRACE(std::string(key.CStr(), key.Length()));
        LocalRegistry registry;
        registry.SetString(key, String("v\0w", 3));
        registry.SetString("Other", "1");
        Write(File("reg.xml"), "old");
        // Either outcome is accepted: a refusal that leaves the file untouched, or a file that
        // reads back whole. What fails the test is a save that reports success but loses bytes.
        if (!registry.SaveXML(File("reg.xml").c_str())) {
            EXPECT_EQ(Read(File("reg.xml")), "old");
            continue;
        }
        LocalRegistry loaded;
        ASSERT_TRUE(loaded.LoadXML(File("reg.xml").c_str()));
        EXPECT_EQ(loaded.GetString(key), String("v\0w", 3));
        EXPECT_EQ(loaded.GetString("Other"), String("1"));
    }
}

namespace {

// The document of the entries as the registry built it before its children were indexed by
// name: each dotted part looked up among the current element's children one by one.
std::string OldXmlText(const LocalRegistry& registry)
{
    XML document;
    Kelb::Strings::XMLElement* root = document.CreateElement("Registry");
    for (const auto& entry : registry.Values()) {
        const String& key = entry.first;
        Kelb::Strings::XMLElement* current = root;
        u32 start = 0;
        // Walks the groups only. For "a.b.c" the dots at 1 and 3 give the parts a and b, and the
        // rest, c, is left for the CreateChild after the loop.
        for (u32 dot = key.Find('.', 0); dot != String::npos; dot = key.Find('.', start)) {
            const String part = key.Mid(start, dot - start);
            Kelb::Strings::XMLElement* child = nullptr;
            for (Kelb::Strings::XMLElement* c = current->FirstChild(); c; c = c->NextSibling()) {
                if (c->Type() == part) {
                    child = c;
                    break;
                }
            }
            current = child ? child : current->CreateChild(part);
            start = dot + 1;
        }
        // The last part is created without a lookup. This relies on key order: "a" comes before
        // "a.b", so its element exists by the time the search for group "a" runs, and no second
        // <a> is made.
        current->CreateChild(key.Mid(start), entry.second);
    }
    MemoryStream memory;
    EXPECT_TRUE(memory.OpenForWriting(kStreamWrite));
    EXPECT_TRUE(document.Save(memory));
    return std::string(reinterpret_cast<const char*>(memory.Data()), std::size_t(memory.GetSize()));
}

} // namespace

// The XML form's bytes are those of the one-by-one search on a registry of every kind of key:
// shared and separate groups, a group named like a key before it, names repeated under other
// groups, empty parts, deep keys, keys without a dot, and many groups.
TEST_F(RegistryFiles, XmlFormWritesTheBytesOfTheSearchByName)
{
    LocalRegistry registry;
    // Some keys are set after their children, such as "Sound" after "Sound.Volume.Left". The
    // registry's own key order, not this one, decides the document.
    const char* keys[] = {
        "a",       "a.b",     "a.b.c",   "a.b.d",   "a.e",     "b.x.y",  "b.x.z",   "c.x.y", "Music",
        "Music.Volume", "Sound.Volume.Left", "Sound.Volume.Right", "Sound.Volume", "Sound", "top",
        "n.a.b.c.d.e.f.g", "n.a.b.c.d.e.h", "n.a.x", "q", "q.q", "q.q.q", "q.q.q.q", "z.a", "z.b", "z.a.a",
    };
    int i = 0;
    // The running number makes each value different, so a value under the wrong element shows up,
    // and "& <x>" forces escaping.
    for (const char* key : keys) registry.SetString(key, ("value " + std::to_string(i++) + " & <x>").c_str());
    // 97 and 7 share no factor and 97 * 7 = 679 exceeds 300, so no pair of group and subgroup
    // repeats: g = 97 gives G0.S6.K97. Each G group ends up with three or four subgroups to be
    // found again by name.
    for (int g = 0; g < 300; ++g) {
        const std::string group = "G" + std::to_string(g % 97) + ".S" + std::to_string(g % 7);
        registry.SetString((group + ".K" + std::to_string(g)).c_str(), std::to_string(g).c_str());
    }
    ASSERT_TRUE(registry.SaveXML(File("reg.xml").c_str()));
    const std::string written = Read(File("reg.xml"));
    EXPECT_EQ(written, OldXmlText(registry));

    // A small one in full.
    LocalRegistry small;
    // Spelled out because both sides of the comparison above go through the same XML writer: a
    // change in its layout would alter them together and go unnoticed. An element with both text
    // and children keeps its text on the line of the opening tag.
    small.SetString("a", "1");
    small.SetString("a.b", "2");
    small.SetString("b.x.y", "3");
    small.SetString("c.x", "4");
    ASSERT_TRUE(small.SaveXML(File("small.xml").c_str()));
    EXPECT_EQ(Read(File("small.xml")), OldXmlText(small));
    EXPECT_EQ(Read(File("small.xml")), "<Registry>\r\n"
                                       "  <a>1\r\n"
                                       "    <b>2</b>\r\n"
                                       "  </a>\r\n"
                                       "  <b>\r\n"
                                       "    <x>\r\n"
                                       "      <y>3</y>\r\n"
                                       "    </x>\r\n"
                                       "  </b>\r\n"
                                       "  <c>\r\n"
                                       "    <x>4</x>\r\n"
                                       "  </c>\r\n"
                                       "</Registry>\r\n");
}
