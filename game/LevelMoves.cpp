// The table of level moves.
#include "game/LevelMoves.h"

#include <string>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/ModulePath.h"
#include "game/ScriptLimits.h"

namespace {

// Reads a text table of level names with two whole-number moves apiece and answers lookups by
// name. Parse cuts the text into lines, drops what follows a '#', splits the rest at spaces, tabs
// and carriage returns, and checks a row with IsLevelName and ToMove. Rows gather in a local map
// that replaces the member once the whole text has passed, so a failed Parse leaves the table
// empty. Of gives a zero move for a name without a row.
bool ToMove(const std::string& word, i32& out)
{
    size_t at = word[0] == '-' ? 1 : 0;
    // A lone '-' has no digit and is refused. At most eight digits keep the sum at or below
    // 99999999, which fits an i32, so the limit check at the end sees the true value.
    if (at == word.size() || word.size() - at > 8) {
        return false;
    }
    i32 value = 0;
    for (; at < word.size(); ++at) {
        if (word[at] < '0' || word[at] > '9') {
            return false;
        }
        value = value * 10 + (word[at] - '0');
    }
    out = word[0] == '-' ? -value : value;
    return value <= LevelMoves::kMaxMove;
}

// A level's name is a plain file name inside "data\".
bool IsLevelName(const std::string& name)
{
    if (name.size() > ScriptLimits::kMaxNameLength || name == "." || name == "..") {
        return false;
    }
    for (const char c : name) {
        if (static_cast<u8>(c) < 0x20 || c == '\\' || c == '/' || c == ':') {
            return false;
        }
    }
    return true;
}

} // namespace

bool LevelMoves::Parse(const ByteBuffer& text, Kelb::String& error)
{
    rows.clear();
    if (text.Size() > kMaxFileSize) {
        error = StaticPrintf("longer than %u bytes", kMaxFileSize);
        return false;
    }
    std::map<Kelb::String, LevelMove> read;
    const char* data = reinterpret_cast<const char*>(text.Data());
    const u32 size = text.Size();
    u32 lineNumber = 0;
    for (u32 start = Kelb::Convert::ByteOrderMarkLength(data, size); start < size;) {
        u32 end = start;
        while (end < size && data[end] != '\n') {
            ++end;
        }
        ++lineNumber;
        std::string line(data + start, end - start);
        // Steps over the newline; after a last line without one this is size + 1, which ends the
        // loop as well.
        start = end + 1;
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        std::vector<std::string> words;
        for (size_t at = 0; at < line.size();) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) {
                ++at;
            }
            size_t to = at;
            while (to < line.size() && line[to] != ' ' && line[to] != '\t' && line[to] != '\r') {
                ++to;
            }
            if (to > at) {
                words.emplace_back(line, at, to - at);
            }
            at = to;
        }
        if (words.empty()) {
            continue;
        }
        LevelMove move;
        // The count is tested first: words[1] and words[2] exist for certain only when it is
        // three.
        if (words.size() != 3 || !IsLevelName(words[0]) || !ToMove(words[1], move.dx) || !ToMove(words[2], move.dy)) {
            error = StaticPrintf("line %u is no row NAME DX DY (a level's file name and two moves of at most %d pixels)",
                                 lineNumber, kMaxMove);
            return false;
        }
        if (!read.emplace(Kelb::String(words[0].c_str()), move).second) {
            error = StaticPrintf("line %u names the level %s a second time", lineNumber, words[0].c_str());
            return false;
        }
    }
    rows = std::move(read);
    return true;
}

LevelMove LevelMoves::Of(const Kelb::String& level) const
{
    const auto row = rows.find(level);
    return row == rows.end() ? LevelMove() : row->second;
}
