// reader_bench: how the readers of outside data grow with their input. Each reader is fed a
// generated input of n and of 8n items (read from memory or from a file in a private temporary
// folder) and reports, for both sizes, the time of the read and the peak of the memory taken
// through operator new during it (the faster of two runs), and the ratio of 8n to n. A reader
// whose cost follows its input shows ratios near 8.
//
//   reader_bench [--scale S] [--only NAME]
//
// --scale multiplies every n (default 1; the default run takes seconds); --only runs the
// readers whose name contains NAME. Memory allocated with malloc by C libraries (libpng, Lua)
// is not counted.
#include <malloc.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <tuple>
#include <vector>

#include "Common/Grafik/Animation.h"
#include "Common/Grafik/Image.h"
#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "foundation/ByteBuffer.h"
#include "foundation/FileChunk.h"
#include "foundation/LocalRegistry.h"
#include "foundation/MemoryStream.h"
#include "foundation/WadArchive.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "framework/AssetLoader.h"
#include "framework/Database.h"
#include "framework/Framework.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "gui/GUIComponent.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/Loader.h"
#include "math/render/BasicFont.h"
#include "platform/win32/DIB.h"
#include "platform/win32/Registry.h"
#include "tests/NullRenderer.h"

// ---------------------------------------------------------------- counting allocator

namespace {

// The sum of the sizes requested through operator new and not yet freed, headers left out. The
// peak beside it is the highest value this sum has reached since Meter::Start last reset it.
std::atomic<std::size_t> g_current {0};
std::atomic<std::size_t> g_peak {0};
constexpr std::size_t kHeader = 16; // keeps the alignment of malloc

// Puts the requested size in front of the block and returns the address after it, so that Free can
// tell how much to subtract without being given a size.
void* Allocate(std::size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
    if (!block) throw std::bad_alloc();
    std::memcpy(block, &size, sizeof size);
    // fetch_add returns the sum as it was before, so the size is added once more to get the sum
    // including this block.
    const std::size_t now = g_current.fetch_add(size) + size;
    std::size_t peak = g_peak.load();
    // Raises the peak unless another thread has already raised it as far. A failed exchange
    // reloads peak with the current value, and the loop stops as soon as that is not below now.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
    return block + kHeader;
}

// Takes pointers made by Allocate, since it steps back over the header to find the real start of
// the block. Null has no header and is let through, as delete demands.
void Free(void* p)
{
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kHeader;
    std::size_t size = 0;
    std::memcpy(&size, block, sizeof size);
    g_current.fetch_sub(size);
    std::free(block);
}

} // namespace

// The plain, array, sized and nothrow forms are replaced together: a block made by one of them and
// freed by the library's own version would reach free() at the wrong address. The forms for
// over-aligned types stay with the library, in matching pairs, and are not counted.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    // This form may not throw, so a failed allocation is turned into the null that its callers
    // test for.
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- measuring

double NowMs()
{
    timespec t {};
    // The monotonic clock is not moved when the system's time is set, so a difference of two
    // readings stays meaningful.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// What a reader does between Start and Stop is measured; the input is made before.
class Meter {
public:
    // Takes what is in use now as the base and lowers the peak to it, so Stop reports the extra
    // memory alone: with 5 MiB in use before and a peak of 7 MiB, the reader is charged 2 MiB,
    // even if it has freed them by then. The clock is read last, to keep this bookkeeping out of
    // the time.
    void Start()
    {
        m_base = g_current.load();
        g_peak.store(m_base);
        m_start = NowMs();
    }
    // Reads the clock first, for the same reason. Start leaves these two results alone, so they
    // hold until the next Stop.
    void Stop()
    {
        m_ms = NowMs() - m_start;
        m_bytes = g_peak.load() - m_base;
    }
    double ms() const { return m_ms; }
    std::size_t bytes() const { return m_bytes; }

private:
    std::size_t m_base = 0, m_bytes = 0;
    double m_start = 0, m_ms = 0;
};

// One row of the report. run is called with n and with 8n, twice each, and must build its input
// afresh every time; it returns false when the read fails or its result is not the expected one,
// which marks the row as failed.
struct Reader {
    const char* name;
    const char* unit; // what n counts
    std::size_t n;
    // Makes the input of size n, then reads it between meter.Start() and meter.Stop().
    std::function<bool(std::size_t n, Meter& meter)> run;
};

// Set in main before the first reader runs. Readers use the same file names from run to run, so
// each run overwrites the input of the one before.
fs::path g_folder;

std::string Temp(const std::string& name)
{
    return (g_folder / name).string();
}

// A file that cannot be opened is passed over in silence; it is the check after the read that has
// to notice.
void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// Little-endian words and counted texts, as the engine's streams write them.
struct Bytes {
    std::string b;
    // Lowest byte first: 0x1234 becomes 34 12 00 00. Returning the object lets a whole header be
    // written as one chain of calls.
    Bytes& U32(u32 v)
    {
        for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF);
        return *this;
    }
    // The length as a word, then the bytes with no terminator: "T" becomes 01 00 00 00 54.
    Bytes& Text(const std::string& s)
    {
        U32(u32(s.size()));
        b += s;
        return *this;
    }
};

// The document is destroyed after Stop, so releasing the tree is not part of the time.
bool ReadXml(const std::string& text, Meter& meter)
{
    XML xml;
    meter.Start();
    const bool ok = xml.LoadText(text.c_str(), u32(text.size()));
    meter.Stop();
    return ok;
}

// The generated databases hold exactly one table each, which is what the count checks.
bool ReadDatabase(const std::string& bytes, Meter& meter)
{
    Kelb::Database::Database db;
    MemoryStream stream(bytes.data(), u32(bytes.size()), kStreamRead);
    meter.Start();
    const bool ok = db.Load(stream);
    meter.Stop();
    return ok && db.TableCount() == 1;
}

// A GUI loader on a displayer of its own, with a registry and an empty text table.
struct GuiBench {
    // The loader goes first: it leaves the registry it was given.
    GUIComponentDisplayer displayer;
    LocalRegistry registry;
    Kelb::Database::SimpleTable table;
    GUI::Loader loader {&displayer};
    // Lets a reader name the parts it needs with one structured binding. The tuple holds
    // references, so the names stand for the members themselves and not for copies.
    std::tuple<GUIComponentDisplayer&, GUI::Loader&, LocalRegistry&> parts {displayer, loader, registry};
    GuiBench()
    {
        GUI::RegisterComponentClasses(&displayer);
        loader.Initialize(Kelb::Strings::XMLElement("AssetGroup", ""), &table, &registry);
    }
};

// A region made from the rectangles in one block of region data, the making measured.
bool RegionOfRects(const std::vector<RECT>& rects, Meter& meter)
{
    // Lays out the data as ExtCreateRegion expects it: the header, then the rectangles directly
    // behind it in the same block.
    const std::size_t n = rects.size();
    std::vector<unsigned char> data(sizeof(RGNDATAHEADER) + n * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    *header = RGNDATAHEADER {sizeof(RGNDATAHEADER), RDH_RECTANGLES, DWORD(n), DWORD(n * sizeof(RECT)), RECT {}};
    // An empty vector may give a null pointer, which memcpy must not be handed even for zero
    // bytes.
    if (n) std::memcpy(data.data() + sizeof(RGNDATAHEADER), rects.data(), n * sizeof(RECT));
    meter.Start();
    HRGN region = ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
    meter.Stop();
    const bool ok = region != nullptr;
    DeleteObject(region);
    return ok;
}

// A renderer whose textures are handles of nothing, for the font's pages.
class PageRenderer : public fakes::NullRenderer {
public:
    // Gives 1, 2, 3 and so on as pointers: distinct and never null, so they pass for successful
    // creations, but nothing may look behind them.
    XTexture* CreateTexture(i32, i32, u32, u32, u32) override { return reinterpret_cast<XTexture*>(++m_made); }

private:
    std::uintptr_t m_made = 0;
};

// A database of one table of n rows holding eight texts each, keyed (by column name) or simple.
std::string EightPerRow(bool keyed, std::size_t n)
{
    // Both kinds share the layout: after the table's name and a word come the number of rows and
    // of columns, then the rows, each led by its number from 1. A keyed row also writes the
    // column's name, "0" to "7", before each text.
    Bytes b;
    b.U32(0x1234).U32(4).U32(0).U32(1).U32(keyed ? 1 : 0).Text("T").U32(keyed ? 0x100 : 1).U32(u32(n)).U32(8);
    for (std::size_t i = 0; i < n; ++i) {
        b.U32(u32(i + 1));
        for (int c = 0; c < 8; ++c) {
            if (keyed) b.Text(std::to_string(c));
            b.Text("text " + std::to_string(i));
        }
    }
    return b.b;
}

// A framework that can exist without a window or a renderer, with the key map opened up so that a
// reader can fill and count it.
class BenchFramework : public Kelb::Gamebase::Framework {
public:
    bool LoadRenderer(const char*) override { return false; }
    void InitWindowParameters(Kelb::Gamebase::WindowParameters&) override {}
    using Framework::keyMap;
};

// Makes an image of n columns and 64 rows, saves it with the program's own writer and measures
// loading it back. Only the width of the result is compared, not its pixels.
bool ReadImage(const char* extension, u32 format, std::size_t n, Meter& meter)
{
    Kelb::Graphic::ImageData image;
    // The height is fixed, so the number of pixels grows exactly as n does.
    const i32 height = 64;
    if (!image.CreateData(i32(n), height, format, 0)) return false;
    for (i32 y = 0; y < height; ++y)
        for (i32 x = 0; x < image.Pitch(); ++x) image.Data()[size_t(y) * size_t(image.Pitch()) + size_t(x)] = u8(x * 7 + y);
    const std::string path = Temp(std::string("image.") + extension);
    auto* formats = Kelb::Graphic::ImageFormatManager::Instance();
    if (!formats->Save(path.c_str(), &image)) return false;
    meter.Start();
    Kelb::Graphic::ImageData* back = formats->Load(path.c_str(), nullptr);
    meter.Stop();
    const bool ok = back && back->Width() == i32(n);
    delete back;
    return ok;
}

// A PNG of n x 64 pixels, grey, written by hand: stored (uncompressed) deflate blocks.
std::string Png(std::size_t width, std::size_t height);

// Makes a bitmap of black on the colour 0x00FF00FF whose share of black climbs from none to all
// over every 64 columns. That breaks the rows into many short runs, which makes for a region of
// many small rectangles. The caller deletes the bitmap.
HBITMAP DitheredMask(i32 width, i32 height)
{
    // The matrix spreads the thresholds 0 to 15 over each 4 x 4 square; times 4 they are compared
    // with the column. At column 20 of row 0 the threshold is 0, below 20, so the pixel is black;
    // at column 21 it is 8 * 4 = 32, so the pixel keeps the other colour.
    const i32 bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    BITMAPINFO info {};
    // The negative height makes row 0 the top one, and 32 bits a pixel leave no padding between
    // rows, so the index y * width + x holds.
    info.bmiHeader = BITMAPINFOHEADER {40, width, -height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<u32*>(bits);
    for (i32 y = 0; y < height; ++y)
        for (i32 x = 0; x < width; ++x) pixels[size_t(y) * size_t(width) + size_t(x)] = bayer[y % 4][x % 4] * 4 < (x % 64) ? 0 : 0x00FF00FF;
    return bitmap;
}

// Lists the readers in the order of the report. Nothing is generated here: each entry makes its
// input when it is run, outside the measured stretch.
std::vector<Reader> Readers()
{
    using Kelb::String;
    std::vector<Reader> r;

    // Many small siblings, with character references in both the attributes and the text, so that
    // decoding is part of the work.
    r.push_back({"XML elements", "elements", 4000, [](std::size_t n, Meter& meter) {
        std::string text = "<Root>";
        for (std::size_t i = 0; i < n; ++i)
            text += "<Item Name=\"item" + std::to_string(i) + "\" Value=\"&lt;" + std::to_string(i) + "&gt;\">text &amp; more</Item>";
        text += "</Root>";
        return ReadXml(text, meter);
    }});
    // Depth grows here rather than breadth: at the innermost point n elements are open at once,
    // 100 and then 800 at the default scale.
    r.push_back({"XML nested elements", "levels", 100, [](std::size_t n, Meter& meter) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) text += "<E A=\"" + std::to_string(i) + "\">";
        for (std::size_t i = 0; i < n; ++i) text += "</E>";
        return ReadXml(text, meter);
    }});
    // Gives n different names, then the last of them n times more. A reader that searched its
    // attributes one by one would walk the whole list for each repeat, some 4 million steps for n
    // = 2000 and 64 times that for 8n. The repeats must be accepted for the row to pass.
    r.push_back({"XML attributes of one element", "attributes", 2000, [](std::size_t n, Meter& meter) {
        std::string text = "<E";
        for (std::size_t i = 0; i < n; ++i) text += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        for (std::size_t i = 0; i < n; ++i) text += " a" + std::to_string(n - 1) + "=\"again\"";
        text += "/>";
        return ReadXml(text, meter);
    }});
    // The parent's text arrives in n pieces, each cut off by a child. Copying all the text
    // gathered so far at every piece would show as a time ratio near 64 instead of 8.
    r.push_back({"XML text between many children", "children", 4000, [](std::size_t n, Meter& meter) {
        std::string text = "<A>";
        for (std::size_t i = 0; i < n; ++i) text += "t &amp; t<B></B>";
        text += "</A>";
        return ReadXml(text, meter);
    }});
    // One attribute and one text, both long. A piece of the text is 16 bytes, so 64 of them make
    // the KiB that n counts; a piece of the attribute is 17 bytes. The reference in each piece
    // keeps the reader from taking the whole in one copy.
    r.push_back({"XML long text", "KiB", 64, [](std::size_t n, Meter& meter) {
        std::string text = "<T A=\"";
        for (std::size_t i = 0; i < n * 64; ++i) text += "ab&amp;cdefghijkl";
        text += "\">";
        for (std::size_t i = 0; i < n * 64; ++i) text += "ab&lt;cdefghijkl";
        text += "</T>";
        return ReadXml(text, meter);
    }});
    // After 23 filler bytes and the count, each entry is a name and three words. The lookup asks
    // for the last entry in capitals, so it passes only if names are compared without regard to
    // case, and a search from the front has to go through all of them.
    r.push_back({"WAD archive entries", "entries", 4000, [](std::size_t n, Meter& meter) {
        Bytes b;
        b.b.assign(23, 'W');
        b.U32(u32(n));
        for (std::size_t i = 0; i < n; ++i) b.Text("entry" + std::to_string(i)).U32(0).U32(4).U32(0);
        ByteBuffer buffer(b.b.data(), u32(b.b.size()));
        WADFile wad;
        meter.Start();
        const bool ok = wad.OpenFromMemory(buffer) && wad.FindEntry(String(("ENTRY" + std::to_string(n - 1)).c_str())) == i32(n - 1);
        meter.Stop();
        return ok;
    }});
    // Every row brings a column name that no other row uses. A table that kept a cell for each row
    // and column would need 2000 * 2000 = 4 million cells, and 64 times as many for 8n.
    r.push_back({"Table database, rows of own columns", "rows", 2000, [](std::size_t n, Meter& meter) {
        Bytes b;
        b.U32(0x1234).U32(4).U32(0).U32(1).U32(1).Text("T").U32(0x100).U32(u32(n)).U32(1);
        for (std::size_t i = 0; i < n; ++i) b.U32(u32(i + 1)).Text("c" + std::to_string(i)).Text("v");
        return ReadDatabase(b.b, meter);
    }});
    // The opposite shape, a single row: what grows is the number of names that have to be told
    // apart within it.
    r.push_back({"Table database, one row of many columns", "columns", 4000, [](std::size_t n, Meter& meter) {
        Bytes b;
        b.U32(0x1234).U32(4).U32(0).U32(1).U32(1).Text("T").U32(0x100).U32(1).U32(u32(n)).U32(1);
        for (std::size_t i = 0; i < n; ++i) b.Text("c" + std::to_string(i)).Text("v");
        return ReadDatabase(b.b, meter);
    }});
    // This and the next reader get the same texts; the difference between them is the cost of the
    // column names, which repeat in every row here.
    r.push_back({"Table database, keyed table rows x 8 columns", "rows", 1000, [](std::size_t n, Meter& meter) {
        return ReadDatabase(EightPerRow(true, n), meter);
    }});
    r.push_back({"Table database, simple table rows x 8 values", "rows", 1000, [](std::size_t n, Meter& meter) {
        return ReadDatabase(EightPerRow(false, n), meter);
    }});
    // Four groups of n assets each go through their whole life inside the measured stretch, so n =
    // 1000 stands for 4000 assets.
    r.push_back({"Asset project: load, build, look up, release", "assets", 1000, [](std::size_t n, Meter& meter) {
        std::string text = "<AssetProject><AssetGroup Type=\"Script\">";
        for (std::size_t i = 0; i < n; ++i) text += "<A Name=\"s" + std::to_string(i) + "\" File=\"s.lua\"/>";
        text += "</AssetGroup><AssetGroup Type=\"Layered Map\">";
        for (std::size_t i = 0; i < n; ++i) text += "<A Name=\"m" + std::to_string(i) + "\" DataFile=\"data\\m\"/>";
        text += "</AssetGroup><AssetGroup Type=\"Animation\">";
        for (std::size_t i = 0; i < n; ++i)
            text += "<A Name=\"a" + std::to_string(i) + "\"><Frame Section=\"x\" Length=\"10\"/></A>";
        text += "</AssetGroup><AssetGroup Type=\"ValueTable\">";
        for (std::size_t i = 0; i < n; ++i) text += "<A Name=\"v" + std::to_string(i) + "\"><V>1</V></A>";
        text += "</AssetGroup></AssetProject>";
        const std::string path = Temp("bench.assetproject");
        WriteFile(path, text);
        BenchFramework fw;
        // The loader is one object shared by the whole process. What ReleaseAssets left in it
        // would be carried into the next run, so the reader ends by checking that no scripts
        // remain.
        auto* loader = Morvane::Asset::XAssetLoader::Instance();
        meter.Start();
        bool ok = loader->LoadAssets(path.c_str()) && fw.CreateAssets();
        // Looks up the last map by name, the far end for any search that starts at the front.
        ok = ok && fw.LayeredMapFile(String(("m" + std::to_string(n - 1)).c_str())) == String("data\\m");
        ok = ok && fw.ValueList(String("v0"), 0) == String("1");
        // Stands outside the chain of conditions, so the assets are released even when a step
        // before it failed.
        fw.ReleaseAssets();
        meter.Stop();
        return ok && loader->AssetCount(Morvane::Asset::kAssetScript) == 0;
    }});
    // One caption with n uses of the same key: it is expanded once by Localize and again when the
    // key changes.
    r.push_back({"GUI caption placeholders: expand, change a key", "placeholders", 8000, [](std::size_t n, Meter& meter) {
        GuiBench gui;
        auto& [displayer, loader, registry] = gui.parts;
        registry.SetString("K", "value");
        std::string caption;
        for (std::size_t i = 0; i < n; ++i) caption += "ab[K]";
        auto* c = new GUIComponent(0, 0, 10, 10, 0);
        displayer.Add(c);
        c->SetCaption(String(caption.c_str()));
        meter.Start();
        loader.Localize(c);
        registry.SetString("K", "other");
        meter.Stop();
        // Each "ab[K]" becomes "ab" and a value of five letters, 7 characters in all, so this
        // length shows that every placeholder was expanded.
        const bool ok = c->GetCaption().Length() == 7 * n;
        displayer.Remove(c);
        return ok;
    }});
    // Each component uses one key shared by all and one of its own. Changing Shared concerns all n
    // components, changing Own0 just the first, so both a crowded key and a large number of keys
    // are covered.
    r.push_back({"GUI components with placeholders: bind, change, close", "components", 2000, [](std::size_t n, Meter& meter) {
        GuiBench gui;
        auto& [displayer, loader, registry] = gui.parts;
        std::vector<GUIComponent*> components;
        for (std::size_t i = 0; i < n; ++i) {
            auto* c = new GUIComponent(0, 0, 10, 10, 0);
            displayer.Add(c);
            c->SetCaption(String(("[Shared] [Own" + std::to_string(i) + "]").c_str()));
            components.push_back(c);
        }
        meter.Start();
        for (GUIComponent* c : components) loader.Localize(c);
        registry.SetString("Shared", "s");
        registry.SetString("Own0", "o");
        // What the loader does when each is closed (the container's own removal aside).
        for (GUIComponent* c : components) {
            // Every closing has to undo that component's bindings. If each one searched through
            // the bindings of all the others, this loop would grow with the square of n.
            GUI::OutputEvent closing;
            closing.component = c;
            loader.OnComponentClosing(closing);
        }
        meter.Stop();
        // The last component's own key was never set and expands to nothing, which leaves "s" and
        // the space.
        return components.back()->GetCaption() == String("s ");
    }});
    // Measures the way from the XML text to a page on the displayer, and then a change of the key
    // that all n labels use.
    r.push_back({"GUI page from XML: build, localise, attach", "components", 1000, [](std::size_t n, Meter& meter) {
        GuiBench gui;
        auto& [displayer, loader, registry] = gui.parts;
        registry.SetString("K", "value");
        std::string text = "<GUIDocument><Component Class=\"GUI.Component\" Caption=\"page\">";
        for (std::size_t i = 0; i < n; ++i)
            text += "<Component Class=\"Label\" Caption=\"[K] " + std::to_string(i) + "\" HotTipText=\"tip\"/>";
        text += "</Component></GUIDocument>";
        MemoryStream in(text.data(), u32(text.size()), kStreamRead);
        meter.Start();
        bool ok = loader.LoadDocument(in);
        GUI::Component* page = ok ? loader.CreateComponentByName(String("page")) : nullptr;
        if (page) displayer.Add(page);
        // The page counts as attached only if its parent is the displayer; a page that could not
        // be made fails here as well.
        ok = page && page->GetParent() == &displayer;
        registry.SetString("K", "other");
        meter.Stop();
        if (page) displayer.Remove(page);
        return ok;
    }});
    // A page of n components in one panel: what each step of its life costs.
    enum class PageStep { Build, Frame, RemoveOne, RemoveAll, Close };
    const struct {
        const char* name;
        PageStep step;
    } pageSteps[] = {{"GUI page: build", PageStep::Build},
                     {"GUI page: one frame (update and drawing)", PageStep::Frame},
                     {"GUI page: removal of one and a frame", PageStep::RemoveOne},
                     {"GUI page: removal of all and a frame", PageStep::RemoveAll},
                     {"GUI page: closing and a frame", PageStep::Close}};
    for (const auto& page : pageSteps) {
        // One body serves all five steps and decides by step which part is measured. The step is
        // captured by value because the table it comes from is gone when the reader runs.
        r.push_back({page.name, "components", 2000, [step = page.step](std::size_t n, Meter& meter) {
            fakes::NullRenderer renderer;
            GUIComponentDisplayer displayer;
            displayer.SetSize(tPoint(640, 480), tPoint(0, 0));
            displayer.SetRenderer(&renderer);
            // One frame as the game would run it: an update by 0.02 seconds, then the drawing.
            auto frame = [&] {
                displayer.Update(0.02f);
                displayer.DisplayAll();
            };
            auto* panel = new GUIComponent(0, 0, 640, 480, 1);
            std::vector<GUIComponent*> items;
            // The panel is on the displayer before its children are added, so each of the n
            // additions happens within a live page.
            auto build = [&] {
                displayer.Add(panel);
                for (std::size_t i = 0; i < n; ++i) {
                    // Places 64 components to a row, 10 pixels apart, and returns to the top after
                    // 48 rows: component 3100 stands at x = 280, y = 0, over an earlier one.
                    // However large n is, all stay inside the panel's 640 x 480.
                    items.push_back(new GUIComponent(i32(i % 64) * 10, i32(i / 64 % 48) * 10, 8, 8, u32(100 + i)));
                    panel->Add(items.back());
                }
            };
            if (step == PageStep::Build) meter.Start();
            build();
            if (step == PageStep::Build) meter.Stop();
            // One frame before the measured step, so that work put off while building is not
            // charged to it.
            frame();
            // Runs for the Build step too, but does no harm there: Start leaves the results of the
            // last Stop in place, and Build does not stop a second time.
            meter.Start();
            switch (step) {
            case PageStep::Build: break;
            case PageStep::Frame: frame(); break;
            // Takes one from the middle, so that neither end of the list is favoured.
            case PageStep::RemoveOne: panel->Remove(items[n / 2]); frame(); break;
            case PageStep::RemoveAll: panel->RemoveAll(false); frame(); break;
            case PageStep::Close: displayer.Remove(panel); frame(); break;
            }
            if (step != PageStep::Build) meter.Stop();
            // After closing, the displayer itself is asked, since the panel has been handed back
            // and is not touched again. Otherwise the panel must hold 0 components after removing
            // all, n - 1 after removing one, and n in the other cases.
            const bool ok = step == PageStep::Close ? displayer.Children().empty()
                                                    : panel->Children().size() ==
                                                          (step == PageStep::RemoveAll ? 0 : step == PageStep::RemoveOne ? n - 1 : n);
            // The displayer lets go of the renderer while both still exist.
            displayer.SetRenderer(nullptr);
            return ok;
        }});
    }
    // A level of three layers, 256 tiles by n, and n scripts: at n = 128 that is 3 * 32768 = 98304
    // tiles and 128 scripts.
    r.push_back({"Level file: layers and scripts", "rows of 256 tiles, scripts", 128, [](std::size_t n, Meter& meter) {
        ByteBuffer buffer;
        {
            // The writer has a scope of its own and is closed in it, so the buffer is complete
            // before the reader opens it.
            MemoryStream out(buffer, kStreamWrite);
            Kelb::IO::FileChunk texts(Level::kChunkTexts);
            for (int i = 0; i < 6; ++i) texts.WriteString(String("t"));
            texts.Write(out);
            for (u16 id : {u16(Level::kChunkMainLayer), u16(Level::kChunkBackLayer), u16(Level::kChunkFrontLayer)}) {
                Kelb::IO::FileChunk layer(id);
                layer.WriteU32(256);
                layer.WriteU32(u32(n));
                // Tile numbers run through 0 to 91 again and again, so that a layer is not one
                // uniform block.
                for (std::size_t i = 0; i < 256 * n; ++i) layer.WriteU32(u32(i % 92));
                layer.Write(out);
            }
            for (std::size_t i = 0; i < n; ++i) {
                Kelb::IO::FileChunk script(Level::kChunkScript);
                script.WriteU32(u32(i));
                script.WriteString(String("Say(\"a line of the level's script\")"));
                script.Write(out);
            }
            out.Close();
        }
        Level level;
        MemoryStream in(buffer, kStreamRead);
        meter.Start();
        const bool ok = level.Read(in, nullptr);
        meter.Stop();
        return ok;
    }});
    // Two lists of n entries in one file, each preceded by its count: the variables as pairs of
    // texts, then the removed units as a text and two words. The fields have no marks of their
    // own, so their order here must match what ParseSavegame reads.
    r.push_back({"Savegame: variables and removed units", "entries", 2000, [](std::size_t n, Meter& meter) {
        Bytes b;
        b.U32(1).Text("start").U32(0).U32(10).U32(20).U32(u32(n));
        for (std::size_t i = 0; i < n; ++i) b.Text("var" + std::to_string(i)).Text(std::to_string(i));
        b.U32(u32(n));
        for (std::size_t i = 0; i < n; ++i) b.Text("start").U32(u32(i)).U32(u32(i * 3));
        b.U32(1).U32(2).U32(3).U32(0).Text("music");
        ByteBuffer data(b.b.data(), u32(b.b.size()));
        SavegameData parsed;
        meter.Start();
        const bool ok = GameSession::ParseSavegame(data, parsed);
        meter.Stop();
        return ok;
    }});
    // 8n pairs of 8 bytes stay within what the reader takes (Framework::kMaxConfigSize).
    r.push_back({"morvane.cfg: key map", "key pairs", 800, [](std::size_t n, Meter& meter) {
        // The file is made by SaveConfig, so writer and reader are tested against each other. At
        // the default scale 8n is 6400 pairs, or 51200 bytes; --scale enlarges this as well.
        BenchFramework fw;
        for (std::size_t i = 0; i < n; ++i) fw.keyMap[u32(i)] = u32(i * 7);
        ByteBuffer buffer;
        {
            MemoryStream out(buffer, kStreamWrite);
            fw.SaveConfig(out);
            out.Close();
        }
        BenchFramework back;
        MemoryStream in(buffer, kStreamRead);
        meter.Start();
        back.LoadConfig(in);
        meter.Stop();
        // LoadConfig's own result is not looked at; the number of keys that came back decides.
        return back.keyMap.size() == n;
    }});
    r.push_back({"Registry store: read the file, count sub-keys", "keys", 2000, [](std::size_t n, Meter& meter) {
        // Writes each byte as two lowercase digits, so "K" becomes 4b. Backslashes and spaces in
        // keys thus cannot upset the lines of the file.
        auto hex = [](const std::string& s) {
            static const char* digits = "0123456789abcdef";
            std::string out;
            for (unsigned char c : s) {
                out += digits[c >> 4];
                out += digits[c & 15];
            }
            return out;
        };
        std::string text = "zizreg 1\n";
        const std::string base = "HKEY_CURRENT_USER\\Software\\Bench";
        // Each key gets a value, the bytes 01 00 00 00 for the number 1, and a key Below under it.
        // The file thus has 2n keys, of which n lie directly under Bench.
        for (std::size_t i = 0; i < n; ++i) {
            const std::string key = base + "\\Key" + std::to_string(i);
            text += "k " + hex(key) + "\nv 4 " + hex("Value") + " 01000000\n";
            text += "k " + hex(key + "\\Below") + "\n";
        }
        fs::create_directories(g_folder / "config" / "Kelb Games");
        // The store keeps what it read last: it is emptied first, so that the memory counted
        // is that of this file alone.
        const std::string file = (g_folder / "config" / "Kelb Games" / "registry").string();
        WriteFile(file, "zizreg 1\n");
        u32 value = 0;
        // This read is made for its effect on the store, not for its answer, which is ignored.
        Win::Registry::ReadDWord(HKEY_CURRENT_USER, "Software\\Bench\\Key0", "Value", &value);
        WriteFile(file, text);
        meter.Start();
        // The first question after the file has changed makes the store read it, so that cost
        // falls into the measured stretch.
        bool ok = Win::Registry::ReadDWord(HKEY_CURRENT_USER, "Software\\Bench\\Key0", "Value", &value) && value == 1;
        ok = ok && !Win::Registry::IsKeyEmpty(HKEY_CURRENT_USER, "Software\\Bench");
        meter.Stop();
        return ok;
    }});
    // The words hold a space inside their quotes, so the arguments cannot simply be cut at spaces.
    // The shortcut is written into the private folder.
    r.push_back({"Desktop entry: arguments of a shortcut", "arguments", 4000, [](std::size_t n, Meter& meter) {
        std::string arguments;
        for (std::size_t i = 0; i < n; ++i) arguments += "\"word " + std::to_string(i) + "\" ";
        meter.Start();
        const bool ok = Win::Util::CreateShortcut(String(g_folder.string().c_str()), String("Bench"),
                                                  String("/usr/bin/true"), String(""), 0, String(arguments.c_str()));
        meter.Stop();
        return ok;
    }});
    // n is the width: 1024 columns of 64 pixels at 3 bytes are 192 KiB of pixels, and 8n makes it
    // 1.5 MiB.
    r.push_back({"Image file BMP, 24 bits", "columns of 64 pixels", 1024, [](std::size_t n, Meter& meter) {
        return ReadImage("bmp", Kelb::Graphic::IF_R8G8B8, n, meter);
    }});
    r.push_back({"Image file TGA, 32 bits", "columns of 64 pixels", 1024, [](std::size_t n, Meter& meter) {
        return ReadImage("tga", Kelb::Graphic::IF_A8R8G8B8, n, meter);
    }});
    r.push_back({"Image file ZUB, 8 bits", "columns of 64 pixels", 1024, [](std::size_t n, Meter& meter) {
        return ReadImage("zub", Kelb::Graphic::IF_PALETTED_8, n, meter);
    }});
    // The file comes from Png below and not from the program's own writer, and is stored without
    // compression, so its size follows n closely.
    r.push_back({"Image file PNG, grey", "columns of 64 pixels", 1024, [](std::size_t n, Meter& meter) {
        const std::string path = Temp("image.png");
        WriteFile(path, Png(n, 64));
        meter.Start();
        Kelb::Graphic::ImageData* back = Kelb::Graphic::ImageFormatManager::Instance()->Load(path.c_str(), nullptr);
        meter.Stop();
        const bool ok = back && back->Width() == i32(n);
        delete back;
        return ok;
    }});
    // Each frame is a small image of its own, so the work for every frame outweighs that for its
    // pixels.
    r.push_back({"Animation file: frames", "frames", 500, [](std::size_t n, Meter& meter) {
        Kelb::Graphic::Animation animation;
        for (std::size_t i = 0; i < n; ++i) {
            auto* frame = new Kelb::Graphic::Image(16, 16, 32, 0, 0);
            animation.AddFrame(frame, 0.1f);
        }
        const std::string path = Temp("bench.ani");
        if (!animation.Save(String(path.c_str()))) return false;
        Kelb::Graphic::Animation back;
        meter.Start();
        const bool ok = back.Load(String(path.c_str()));
        meter.Stop();
        return ok;
    }});
    // After two single bytes come the number of records and a word, then the records: code, width,
    // height and 64 bytes of pixels, 76 bytes each. With 4096 records each of the 256 codes comes
    // 16 times.
    r.push_back({"Font file: letter records", "records of 8 x 8", 512, [](std::size_t n, Meter& meter) {
        // Codes repeat after 256: a later record of a code replaces the earlier one.
        std::string bytes = std::string(1, '\x03') + char(Kelb::Graphic::IF_PALETTED_8);
        Bytes b;
        b.U32(u32(n)).U32(1);
        for (std::size_t i = 0; i < n; ++i) {
            b.U32(u32(i % 256)).U32(8).U32(8);
            b.b.append(64, char(i));
        }
        b.U32(0);
        const std::string path = Temp("bench.fnt");
        WriteFile(path, bytes + b.b);
        // The font asks its renderer for page textures while loading, so it is given one that
        // hands out non-null handles.
        PageRenderer renderer;
        XBasicFont font(&renderer, Kelb::Service::Environment::Instance());
        meter.Start();
        const bool ok = font.Load(path.c_str(), 0, 0);
        meter.Stop();
        return ok;
    }});
    // Only the making of the region is measured, not the drawing of the bitmap nor the release of
    // either.
    r.push_back({"Region from a bitmap, dithered", "columns of 256 pixels", 64, [](std::size_t n, Meter& meter) {
        HBITMAP bitmap = DitheredMask(i32(n), 256);
        meter.Start();
        HRGN region = Win::Util::CreateRegionFromBitmap(bitmap, 0x00FF00FF);
        meter.Stop();
        DeleteObject(bitmap);
        const bool ok = region != nullptr;
        DeleteObject(region);
        return ok;
    }});
    // The region is made beforehand, and all 256 * n points are then tested. Both the points and
    // the region's parts grow with n, so a test that walked through every part would show a ratio
    // near 64.
    r.push_back({"Region point tests of every pixel", "columns of 256 pixels", 64, [](std::size_t n, Meter& meter) {
        HBITMAP bitmap = DitheredMask(i32(n), 256);
        HRGN region = Win::Util::CreateRegionFromBitmap(bitmap, 0x00FF00FF);
        DeleteObject(bitmap);
        std::size_t inside = 0;
        meter.Start();
        for (i32 y = 0; y < 256; ++y)
            for (i32 x = 0; x < i32(n); ++x) inside += PtInRegion(region, x, y) ? 1 : 0;
        meter.Stop();
        DeleteObject(region);
        return inside > 0;
    }});
    r.push_back({"Region from rectangles in any order", "rectangles", 4000, [](std::size_t n, Meter& meter) {
        std::vector<RECT> rects(n);
        u32 seed = 12345;
        for (std::size_t i = 0; i < n; ++i) {
            // A generator with a fixed start, wrapping at 32 bits, so every run gets the same
            // rectangles. The lowest 8 bits are dropped below because in such a generator they
            // repeat after a short cycle.
            seed = seed * 1103515245u + 12345u;
            // Sixteen rectangles share a row of height 2, and rows start 3 apart, so there is a
            // gap between them: rectangle 40 lies in row 40 / 16 = 2, at y = 6 and 7. Within a row
            // they come in no order and may overlap.
            const LONG x = LONG((seed >> 8) % 4096), y = LONG(i / 16) * 3;
            rects[i] = RECT {x, y, x + 5, y + 2};
        }
        return RegionOfRects(rects, meter);
    }});
    // Overlapping rectangles: a staircase of tall ones that ends as one rectangle, and one that
    // widens by a step a row (a band of output a row).
    const struct {
        const char* name;
        // For n = 4 the first shape gives 0,0,5,5 and then 1,1,5,5 and so on, all inside the
        // first, so one rectangle remains. In the second, rectangle i is 2 wide and starts at row
        // i, so row y is covered from 0 to y + 2: every row is one wider than the last and cannot
        // be merged with it.
        RECT (*make)(LONG i, LONG n);
    } staircases[] = {{"Region from overlapping rectangles, ending as one", [](LONG i, LONG n) { return RECT{i, i, n + 1, n + 1}; }},
                      {"Region from overlapping rectangles, a band a row", [](LONG i, LONG n) { return RECT{i, i, i + 2, n + 2}; }}};
    for (const auto& stair : staircases) {
        // Up to n rectangles cross a single row here, so comparing all of them anew in each row
        // would cost about n * n / 2 steps, 8 million for n = 4000.
        r.push_back({stair.name, "rectangles", 4000, [make = stair.make](std::size_t n, Meter& meter) {
            std::vector<RECT> rects(n);
            for (std::size_t i = 0; i < n; ++i) rects[i] = make(LONG(i), LONG(n));
            return RegionOfRects(rects, meter);
        }});
    }
    return r;
}

// ---------------------------------------------------------------- PNG by hand

u32 Crc(const unsigned char* p, std::size_t n, u32 crc = 0xFFFFFFFFu)
{
    // CRC-32 bit by bit, lowest bit first. The usual final inversion is not applied here but by
    // the caller, which lets a sum be continued over several pieces by passing it in again.
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return crc;
}

// Appends one PNG chunk. The length counts the data alone, while the checksum covers the type and
// the data, so an empty IEND is still 12 bytes long. The type must have four characters.
void Chunk(std::string& out, const char* type, const std::string& data)
{
    auto be = [&](u32 v) {
        for (int i = 3; i >= 0; --i) out += char((v >> (8 * i)) & 0xFF);
    };
    be(u32(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be(Crc(reinterpret_cast<const unsigned char*>(body.data()), body.size()) ^ 0xFFFFFFFFu);
}

std::string Png(std::size_t width, std::size_t height)
{
    std::string raw;
    for (std::size_t y = 0; y < height; ++y) {
        // Each row starts with a filter byte, 0 for none, so the raw data is height * (width + 1)
        // bytes: 65600 for 1024 x 64, which takes two stored blocks, one of 65535 bytes and one of
        // 65.
        raw += '\0';
        for (std::size_t x = 0; x < width; ++x) raw += char((x + y) & 0xFF);
    }
    // zlib: stored blocks of at most 65535 bytes, then Adler-32.
    std::string z = "\x78\x01";
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t len = std::min<std::size_t>(65535, raw.size() - at);
        // The first byte of a block is 1 on the last one and 0 before that. The length follows,
        // low byte first, and then its complement, which a decoder compares with it.
        z += char(at + len >= raw.size() ? 1 : 0);
        z += char(len & 0xFF);
        z += char(len >> 8);
        z += char(~len & 0xFF);
        z += char((~len >> 8) & 0xFF);
        z += raw.substr(at, len);
        if (raw.empty()) break;
    }
    // The checksum is taken over the raw rows, not the stored blocks. Reducing both sums at every
    // byte keeps them below 65521, so that b fits the upper 16 bits. Unlike the block lengths it
    // is written high byte first.
    u32 a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const u32 adler = (b << 16) | a;
    for (int i = 3; i >= 0; --i) z += char((adler >> (8 * i)) & 0xFF);
    std::string ihdr;
    for (u32 v : {u32(width), u32(height)})
        for (int i = 3; i >= 0; --i) ihdr += char((v >> (8 * i)) & 0xFF);
    // The length is given because the text contains zero bytes, at the first of which a plain
    // conversion would end.
    ihdr += std::string("\x08\x00\x00\x00\x00", 5); // 8-bit grey
    std::string png = "\x89PNG\r\n\x1a\n";
    Chunk(png, "IHDR", ihdr);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", "");
    return png;
}

// Changes to MiB from 1048576 bytes on: 1536 bytes are shown as 1.5 KiB.
std::string Size(std::size_t bytes)
{
    char text[32];
    if (bytes >= (1u << 20)) std::snprintf(text, sizeof text, "%.1f MiB", double(bytes) / (1 << 20));
    else std::snprintf(text, sizeof text, "%.1f KiB", double(bytes) / 1024);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    double scale = 1;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        // A scale that cannot be read counts as 0, and each reader then runs with n = 1. An option
        // without its value falls through to the usage text.
        if (!std::strcmp(argv[i], "--scale") && i + 1 < argc) scale = std::atof(argv[++i]);
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
        else {
            std::fprintf(stderr, "usage: reader_bench [--scale S] [--only NAME]\n");
            return 2;
        }
    }
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
    // the X's.
    char pattern[] = "/tmp/reader_bench_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    // The registry store and everything else stay in the private folder.
    setenv("XDG_CONFIG_HOME", (g_folder / "config").c_str(), 1);
    // Set before any reader runs, so that code which looks for the home folder finds the private
    // one.
    setenv("HOME", g_folder.c_str(), 1);
    // Memory given back to the system and taken again costs page faults that would be
    // counted to whichever reader comes next: the heap keeps what it has.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    // Each time the heap grows it takes 64 MiB more than was asked for, so it has to grow less
    // often during a measurement.
    mallopt(M_TOP_PAD, 64 << 20);

    std::printf("%-56s %8s %10s %10s %10s %10s %7s %7s\n", "reader (n counts ...)", "n", "time n", "time 8n",
                "memory n", "memory 8n", "time x", "mem x");
    int failures = 0;
    for (const Reader& reader : Readers()) {
        // Any part of the name will do, in the same case: "XML" picks the XML readers and also the
        // GUI page made from XML.
        if (!only.empty() && std::string(reader.name).find(only) == std::string::npos) continue;
        // Never below 1, however small the scale; at scale 0.5 a reader of 100 runs with 50 and
        // 400.
        const std::size_t n = std::max<std::size_t>(1, std::size_t(double(reader.n) * scale));
        // The faster of two runs of each size: the first may pay for memory the process
        // takes from the system for the first time.
        Meter small, large;
        bool ok = true;
        for (int run = 0; run < 2 && ok; ++run) {
            Meter a, b;
            // If the small input fails, the large one is not run and b keeps its zeros. A failure
            // also ends the runs of this reader, but the row is still printed, with the mark.
            ok = reader.run(n, a) && reader.run(8 * n, b);
            // The first run is taken whatever its time, since small and large start at 0 ms and
            // nothing would be faster. Time and memory are copied together, so both come from the
            // same run.
            if (run == 0 || a.ms() < small.ms()) small = a;
            if (run == 0 || b.ms() < large.ms()) large = b;
        }
        if (!ok) ++failures;
        const std::string label = std::string(reader.name) + " (" + reader.unit + ")";
        // A ratio whose small side is 0 is shown as 0.0 instead of dividing by it.
        std::printf("%-56s %8zu %8.2fms %8.2fms %10s %10s %7.1f %7.1f%s\n", label.c_str(), n, small.ms(), large.ms(),
                    Size(small.bytes()).c_str(), Size(large.bytes()).c_str(), small.ms() > 0 ? large.ms() / small.ms() : 0.0,
                    small.bytes() ? double(large.bytes()) / double(small.bytes()) : 0.0, ok ? "" : "  FAILED");
        // Each row is shown as soon as it is measured, also when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    std::error_code ignored;
    // This form does not throw, and a folder that could not be removed does not change the exit
    // code, which tells only whether a reader failed.
    fs::remove_all(g_folder, ignored);
    return failures ? 1 : 0;
}
