// contentbuild: draws the game's art from the text sources and drawing scripts, packs it into
// image files and writes the asset project that names every section, animation and font.
//
//   contentbuild --source DIR --out DIR [--contact-sheet FILE.tga|FILE.png]
#include "tools/contentbuild/Content.h"

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <zlib.h>

using namespace contentbuild;
namespace fs = std::filesystem;

namespace {

// Runs the whole build from command line to output files. The main function loads glyphs, sprites,
// sounds and music names from the source folder, then lets the drawing scripts add their art to
// one Content object. Sections and animation frames are grouped into named sheets, which Pack lays
// out and paints; the sheets point into Content, so it must not change after that. With --out the
// pictures and sounds are saved and described in an XML project, and with --contact-sheet the same
// art is drawn as one labelled overview picture. Either output can be made without the other.
constexpr int kSheetWidth = 512;
// Clear pixels kept between packed items and along the edges of the sheet.
constexpr int kPad = 1;

// One picture's place on a sheet. The image is borrowed from Content and must outlive the sheet; x
// and y mean nothing until Pack has run.
struct Placed {
    std::string name;
    const Canvas* image;
    int x = 0, y = 0;
};

// The file path is relative to the output folder, in the form the project file stores. The image
// is empty until Pack creates it.
struct Sheet {
    std::string name;
    std::string file;
    std::vector<Placed> items;
    Canvas image;
};

// Smallest power of two not below v: 512 stays 512, 513 becomes 1024, and anything up to 1 gives
// 1. v must not exceed 2^30, or the doubling leaves the range of int.
int NextPow2(int v)
{
    int p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Shelf packing, tallest first; every item keeps a clear border against its neighbours.
void Pack(Sheet& sheet)
{
    // Sorting pointers leaves the items in the order they were added, which is also the order in
    // which they are written to the project. The list must not grow while these pointers are in
    // use.
    std::vector<Placed*> order;
    for (auto& p : sheet.items) order.push_back(&p);
    // A stable sort keeps items of equal height in their given order, so the same input gives the
    // same layout.
    std::stable_sort(order.begin(), order.end(), [](const Placed* a, const Placed* b) { return a->image->h > b->image->h; });
    int x = kPad, y = kPad, shelf = 0, width = kSheetWidth;
    // Widens the sheet before placing anything, so that even the widest item fits on an empty
    // shelf: an item 600 wide needs 602 and gives a sheet of 1024.
    for (auto* p : order) width = std::max(width, NextPow2(p->image->w + 2 * kPad));
    for (auto* p : order) {
        // Starts a new shelf when the item and its border would cross the right edge. With three
        // items of 200 x 40 on a width of 512, two land at x = 1 and 202; the third would end at
        // 604, so it goes to x = 1, y = 42.
        if (x + p->image->w + kPad > width) {
            x = kPad;
            y += shelf + kPad;
            shelf = 0;
        }
        p->x = x;
        p->y = y;
        x += p->image->w + kPad;
        // Since heights fall along the order, the first item on a shelf sets its height.
        shelf = std::max(shelf, p->image->h);
    }
    // The height is known only after placing, so painting takes a second pass over the items.
    sheet.image = Canvas(width, NextPow2(y + shelf + kPad));
    for (auto& p : sheet.items) sheet.image.Blit(*p.image, p.x, p.y);
}

// Copies a canvas into a new engine image of 4 bytes per pixel. The caller owns the result and
// deletes it; null means the pixel data could not be created.
Kelb::Graphic::ImageData* ToImage(const Canvas& c, bool alpha)
{
    auto* image = new Kelb::Graphic::ImageData();
    if (!image->CreateData(c.w, c.h, alpha ? Kelb::Graphic::IF_A8R8G8B8 : Kelb::Graphic::IF_X8R8G8B8, 0)) {
        delete image;
        return nullptr;
    }
    for (int y = 0; y < c.h; ++y) {
        // The row address is asked for on every line, so the copy does not assume that rows follow
        // each other without a gap.
        u8* row = image->PixelAddress(0, y);
        for (int x = 0; x < c.w; ++x) {
            Argb p = c.px[static_cast<size_t>(y) * c.w + x];
            // Without an alpha format the top byte is set to 255, so see-through pixels become
            // opaque in their stored colour.
            if (!alpha) p |= 0xFF000000u;
            std::memcpy(row + 4 * x, &p, 4);
        }
    }
    return image;
}

// Keeps the alpha channel. A failure is reported here and returned, so callers merely have to
// remember it. Deleting a null image is harmless, which lets both failure paths share the same
// lines.
bool SaveTGA(const Canvas& c, const fs::path& path)
{
    Kelb::Graphic::ImageData* image = ToImage(c, true);
    bool ok = image && Kelb::Graphic::FormatTGAInstance().Save(path.string().c_str(), image, nullptr);
    delete image;
    if (!ok) std::fprintf(stderr, "contentbuild: cannot write %s\n", path.string().c_str());
    return ok;
}

// Same steps as SaveTGA, but without alpha.
bool SaveBMP(const Canvas& c, const fs::path& path)
{
    Kelb::Graphic::ImageData* image = ToImage(c, false);
    bool ok = image && Kelb::Graphic::FormatBMPInstance().Save(path.string().c_str(), image, nullptr);
    delete image;
    if (!ok) std::fprintf(stderr, "contentbuild: cannot write %s\n", path.string().c_str());
    return ok;
}

// A plain RGBA PNG, so the contact sheet opens in any viewer.
bool SavePNG(const Canvas& c, const fs::path& path)
{
    std::vector<unsigned char> raw;
    // Each row takes one leading byte plus 4 bytes per pixel.
    raw.reserve(static_cast<size_t>(c.h) * (c.w * 4 + 1));
    for (int y = 0; y < c.h; ++y) {
        // PNG wants a filter type before every row; 0 means the bytes follow unfiltered.
        raw.push_back(0);
        for (int x = 0; x < c.w; ++x) {
            Argb p = c.px[static_cast<size_t>(y) * c.w + x];
            // Reorders ARGB to the RGBA byte order of PNG: 0x80FF2010 becomes FF 20 10 80.
            raw.insert(raw.end(), {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8), static_cast<unsigned char>(p), static_cast<unsigned char>(p >> 24)});
        }
    }
    // The buffer starts at zlib's worst case size. The compress call then replaces packedSize with
    // the real length, and the buffer is cut to it before it becomes a chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<unsigned char> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK) return false;
    packed.resize(packedSize);
    std::ofstream out(path, std::ios::binary);
    // PNG stores its numbers with the high byte first, whatever the machine uses.
    auto be32 = [&](std::vector<unsigned char>& v, std::uint32_t n) {
        for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<unsigned char>(n >> s));
    };
    // Builds a chunk in memory as length, type, data and checksum, then writes it in one go.
    auto chunk = [&](const char* type, const std::vector<unsigned char>& data) {
        std::vector<unsigned char> buf;
        be32(buf, static_cast<std::uint32_t>(data.size()));
        buf.insert(buf.end(), type, type + 4);
        buf.insert(buf.end(), data.begin(), data.end());
        // The checksum covers type and data but not the length, hence the offset of 4.
        be32(buf, static_cast<std::uint32_t>(crc32(0, buf.data() + 4, static_cast<uInt>(buf.size() - 4))));
        out.write(reinterpret_cast<const char*>(buf.data()), static_cast<std::streamsize>(buf.size()));
    };
    out.write("\x89PNG\r\n\x1a\n", 8);
    std::vector<unsigned char> header;
    be32(header, static_cast<std::uint32_t>(c.w));
    be32(header, static_cast<std::uint32_t>(c.h));
    // 8 bits per channel, colour type 6 (RGBA), then the standard compression and filter methods
    // and no interlacing.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk("IHDR", header);
    chunk("IDAT", packed);
    chunk("IEND", {});
    // A file that could not be opened also ends here: writes to a failed stream do nothing and it
    // converts to false. No message is printed; the caller does that.
    return static_cast<bool>(out);
}

// The skin's colours (0xAARRGGBB) by theme key: faces, fields, text, frames and the
// selection of the editor's panel and unit list.
const std::pair<const char*, const char*> kGuiSkin[] = {
    {"Color.BTNFACE", "FF2A3346"},       {"Color.WINDOW", "FF121826"},      {"Color.WINDOWTEXT", "FFFFFFFF"},
    {"Color.BTNTEXT", "FFFFFFFF"},       {"Color.BTNHIGHLIGHT", "FFC8D4E8"}, {"Color.GRAYTEXT", "FFA8B0C0"},
    {"Color.BTNSHADOW", "FF0C1018"},     {"Color.THREEDDKSHADOW", "FF000000"}, {"Color.THREEDDLIGHT", "FF5A6680"},
    {"Color.HIGHLIGHT", "FF3A6EC8"},     {"Color.HIGHLIGHTTEXT", "FFFFFFFF"}, {"Color.CURSOR", "FFFFFFFF"},
    {"Color.HOTLIGHTTEXT", "FFFFE070"},
};

// Spares the callers the conversion to the engine's string type.
void SetAttr(Kelb::Strings::XMLElement* e, const char* name, const std::string& value)
{
    e->SetAttribute(name, Kelb::String(value));
}

// %g drops trailing zeros, so 150.0 is written as 150 and 0.5 as 0.5. The longest result for a
// float fits well within the buffer.
std::string FormatNumber(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// One line on the contact sheet: items are laid out left to right with their labels below.
class ContactSheet {
public:
    // Keeps a reference to the glyphs, which must therefore outlive the sheet.
    explicit ContactSheet(const GlyphSet& glyphs) : m_glyphs(glyphs) {}

    // Breaks before and after give the heading a line of its own.
    void Heading(const std::string& text)
    {
        NewLine();
        m_items.push_back({text, Canvas(), 0, true});
        NewLine();
    }
    // Stores a copy of the image, so a temporary canvas may be passed. Small pictures are
    // enlarged: up to 24 pixels on the longer side by 3, up to 64 by 2, larger ones not at all. A
    // 16 x 16 tile is shown at 48 x 48.
    void Item(const std::string& label, const Canvas& image)
    {
        int scale = std::max(image.w, image.h) <= 24 ? 3 : std::max(image.w, image.h) <= 64 ? 2 : 1;
        m_items.push_back({label, image, scale, false});
    }
    void NewLine()
    {
        // Skipped at the very start and after another break, so a heading followed by NewLine does
        // not leave an empty line.
        if (!m_items.empty() && !m_items.back().lineBreak) m_items.push_back({"", Canvas(), 0, false, true});
    }

    // Works in two passes: the first places every entry and so finds the height, the second draws
    // onto a canvas of that size.
    Canvas Render() const
    {
        const int width = 1280, gap = 8, labelH = 10;
        struct Pos { int x, y; };
        std::vector<Pos> pos;
        int x = gap, y = gap, lineH = 0;
        for (const auto& it : m_items) {
            if (it.lineBreak) {
                x = gap;
                y += lineH + gap;
                lineH = 0;
                // A break draws nothing but still needs a position, because the second pass reads
                // pos and m_items with the same index.
                pos.push_back({0, 0});
                continue;
            }
            // A label can be wider than its picture; the larger of the two decides, so labels do
            // not run into each other.
            int w = it.heading ? TextWidth(m_glyphs, it.label, 2) : std::max(it.image.w * it.scale, TextWidth(m_glyphs, it.label));
            int h = it.heading ? 18 : it.image.h * it.scale + labelH + 2;
            // The x > gap test keeps an entry wider than the sheet at the start of its line;
            // without it, such an entry would first open a needless new line.
            if (x + w > width - gap && x > gap) {
                x = gap;
                y += lineH + gap;
                lineH = 0;
            }
            pos.push_back({x, y});
            x += w + gap;
            lineH = std::max(lineH, h);
        }
        Canvas out(width, y + lineH + gap, 0xFF303038);
        for (size_t i = 0; i < m_items.size(); ++i) {
            const auto& it = m_items[i];
            if (it.lineBreak) continue;
            if (it.heading) {
                DrawText(out, m_glyphs, pos[i].x, pos[i].y, it.label, 0xFFFFE080, 2);
                continue;
            }
            int w = it.image.w * it.scale, h = it.image.h * it.scale;
            // Lays a checkerboard of 4 pixel squares under the picture, so that transparent parts
            // can be told from dark ones.
            for (int j = 0; j < h; ++j)
                for (int k = 0; k < w; ++k)
                    out.Set(pos[i].x + k, pos[i].y + j, ((j / 4 + k / 4) & 1) ? 0xFF5A5A66 : 0xFF4A4A55);
            out.Blit(it.image, pos[i].x, pos[i].y, it.scale);
            DrawText(out, m_glyphs, pos[i].x, pos[i].y + h + 2, it.label, 0xFFFFFFFF);
        }
        return out;
    }

private:
    // Serves as item, heading or line break depending on the flags. The methods above fill it by
    // position, so the order of the fields matters.
    struct Entry {
        std::string label;
        Canvas image;
        int scale = 1;
        bool heading = false;
        bool lineBreak = false;
    };
    const GlyphSet& m_glyphs;
    std::vector<Entry> m_items;
};

// The .txt files of a source folder in name order (none when the folder is missing).
std::vector<fs::path> SourceFiles(const fs::path& dir)
{
    std::vector<fs::path> files;
    // With an error code the iterator does not throw on a missing folder but equals the end, so
    // the loop runs zero times.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    // The file system gives no fixed order; sorting keeps the load order, and with it the output,
    // the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

// Bad arguments end with 2, failures during the build with 1.
int Usage()
{
    std::fprintf(stderr, "usage: contentbuild --source DIR --out DIR [--contact-sheet FILE.tga]\n");
    return 2;
}

} // namespace

// Loads first, draws second and writes last, so a faulty source stops the run before any output
// file is touched.
int main(int argc, char** argv)
{
    fs::path source, out, contact;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every option takes a value, so a last argument standing alone is an error whatever it
        // says.
        if (i + 1 >= argc) return Usage();
        if (a == "--source") source = argv[++i];
        else if (a == "--out") out = argv[++i];
        else if (a == "--contact-sheet") contact = argv[++i];
        else return Usage();
    }
    // The source folder is required, along with at least one of the two outputs.
    if (source.empty() || (out.empty() && contact.empty())) return Usage();

    Content content;
    GlyphSet glyphs, small;
    std::string error;
    // One letter list serves both glyph sets. Each set is loaded before letters are composed into
    // it, and the chain below stops at the first failure, whose message is then printed.
    const std::string letters = (source / "fonts" / "letters1252.txt").string();
    if (!LoadGlyphs((source / "fonts" / "glyphs.txt").string(), glyphs, error) ||
        !LoadGlyphs((source / "fonts" / "small.txt").string(), small, error) ||
        !ComposeLetters(letters, glyphs, error) || !ComposeLetters(letters, small, error)) {
        std::fprintf(stderr, "contentbuild: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    for (const auto& f : SourceFiles(source / "sprites"))
        if (!LoadSprites(f.string(), content, error)) {
            std::fprintf(stderr, "contentbuild: %s\n", error.c_str());
            return 1;
        }
    std::vector<SoundEffect> sounds;
    for (const auto& f : SourceFiles(source / "sounds")) {
        SoundEffect sound;
        // The file stem names the sound and later its output: jump.txt becomes sound/jump.wav.
        sound.name = f.stem().string();
        if (!MakeSound(f.string(), sound, error)) {
            std::fprintf(stderr, "contentbuild: %s\n", error.c_str());
            return 1;
        }
        sounds.push_back(std::move(sound));
    }
    std::vector<std::pair<std::string, std::string>> music; // source stem, file name
    for (const auto& f : SourceFiles(source / "music")) {
        // The track's name comes from inside the file; the stem is kept beside it to point back to
        // the source.
        std::string name;
        if (!ReadMusicName(f.string(), name, error)) {
            std::fprintf(stderr, "contentbuild: %s\n", error.c_str());
            return 1;
        }
        music.emplace_back(f.stem().string(), name);
    }
    // These calls complete the content. They must come before the sheets are built, since adding
    // to its lists afterwards could move the images the sheets point to.
    MakeTiles(content);
    MakeCreatures(content);
    MakeItems(content);
    MakeInterface(content, glyphs);
    MakeFonts(content, glyphs, small);

    // Sheets: sections by their sheet, animation frames on the sprite sheets.
    std::map<std::string, Sheet> sheets;
    // Looking up an unknown sheet name creates that sheet. The map keeps sheets sorted by name, so
    // they are written in a steady order.
    for (const auto& s : content.sections) sheets[s.sheet].items.push_back({s.name, &s.image});
    // Frames go by size: one larger than 64 in either direction goes to "bosses", the rest to
    // "sprites". A 64 x 64 frame is still a sprite, one of 65 x 20 is not.
    for (const auto& a : content.animations)
        for (const auto& f : a.frames) sheets[f.image.w > 64 || f.image.h > 64 ? "bosses" : "sprites"].items.push_back({f.section, &f.image});
    for (auto& [name, sheet] : sheets) {
        sheet.name = name;
        sheet.file = "gfx/" + name + ".tga";
        Pack(sheet);
    }

    if (!out.empty()) {
        // The error code is not looked at here; if the folder could not be made, saving into it
        // fails and is reported there.
        fs::create_directories(out / "gfx", ec);
        // Collects failures instead of stopping at the first, so one run names every file that
        // could not be written.
        bool ok = true;
        XML xml;
        auto* project = xml.CreateElement("AssetProject");
        SetAttr(project, "Name", "nimbel");
        auto* images = project->CreateChild("AssetGroup");
        SetAttr(images, "Type", "Image");
        auto* sections = project->CreateChild("AssetGroup");
        SetAttr(sections, "Type", "ImageSection");
        auto* animations = project->CreateChild("AssetGroup");
        SetAttr(animations, "Type", "Animation");
        auto* fonts = project->CreateChild("AssetGroup");
        SetAttr(fonts, "Type", "Font");
        // The GUI's skin (only the editor shows widgets): white text on dark faces and
        // fields, in the GUI font.
        auto* gui = project->CreateChild("AssetGroup");
        SetAttr(gui, "Type", "GUIComponent");
        SetAttr(gui, "Font", "GUI");
        for (const auto& [key, colour] : kGuiSkin) SetAttr(gui, key, colour);
        SetAttr(gui->CreateChild("Screen"), "Name", "Editor");

        // Sound effects: the sound library loads every "Sound" asset's file at start-up.
        auto* soundGroup = project->CreateChild("AssetGroup");
        SetAttr(soundGroup, "Type", "Sound");
        fs::create_directories(out / "sound", ec);
        for (const auto& sound : sounds) {
            std::string file = "sound/" + sound.name + ".wav";
            if (!SaveWav(sound, (out / file).string())) {
                std::fprintf(stderr, "contentbuild: cannot write %s\n", (out / file).string().c_str());
                ok = false;
            }
            // The entry is added even if saving failed; ok then makes the run end with 1.
            auto* e = soundGroup->CreateChild("Sound");
            SetAttr(e, "Name", sound.name);
            SetAttr(e, "File", file);
        }
        // Music tracks are played by file name from "sound\"; the group lists them for the
        // tools and the credits, and the asset loader passes over its type.
        auto* musicGroup = project->CreateChild("AssetGroup");
        SetAttr(musicGroup, "Type", "Music");
        for (const auto& [stem, name] : music) {
            auto* e = musicGroup->CreateChild("Music");
            SetAttr(e, "Name", name);
            // The track itself is not written here, only listed under the path where it is
            // expected.
            SetAttr(e, "File", "sound/" + name);
            SetAttr(e, "Source", "music/" + stem + ".txt");
        }

        // Adds a picture file to the project. Sections refer to it by this name, not by its path.
        auto addImage = [&](const std::string& name, const std::string& file) {
            auto* e = images->CreateChild("Image");
            SetAttr(e, "Name", name);
            SetAttr(e, "File", file);
            SetAttr(e, "AsImage", "1");
        };
        // Names a rectangle of an image; this is how a picture on a sheet is found again.
        auto addSection = [&](const std::string& name, const std::string& image, int x, int y, int w, int h) {
            auto* e = sections->CreateChild("ImageSection");
            SetAttr(e, "Name", name);
            SetAttr(e, "Image", image);
            SetAttr(e, "X", std::to_string(x));
            SetAttr(e, "Y", std::to_string(y));
            SetAttr(e, "W", std::to_string(w));
            SetAttr(e, "H", std::to_string(h));
        };
        for (auto& [name, sheet] : sheets) {
            // Saving stands to the left of && so that it still runs when an earlier file has
            // failed.
            ok = SaveTGA(sheet.image, out / sheet.file) && ok;
            addImage("Sheet." + name, sheet.file);
            // Uses the positions Pack has stored, without the border around the item.
            for (const auto& p : sheet.items) addSection(p.name, "Sheet." + name, p.x, p.y, p.image->w, p.image->h);
        }
        // These pictures are not packed. Each gets its own file and one section covering it
        // completely, so it can be addressed like any other section.
        for (const auto& [name, image] : content.images) {
            std::string file = "gfx/" + name + ".tga";
            ok = SaveTGA(image, out / file) && ok;
            addImage("Image." + name, file);
            addSection(name, "Image." + name, 0, 0, image.w, image.h);
        }
        for (const auto& a : content.animations) {
            auto* e = animations->CreateChild("Animation");
            SetAttr(e, "Name", a.name);
            for (const auto& f : a.frames) {
                auto* fe = e->CreateChild("Frame");
                // Refers to the frame by the section name written in the sheet loop above.
                SetAttr(fe, "Section", f.section);
                SetAttr(fe, "Length", FormatNumber(f.length));
            }
        }
        for (const auto& f : content.fonts) {
            std::string file = "gfx/font-" + f.name + ".tga";
            ok = SaveTGA(f.image, out / file) && ok;
            auto* e = fonts->CreateChild("Font");
            SetAttr(e, "Name", f.name);
            SetAttr(e, "File", file);
            SetAttr(e, "Square", "1");
            SetAttr(e, "Flags", "32");
            char key[16];
            // Written as 0x and eight hex digits with leading zeros, so the alpha byte is kept
            // even when it is zero.
            std::snprintf(key, sizeof key, "0x%08X", static_cast<unsigned>(kFontKey));
            SetAttr(e, "ColorKey", key);
        }
        ok = SaveBMP(content.icon, out / "icon106.bmp") && ok;
        fs::path projectFile = out / "nimbel.assetproject";
        // The project is saved last, after the files it lists.
        if (!xml.Save(projectFile.string().c_str())) {
            std::fprintf(stderr, "contentbuild: cannot write %s\n", projectFile.string().c_str());
            ok = false;
        }
        // Any failed file ends the run here, before the contact sheet is drawn.
        if (!ok) return 1;
    }

    if (!contact.empty()) {
        ContactSheet sheet(glyphs);
        std::string lastSheet;
        for (const auto& s : content.sections) {
            // A heading appears whenever the sheet name differs from that of the section before.
            // Sections of one sheet that do not follow each other get the heading again.
            if (s.sheet != lastSheet) sheet.Heading("Sections: " + s.sheet);
            lastSheet = s.sheet;
            sheet.Item(s.name, s.image);
        }
        sheet.Heading("Backdrops");
        for (const auto& [name, image] : content.images) sheet.Item(name, image);
        sheet.Heading("Animations");
        // Each animation starts on a new line. Its first frame is labelled with the name and the
        // length in ms, later ones with the length alone.
        for (const auto& a : content.animations) {
            sheet.NewLine();
            for (size_t i = 0; i < a.frames.size(); ++i)
                sheet.Item(i == 0 ? a.name + " " + FormatNumber(a.frames[i].length) + "ms" : FormatNumber(a.frames[i].length), a.frames[i].image);
        }
        sheet.Heading("Fonts");
        for (const auto& f : content.fonts) {
            Canvas keyed = f.image; // shown as the renderer shows it, the key see-through
            keyed.Replace(kFontKey, 0);
            sheet.Item(f.name, keyed);
        }
        sheet.Heading("Icon 106");
        sheet.Item("icon106", content.icon);
        Canvas image = sheet.Render();
        // Only the exact extension .png selects PNG; any other name is written as TGA.
        bool ok = contact.extension() == ".png" ? SavePNG(image, contact) : SaveTGA(image, contact);
        if (!ok) {
            std::fprintf(stderr, "contentbuild: cannot write %s\n", contact.string().c_str());
            return 1;
        }
    }
    return 0;
}
