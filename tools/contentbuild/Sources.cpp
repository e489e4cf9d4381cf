// Readers of the text sources: pixel sheets with a colour legend, and letter shapes.
#include "tools/contentbuild/Content.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tools/common/ByteOrderMark.h"

namespace contentbuild {
namespace {

// Appends to lines without clearing it, and fails only when the file cannot be opened; an empty
// file gives no lines and succeeds.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    SkipByteOrderMark(in);
    std::string line;
    while (std::getline(in, line)) {
        // The carriage return of a CRLF ending must go, or a blank line would no longer count as
        // empty in the letter readers.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return true;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream s(line);
    std::vector<std::string> out;
    std::string w;
    while (s >> w) out.push_back(w);
    return out;
}

// Accepts the text only when strtoul consumes all of it, so "12px" fails. Checking the range is
// left to the caller.
bool ParseNumber(const std::string& text, unsigned long& value, int base)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, base);
    return end && *end == 0;
}

} // namespace

// Works line by line: pixel rows gather in rows until a blank line, a "--" line or a keyword line
// makes flush turn them into the image of the current animation's newest frame. Animations are
// appended to out as they are read, so after a failure out keeps those added before the bad line.
bool LoadSprites(const std::string& path, Content& out, std::string& error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error)) return false;
    // The legend belongs to this one file. Rows are looked up when they are flushed, and a color
    // line flushes first, so redefining a character leaves earlier pixels as they were.
    std::map<char, Argb> palette;
    Animation* current = nullptr;
    std::vector<std::string> rows;
    float frameLength = 0, animLength = 100;
    int rowsLine = 0;

    auto fail = [&](size_t n, const std::string& what) {
        error = path + ":" + std::to_string(n + 1) + ": " + what;
        return false;
    };
    // Does nothing when no rows wait, so it can be called before each keyword. A second block of
    // rows under the same frame replaces the first image, as it does a shifted one.
    auto flush = [&]() -> bool {
        if (rows.empty()) return true;
        if (!current) return fail(rowsLine, "pixels outside a frame");
        Canvas c(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
        for (size_t y = 0; y < rows.size(); ++y) {
            // Rows are gathered from consecutive lines, so rowsLine + y is the zero-based line of
            // row y; fail adds the 1 for the message.
            if (rows[y].size() != rows[0].size()) return fail(rowsLine + y, "row length differs");
            for (size_t x = 0; x < rows[y].size(); ++x) {
                auto it = palette.find(rows[y][x]);
                if (it == palette.end()) return fail(rowsLine + y, std::string("colour '") + rows[y][x] + "' not in the legend");
                c.Set(static_cast<int>(x), static_cast<int>(y), it->second);
            }
        }
        current->frames.back().image = std::move(c);
        rows.clear();
        return true;
    };

    for (size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        auto words = Words(line);
        // Only a "--" at the very start of a line marks a comment, so no pixel row may begin with
        // two dashes.
        if (words.empty() || line.rfind("--", 0) == 0) {
            if (!flush()) return false;
            continue;
        }
        const std::string& key = words[0];
        if (key == "color") {
            if (!flush()) return false;
            unsigned long v = 0;
            if (words.size() != 3 || words[1].size() != 1 || !ParseNumber(words[2], v, 16)) return fail(n, "bad colour");
            // Six digits mean an opaque colour: FF0000 becomes 0xFFFF0000. Eight digits carry
            // their own alpha, so 00FF0000 keeps an alpha of 0.
            if (words[2].size() == 6) v |= 0xFF000000ul;
            palette[words[1][0]] = static_cast<Argb>(v);
        } else if (key == "anim") {
            if (!flush()) return false;
            unsigned long ms = 0;
            if (words.size() != 3 || !ParseNumber(words[2], ms, 10)) return fail(n, "bad anim line");
            out.animations.push_back({words[1], {}});
            current = &out.animations.back();
            animLength = static_cast<float>(ms);
        } else if (key == "frame") {
            if (!flush()) return false;
            if (!current) return fail(n, "frame outside an anim");
            // Each frame starts again from the anim's length, so a length given on a frame line
            // holds for that frame alone: after "anim walk 120", the lines "frame 300" and "frame"
            // give 300 and 120.
            frameLength = animLength;
            Canvas shifted;
            if (words.size() == 4 && words[1] == "shift") {
                if (current->frames.empty()) return fail(n, "shift without a frame before");
                // The new frame starts as a moved copy of the one before it. That image is already
                // complete, because the flush above stored its rows.
                shifted = current->frames.back().image.Shifted(std::atoi(words[2].c_str()), std::atoi(words[3].c_str()));
            } else if (words.size() == 2) {
                unsigned long ms = 0;
                if (!ParseNumber(words[1], ms, 10)) return fail(n, "bad frame length");
                frameLength = static_cast<float>(ms);
            } else if (words.size() != 1) {
                return fail(n, "bad frame line");
            }
            // Frames are numbered from 1, as in "walk.1". Without a shift the image is still empty
            // here and waits for the rows that follow.
            current->frames.push_back({current->name + "." + std::to_string(current->frames.size() + 1), shifted, frameLength});
        } else if (key == "swap") {
            if (!flush()) return false;
            unsigned long ms = 0;
            if (words.size() < 4 || !ParseNumber(words[3], ms, 10)) return fail(n, "bad swap line");
            // The source is looked up in out, so it may come from this file or have been there
            // before the call, but it must precede the swap line.
            const Animation* from = out.FindAnimation(words[2]);
            if (!from) return fail(n, "swap from an unknown anim " + words[2]);
            std::map<Argb, Argb> map;
            for (size_t i = 4; i < words.size(); ++i) {
                const std::string& w = words[i];
                // Both characters must be in the legend already; the check also keeps the [] below
                // from inserting new entries.
                if (w.size() != 3 || w[1] != '=' || !palette.count(w[0]) || !palette.count(w[2])) return fail(n, "bad swap pair " + w);
                // The map works on colour values, not characters: two characters with the same
                // colour are swapped together, and the last pair for a colour wins.
                map[palette[w[0]]] = palette[w[2]];
            }
            Animation a{words[1], {}};
            for (const auto& f : from->frames) {
                Canvas c = f.image;
                // Each pixel is looked up once by its old colour, so the pairs "a=b b=a" exchange
                // two colours instead of chaining.
                for (auto& p : c.px)
                    if (auto it = map.find(p); it != map.end()) p = it->second;
                // The given time replaces each positive frame length, even where the source's
                // lengths differ; a length of 0 stays 0.
                a.frames.push_back({a.name + "." + std::to_string(a.frames.size() + 1), c, f.length > 0 ? static_cast<float>(ms) : f.length});
            }
            // Added only after the loop, since from points into out.animations and the push may
            // move its elements.
            out.animations.push_back(std::move(a));
            // A swapped animation is finished: a frame line or pixels after it fail until the next
            // anim line sets current again.
            current = nullptr;
        } else if (words.size() == 1) {
            if (rows.empty()) rowsLine = static_cast<int>(n);
            rows.push_back(key);
        } else {
            return fail(n, "unknown line");
        }
    }
    // The last rows of the file have no later line to flush them.
    if (!flush()) return false;
    // Checks everything in out, including animations from before this call, and reports the file's
    // last line because the fault belongs to no single one.
    for (const auto& a : out.animations) {
        if (a.frames.empty()) return fail(lines.size() - 1, "anim " + a.name + " has no frames");
        for (const auto& f : a.frames)
            if (f.image.Empty()) return fail(lines.size() - 1, "empty frame in " + a.name);
    }
    return true;
}

// The caller sets out.width and out.height beforehand, as the row checks measure against them.
// Mark and firstrow lines are recognised before letter lines, and a later line for the same code
// or mark replaces the earlier one.
bool LoadGlyphs(const std::string& path, GlyphSet& out, std::string& error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error)) return false;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n].rfind("--", 0) == 0) continue;
        auto words = Words(lines[n]);
        auto goodRow = [&](const std::string& r) {
            return r.size() == static_cast<size_t>(out.width) && r.find_first_not_of("#.") == std::string::npos;
        };
        if (words.size() == 2 && words[0] == "firstrow") {
            unsigned long v = 0;
            // At least four rows must remain from the first row down: with a height of 8, the
            // values 0 to 4 pass.
            if (!ParseNumber(words[1], v, 10) || v + 4 > static_cast<unsigned long>(out.height)) {
                error = path + ":" + std::to_string(n + 1) + ": bad first row";
                return false;
            }
            out.firstRow = static_cast<int>(v);
            continue;
        }
        if ((words.size() == 4 && words[0] == "above") ||
            (words.size() == 3 && (words[0] == "below" || words[0] == "high"))) {
            // An above mark has two rows, a below or high mark one; Compose indexes them by these
            // counts.
            std::vector<std::string> rows(words.begin() + 2, words.end());
            for (const auto& r : rows)
                if (!goodRow(r)) {
                    error = path + ":" + std::to_string(n + 1) + ": bad mark row";
                    return false;
                }
            (words[0] == "above" ? out.above : words[0] == "high" ? out.high : out.below)[words[1]] = rows;
            continue;
        }
        // Stays -1 for a wrong number of rows as well as for a bad code, so both end in the same
        // message.
        int code = -1;
        if (words.size() == 1 + static_cast<size_t>(out.height)) {
            unsigned long v = 0;
            // The cast keeps bytes above 127 from turning into negative codes.
            if (words[0].size() == 1) code = static_cast<unsigned char>(words[0][0]);
            else if (words[0].rfind("0x", 0) == 0 && ParseNumber(words[0].substr(2), v, 16) && v < 256) code = static_cast<int>(v);
        }
        if (code < 0) {
            error = path + ":" + std::to_string(n + 1) + ": bad letter line";
            return false;
        }
        std::vector<std::string> rows(words.begin() + 1, words.end());
        for (const auto& r : rows)
            if (r.size() != static_cast<size_t>(out.width) || r.find_first_not_of("#.") != std::string::npos) {
                error = path + ":" + std::to_string(n + 1) + ": bad letter row";
                return false;
            }
        out.glyphs[code] = rows;
    }
    if (out.glyphs.empty()) {
        error = path + ": no letters";
        return false;
    }
    return true;
}

namespace {

// The ink columns of some rows: [left, right], left > right when there is none.
std::pair<int, int> InkColumns(const std::vector<std::string>& rows, size_t from, size_t to)
{
    // The start value lies beyond the columns of a glyph, so the first ink found replaces it.
    int left = 1 << 20, right = -1;
    for (size_t y = from; y < to && y < rows.size(); ++y)
        for (int x = 0; x < static_cast<int>(rows[y].size()); ++x)
            if (rows[y][x] == '#') left = std::min(left, x), right = std::max(right, x);
    return {left, right};
}

bool Blank(const std::string& row) { return row.find('#') == std::string::npos; }

// A mark's row moved sideways from over column 2 to over the middle of the letter's ink.
std::string Centred(const std::string& mark, int letterMiddle)
{
    // Keeps the mark's width and drops ink pushed over an edge. With a letter middle of 3 the
    // shift is 1, so ink in column 2 lands in column 3.
    std::string out(mark.size(), '.');
    const int shift = letterMiddle - 2;
    for (int x = 0; x < static_cast<int>(mark.size()); ++x) {
        const int to = x + shift;
        if (mark[x] == '#' && to >= 0 && to < static_cast<int>(out.size())) out[to] = '#';
    }
    return out;
}

// The base letter with the mark. Above it, the two mark rows end on the row over the letter's
// top (a dot of i or j makes way); where the font leaves one row only, the mark's high form
// takes it, and a letter that leaves none gives up a row of its body (evenly spread rows, the
// first and last kept), so that a capital stays taller than its small letter. Below it, the
// mark fills the descender row.
bool Compose(const GlyphSet& set, std::vector<std::string> base, const std::string& markName,
             std::vector<std::string>& out)
{
    const int h = set.height;
    const int lastBody = h - 2; // row 7 is the descender row
    const auto [l, r] = InkColumns(base, 0, size_t(h));
    const int middle = (l + r) / 2;
    if (auto below = set.below.find(markName); below != set.below.end()) {
        // A letter that already has ink in the descender row has no place for the mark.
        if (!Blank(base[h - 1])) return false;
        base[h - 1] = Centred(below->second[0], middle);
        out = base;
        return true;
    }
    auto above = set.above.find(markName);
    auto high = set.high.find(markName);
    // Both forms are required, whichever one the letter's height then calls for.
    if (above == set.above.end() || high == set.high.end()) return false;
    int top = 0;
    while (top <= lastBody && Blank(base[top])) ++top;
    // A dot over the body: the rows down to the first blank one go.
    int gap = top;
    while (gap <= lastBody && !Blank(base[gap])) ++gap;
    int body = gap;
    while (body <= lastBody && Blank(base[body])) ++body;
    // Only a dot exactly one row high counts. With a dot in row 1, row 2 blank and the body from
    // row 3, top, gap and body are 1, 2 and 3; rows 1 and 2 are cleared and top becomes 3.
    if (gap - top == 1 && gap < body && body <= lastBody) {
        for (int y = top; y < body; ++y) base[y] = std::string(size_t(set.width), '.');
        top = body;
    }
    // Room is counted from firstRow, not from row 0. With firstRow 0 and top 3, the mark takes
    // rows 1 and 2.
    if (top - set.firstRow >= 2) {
        for (int k = 0; k < 2; ++k) base[top - 2 + k] = Centred(above->second[k], middle);
        out = base;
        return true;
    }
    int bottom = lastBody;
    while (bottom > top && Blank(base[bottom])) --bottom;
    if (top - set.firstRow < 1) {
        const int want = set.firstRow + 1;
        const int n = bottom - top + 1, m = bottom - want + 1;
        // Below three rows the body would lose its shape; the limit also keeps the divisor m - 1
        // above zero.
        if (m < 3) return false;
        // Copied out first, because the old and new places of the body overlap.
        std::vector<std::string> rows(base.begin() + top, base.begin() + bottom + 1);
        for (int y = top; y <= bottom; ++y) base[y] = std::string(size_t(set.width), '.');
        // Squeezes n rows into m. For rows 0 to 6 with firstRow 0, n is 7 and m is 6, so k picks
        // rows 0, 1, 2, 3, 4 and 6, and row 5 is dropped.
        for (int k = 0; k < m; ++k) base[want + k] = rows[size_t(k * (n - 1) / (m - 1))];
        top = want;
    }
    // On either path top is now firstRow + 1, so the high form lands in firstRow.
    base[top - 1] = Centred(high->second[0], middle);
    out = base;
    return true;
}

} // namespace

// Needs the base letters and marks in set, so LoadGlyphs has to run first. Each line holds a hex
// code from 0x80 to 0xFF, a one-byte base letter and a mark name.
bool ComposeLetters(const std::string& path, GlyphSet& set, std::string& error)
{
    std::vector<std::string> lines;
    if (!ReadLines(path, lines, error)) return false;
    for (size_t n = 0; n < lines.size(); ++n) {
        if (lines[n].empty() || lines[n].rfind("--", 0) == 0) continue;
        const auto words = Words(lines[n]);
        unsigned long code = 0;
        const auto fail = [&](const char* why) {
            error = path + ":" + std::to_string(n + 1) + ": " + why;
            return false;
        };
        if (words.size() != 3 || words[0].rfind("0x", 0) != 0 || !ParseNumber(words[0].substr(2), code, 16) ||
            code < 0x80 || code > 0xFF || words[1].size() != 1)
            return fail("bad composed letter line");
        // A code composed by an earlier line is skipped too, and the base and mark of a skipped
        // line are not checked.
        if (set.glyphs.count(int(code))) continue; // drawn by hand
        auto base = set.glyphs.find(static_cast<unsigned char>(words[1][0]));
        if (base == set.glyphs.end()) return fail("no base letter");
        std::vector<std::string> rows;
        if (!Compose(set, base->second, words[2], rows)) return fail("the mark does not fit the letter");
        set.glyphs[int(code)] = rows;
    }
    return true;
}

// Paints only the ink, as blocks of scale by scale pixels, with x and y at the top left of the
// first character. A character without a glyph is drawn as '?', or left as a gap if that is
// missing too. Returns the width advanced.
int DrawText(Canvas& target, const GlyphSet& glyphs, int x, int y, const std::string& text, Argb c, int scale)
{
    int start = x;
    for (unsigned char ch : text) {
        auto it = glyphs.glyphs.find(ch);
        if (it == glyphs.glyphs.end()) it = glyphs.glyphs.find('?');
        if (it != glyphs.glyphs.end())
            for (int j = 0; j < glyphs.height; ++j)
                for (int i = 0; i < glyphs.width; ++i)
                    if (it->second[j][i] == '#') target.Fill(x + i * scale, y + j * scale, scale, scale, c);
        x += (glyphs.width + 1) * scale;
    }
    return x - start;
}

// Must match the advance in DrawText, including the blank column after the last character: three
// characters of width 5 at scale 2 give 36.
int TextWidth(const GlyphSet& glyphs, const std::string& text, int scale)
{
    return static_cast<int>(text.size()) * (glyphs.width + 1) * scale;
}

} // namespace contentbuild
