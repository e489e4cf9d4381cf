/*
 * Reads a score text into tempo, bars and voices, each voice with a list of timed notes. Settings
 * are handled line by line, while "notes" lines go word by word to the parser of the latest voice.
 * The voice's length doubles as the write position: a note starts there and then moves it on, and
 * it may not pass the loop's end. For that reason "bars" has to come before the first notes.
 * Parsers hold references into the score and are built anew whenever a voice is added.
 */
#include "tools/musicbuild/Score.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/common/ByteOrderMark.h"

namespace musicbuild {
namespace {

// The whole text must be a number; infinity, NaN and values too large for a double are refused.
// value may be overwritten even when the result is false.
bool ToNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(value);
}

// A length in beats: a number or a fraction a/b.
bool ToLength(const std::string& text, double& value)
{
    // "3/2" gives 1.5 beats. A second slash ends up in the divisor text and is refused there, and
    // a divisor of 0 never reaches the division. Both forms must lie above 0 and at most 64.
    auto slash = text.find('/');
    if (slash == std::string::npos) return ToNumber(text, value) && value > 0 && value <= 64;
    double a = 0, b = 0;
    if (!ToNumber(text.substr(0, slash), a) || !ToNumber(text.substr(slash + 1), b) || b <= 0) return false;
    value = a / b;
    return value > 0 && value <= 64;
}

int DrumKey(const std::string& name)
{
    static const std::map<std::string, int> keys = {
        {"kick2", 35}, {"kick", 36}, {"stick", 37}, {"snare", 38}, {"clap", 39}, {"snare2", 40}, {"tom1", 41},
        {"hat", 42}, {"tom2", 43}, {"pedal", 44}, {"tom3", 45}, {"open", 46}, {"tom4", 47}, {"tom5", 48},
        {"crash", 49}, {"tom6", 50}, {"ride", 51}, {"bell", 53}, {"tamb", 54}, {"cowbell", 56}, {"shaker", 70}};
    auto it = keys.find(name);
    if (it != keys.end()) return it->second;
    // Any key can also be given by number: "n42" is the same as "hat". The number must be whole
    // and within 0..127.
    if (name.size() > 1 && name[0] == 'n') {
        double v = 0;
        if (ToNumber(name.substr(1), v) && v == std::floor(v) && v >= 0 && v <= 127) return static_cast<int>(v);
    }
    return -1;
}

// c4 = 60; -1 when the text is no note name.
int NoteKey(const std::string& name)
{
    // Semitones above c, indexed from a, so a is 9 and c is 0.
    static const int steps[] = {9, 11, 0, 2, 4, 5, 7}; // a..g
    if (name.empty()) return -1;
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    if (letter < 'a' || letter > 'g') return -1;
    int key = steps[letter - 'a'];
    size_t i = 1;
    // Only the second character can be a sign, so "bb3" is b flat: 11 - 1 + 12 * 4 = 58.
    if (i < name.size() && (name[i] == '#' || name[i] == 'b')) key += name[i++] == '#' ? 1 : -1;
    double octave = 0;
    // The octave is required, since an empty rest is no number.
    if (!ToNumber(name.substr(i), octave) || octave != std::floor(octave) || octave < -1 || octave > 9) return -1;
    key += 12 * (static_cast<int>(octave) + 1);
    // The edge octaves can still leave the range: "g9" is 127, but "g#9" would be 128 and is
    // refused.
    return key >= 0 && key <= 127 ? key : -1;
}

// Writes the notes of one voice. Open groups are kept between calls, so a group may run over
// several "notes" lines.
class Parser {
public:
    Parser(Score& score, Voice& voice, std::string& error) : score(score), voice(voice), error(error) {}

    bool Tokens(const std::vector<std::string>& tokens)
    {
        for (const std::string& t : tokens) {
            if (!Token(t)) return false;
        }
        return true;
    }

    // Called when the voice ends: every group closed.
    bool Finish()
    {
        if (!groups.empty()) return Fail("a '[' group is not closed");
        return true;
    }

private:
    bool Fail(const std::string& what)
    {
        error = what;
        return false;
    }

    bool Token(const std::string& t)
    {
        if (t == "[") {
            // Remembers where the group begins, both in the note list and in beats.
            groups.push_back(voice.notes.size());
            groupStarts.push_back(voice.length);
            return true;
        }
        if (t[0] == ']') {
            if (groups.empty()) return Fail("']' without '['");
            double times = 0;
            // A bare "]" fails here too, as the count is then empty.
            if (!ToNumber(t.substr(1), times) || times != std::floor(times) || times < 1 || times > 256)
                return Fail("'" + t + "' needs a repeat count 1..256");
            const size_t first = groups.back();
            // Fixed before copying, because the list grows inside the loop.
            const size_t last = voice.notes.size();
            const double span = voice.length - groupStarts.back();
            groups.pop_back();
            groupStarts.pop_back();
            // The first pass is already in the list, so copying starts at 1. A group from beat 4
            // to 6 closed by "]3" puts its first note at 6 and 8 as well, and the length becomes
            // 10. Inner groups are already written out when the outer one closes. Copies keep the
            // velocity of their originals.
            for (int n = 1; n < static_cast<int>(times); ++n) {
                for (size_t i = first; i < last; ++i) {
                    Note copy = voice.notes[i];
                    copy.beat += span * n;
                    voice.notes.push_back(copy);
                }
            }
            voice.length += span * (times - 1);
            return Check();
        }
        if (t == "|") {
            // Lengths such as 1/3 do not add up exactly, hence the small tolerance. Inside a group
            // the bar line is tested for the first pass only.
            const double bar = voice.length / score.meter;
            if (std::fabs(bar - std::round(bar)) > 1e-6) return Fail("bar line inside a bar (beat " + Beat() + ")");
            return true;
        }
        if (t[0] == 'v' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
            double v = 0;
            if (!ToNumber(t.substr(1), v) || v < 1 || v > 127) return Fail("'" + t + "': velocity 1..127");
            // Stays in force for the following notes, also past the end of a group.
            voice.velocity = static_cast<int>(v);
            return true;
        }
        const auto colon = t.find(':');
        if (colon == std::string::npos) return Fail("'" + t + "' has no ':length'");
        double length = 0;
        if (!ToLength(t.substr(colon + 1), length)) return Fail("'" + t + "': bad length");
        const std::string pitches = t.substr(0, colon);
        if (pitches != "r") {
            size_t from = 0;
            // The <= lets a trailing '+' yield an empty last name, which is then refused; with <
            // "c4+:1" would pass as a single note.
            while (from <= pitches.size()) {
                size_t plus = pitches.find('+', from);
                if (plus == std::string::npos) plus = pitches.size();
                const std::string one = pitches.substr(from, plus - from);
                // The kind of voice is looked up note by note, so "drums" has to stand before the
                // notes it should affect.
                const int key = voice.drums ? DrumKey(one) : NoteKey(one);
                if (key < 0) return Fail("'" + one + "' is no " + (voice.drums ? "drum" : "note"));
                voice.notes.push_back({voice.length, length, key, voice.velocity});
                from = plus + 1;
            }
        }
        // Moves on once for the whole chord, whose notes share one start; a rest does only this.
        voice.length += length;
        return Check();
    }

    // Called after each advance, so the error names the line that went too far. A voice that ends
    // early is accepted.
    bool Check()
    {
        if (voice.length > score.LoopBeats() + 1e-6)
            return Fail("voice " + voice.name + " runs past the loop's end (beat " + Beat() + " of " + std::to_string(static_cast<int>(score.LoopBeats())) + ")");
        return true;
    }

    // A stream prints 1.5 where std::to_string would give 1.500000.
    std::string Beat() const
    {
        std::ostringstream s;
        s << voice.length;
        return s.str();
    }

    Score& score;
    Voice& voice;
    std::string& error;
    // Two stacks that are pushed and popped together; the innermost open group is at the back.
    std::vector<size_t> groups;
    std::vector<double> groupStarts;
};

} // namespace

// Adds voices to the score it is given, without clearing it first.
bool ReadScore(const std::string& path, Score& score, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    SkipByteOrderMark(in);
    std::string line;
    int n = 0;
    auto fail = [&](const std::string& what) {
        error = path + ":" + std::to_string(n) + ": " + what;
        return false;
    };
    std::vector<Parser> parsers;
    // Shared by the parsers; fail puts path and line number in front of it.
    std::string lastError;
    while (std::getline(in, line)) {
        ++n;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A comment starts with a '#' at the start of a word; inside a note it is a sharp.
        for (size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1])))) {
                line.erase(i);
                break;
            }
        }
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "name") {
            // "name" alone leaves the name empty, which the check below refuses.
            const size_t at = line.find("name") + 5;
            score.name = at < line.size() ? line.substr(at) : std::string();
            while (!score.name.empty() && score.name.back() == ' ') score.name.pop_back();
            // A bare ".ogg" is refused, as something must stand before the ending.
            bool plain = score.name.size() > 4 && score.name.compare(score.name.size() - 4, 4, ".ogg") == 0 &&
                         score.name.find("..") == std::string::npos;
            for (unsigned char c : score.name) plain = plain && c >= 0x20 && c < 0x7F && c != '/' && c != '\\' && c != ':';
            if (!plain) return fail("the name must be a plain .ogg file name");
            continue;
        }
        std::vector<std::string> rest;
        for (std::string w; words >> w;) rest.push_back(w);
        if (key == "notes") {
            if (score.voices.empty()) return fail("notes before the first voice");
            if (score.bars <= 0) return fail("notes before 'bars'");
            if (!parsers.back().Tokens(rest)) return fail(lastError);
            continue;
        }
        double v = 0;
        // With a missing, extra or unreadable value one is false, so each number() test fails and
        // the user sees the allowed range.
        const bool one = rest.size() == 1 && ToNumber(rest[0], v);
        auto number = [&](double lo, double hi) { return one && v >= lo && v <= hi; };
        if (key == "voice") {
            if (rest.size() != 1) return fail("voice needs a name");
            // Has to run before the parsers are dropped, because open groups are known only to
            // them. Once it passes, nothing is lost by the rebuild: length and velocity live in
            // the voice.
            if (!parsers.empty() && !parsers.back().Finish()) return fail(lastError);
            score.voices.push_back({});
            score.voices.back().name = rest[0];
            if (score.voices.size() > 15) return fail("more than 15 voices");
            // The parsers refer to their voices: keep both lists stable.
            parsers.clear();
            for (auto& voice : score.voices) parsers.emplace_back(score, voice, lastError);
            continue;
        }
        if (key == "tempo") {
            if (!number(20, 300)) return fail("tempo 20..300");
            score.tempo = v;
        } else if (key == "meter") {
            if (!number(1, 16) || v != std::floor(v)) return fail("meter 1..16");
            score.meter = static_cast<int>(v);
        } else if (key == "bars") {
            if (!number(1, 512) || v != std::floor(v)) return fail("bars 1..512");
            score.bars = static_cast<int>(v);
        } else if (key == "tail") {
            if (!number(0, 10)) return fail("tail 0..10 s");
            score.tail = v;
        } else if (score.voices.empty()) {
            return fail("'" + key + "' before the first voice");
        } else {
            // Voice settings apply to the latest voice.
            Voice& voice = score.voices.back();
            auto control = [&](int& field) {
                if (!number(0, 127) || v != std::floor(v)) return fail(key + " 0..127");
                field = static_cast<int>(v);
                return true;
            };
            if (key == "program") {
                if (!control(voice.program)) return false;
            } else if (key == "volume") {
                if (!control(voice.volume)) return false;
            } else if (key == "pan") {
                if (!control(voice.pan)) return false;
            } else if (key == "reverb") {
                if (!control(voice.reverb)) return false;
            } else if (key == "chorus") {
                if (!control(voice.chorus)) return false;
            } else if (key == "drums") {
                if (!rest.empty()) return fail("drums takes no value");
                voice.drums = true;
            } else if (key == "gate") {
                if (!number(0.05, 1)) return fail("gate 0.05..1");
                voice.gate = v;
            } else {
                return fail("unknown setting '" + key + "'");
            }
        }
    }
    // The last voice has no following "voice" line to check its groups, so it is done here.
    if (!parsers.empty() && !parsers.back().Finish()) return fail(lastError);
    if (score.name.empty()) return fail("no name");
    // Catches a score without "bars" that has no notes either; with notes it fails earlier.
    if (score.bars <= 0) return fail("no bars");
    if (score.voices.empty()) return fail("no voice");
    return true;
}

} // namespace musicbuild
