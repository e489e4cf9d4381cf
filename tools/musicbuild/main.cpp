// musicbuild: plays a score through the software synthesiser with a General MIDI sound font
// and writes it as an Ogg Vorbis file that loops without a seam.
//
//   musicbuild --score FILE.txt --soundfont FILE.sf2 --out DIR
//
// The loop is rendered with a tail past its end; the tail is mixed into the loop's head, so
// what rings over the loop point continues when playback jumps back. The result is scaled to a
// fixed peak below full scale.
#include "tools/musicbuild/Score.h"

#include <fluidsynth.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace musicbuild;

namespace {

constexpr int kRate = 44100;
constexpr float kPeak = 0.85f;

// Each note of the score becomes two events, one to start it and one to stop it. The order field
// also says which kind it is: 1 starts the note, 0 stops it.
struct Event {
    long long sample;
    int order; // note-offs before note-ons at the same sample
    int channel, key, velocity;
};

// FluidSynth numbers its levels from the gravest upwards, so this test lets panics and errors
// through and drops warnings, information and debug text.
void QuietLog(int level, const char* message, void*)
{
    if (level <= FLUID_ERR) std::fprintf(stderr, "musicbuild: synthesiser: %s\n", message);
}

// Renders the score as interleaved stereo samples, tail folded into the head.
bool Render(const Score& score, const std::string& soundfont, std::vector<float>& out, std::string& error)
{
    // Set for all five levels, and before the settings are made, so that nothing falls back to the
    // library's own logger.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) fluid_set_log_function(level, QuietLog, nullptr);
    std::unique_ptr<fluid_settings_t, void (*)(fluid_settings_t*)> settings(new_fluid_settings(), delete_fluid_settings);
    if (!settings) {
        error = "cannot make synthesiser settings";
        return false;
    }
    fluid_settings_setnum(settings.get(), "synth.sample-rate", kRate);
    fluid_settings_setint(settings.get(), "synth.reverb.active", 1);
    fluid_settings_setint(settings.get(), "synth.chorus.active", 1);
    fluid_settings_setint(settings.get(), "synth.polyphony", 256);
    fluid_settings_setint(settings.get(), "synth.cpu-cores", 1);
    fluid_settings_setnum(settings.get(), "synth.gain", 0.4);
    // Declared after the settings and therefore destroyed before them: the synthesiser goes on
    // using the settings object for as long as it lives.
    std::unique_ptr<fluid_synth_t, void (*)(fluid_synth_t*)> synth(new_fluid_synth(settings.get()), delete_fluid_synth);
    if (!synth) {
        error = "cannot start the synthesiser";
        return false;
    }
    // The font has to be loaded before the voices below choose their programs, since a program
    // change looks up a preset in the fonts already loaded.
    if (fluid_synth_sfload(synth.get(), soundfont.c_str(), 1) == FLUID_FAILED) {
        error = "cannot load the sound font " + soundfont;
        return false;
    }

    // At tempo 120 a beat is 44100 * 60 / 120 = 22050 samples, so 16 bars of 4 beats make a loop
    // of 1411200 samples, or 32 seconds.
    const double samplesPerBeat = kRate * 60.0 / score.tempo;
    const long long loop = std::llround(score.LoopBeats() * samplesPerBeat);
    const long long tail = std::llround(score.tail * kRate);
    std::vector<Event> events;
    int nextChannel = 0;
    for (const Voice& v : score.voices) {
        int channel = 9;
        // Melodic voices take channels 0, 1, 2 and so on, stepping over 9, the percussion channel
        // of General MIDI: the tenth melodic voice gets channel 10. All drum voices share channel
        // 9, so the controls of the last one in the score hold for every drum note.
        if (!v.drums) {
            if (nextChannel == 9) ++nextChannel;
            channel = nextChannel++;
            fluid_synth_program_change(synth.get(), channel, v.program);
        }
        // Volume, pan, reverb and chorus are set here once, before any sound is rendered; they are
        // not timed events and stay as they are for the whole piece.
        fluid_synth_cc(synth.get(), channel, 7, v.volume);
        fluid_synth_cc(synth.get(), channel, 10, v.pan);
        fluid_synth_cc(synth.get(), channel, 91, v.reverb);
        fluid_synth_cc(synth.get(), channel, 93, v.chorus);
        for (const Note& n : v.notes) {
            const long long on = std::llround(n.beat * samplesPerBeat);
            // A note sounds for at least one sample, so that its stop never falls on or before its
            // start. At tempo 120 a note on beat 2 with length 1 and gate 0.9 starts at sample
            // 44100 and stops at 2.9 * 22050 = 63945.
            const long long off = std::max(on + 1, std::llround((n.beat + n.length * v.gate) * samplesPerBeat));
            events.push_back({on, 1, channel, n.key, n.velocity});
            events.push_back({off, 0, channel, n.key, 0});
        }
    }
    // When a key is struck again at the very sample where its previous note ends, the stop must
    // come first, or it would silence the new note. Equal events keep the order of the score,
    // which makes the result repeatable.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.sample != b.sample ? a.sample < b.sample : a.order < b.order;
    });

    const long long total = loop + tail;
    std::vector<float> left(static_cast<size_t>(total)), right(static_cast<size_t>(total));
    long long at = 0;
    // Renders from where the last call stopped up to the given sample, in blocks of at most 4096.
    // A target already reached renders nothing, so events on the same sample are handed over
    // together with no sound between them.
    auto renderTo = [&](long long until) {
        while (at < until) {
            const int n = static_cast<int>(std::min<long long>(until - at, 4096));
            fluid_synth_write_float(synth.get(), n, left.data() + at, 0, 1, right.data() + at, 0, 1);
            at += n;
        }
    };
    for (const Event& e : events) {
        // An event beyond the end of the buffers is held to their end: it still reaches the
        // synthesiser, but nothing is rendered after it.
        renderTo(std::min(e.sample, total));
        if (e.order) fluid_synth_noteon(synth.get(), e.channel, e.key, e.velocity);
        else fluid_synth_noteoff(synth.get(), e.channel, e.key);
    }
    // Renders what rings on after the last event, up to the end of the tail.
    renderTo(total);

    out.assign(static_cast<size_t>(loop) * 2, 0.0f);
    for (long long i = 0; i < loop; ++i) {
        out[2 * i] = left[i];
        out[2 * i + 1] = right[i];
    }
    // The remainder lets a tail longer than the loop wrap round several times: with a loop of 1000
    // frames, tail frame 2100 is added to frame 100. The loop must be at least one frame long for
    // this.
    for (long long i = 0; i < tail; ++i) {
        out[2 * (i % loop)] += left[loop + i];
        out[2 * (i % loop) + 1] += right[loop + i];
    }
    // The peak is taken after the tail is mixed in, because the sum may be louder than either
    // part. One factor serves both channels, which keeps their balance: a peak of 0.5 gives 0.85 /
    // 0.5 = 1.7.
    float peak = 0;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (peak <= 1e-4f) {
        error = "the music is silent";
        return false;
    }
    for (float& s : out) s *= kPeak / peak;
    return true;
}

// Moves finished Ogg pages from the stream to the file. Without flush, a page comes out once
// enough packets have gathered; with flush, the packets still waiting are forced out as a short
// page. The result is the state of the file, so an earlier failed write shows up too.
bool WritePages(std::ofstream& file, ogg_stream_state& stream, bool flush)
{
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
        file.write(reinterpret_cast<const char*>(page.header), page.header_len);
        file.write(reinterpret_cast<const char*>(page.body), page.body_len);
    }
    return static_cast<bool>(file);
}

bool Encode(const std::vector<float>& samples, const std::string& title, const fs::path& path, std::string& error)
{
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, kRate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        error = "the encoder refuses its settings";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", title.c_str());
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // A fixed stream number keeps the file the same from build to build.
    std::uint32_t serial = 2166136261u;
    // The FNV-1a hash of the title: the same title gives the same number, and the mask below keeps
    // it non-negative as an int.
    for (unsigned char c : title) serial = (serial ^ c) * 16777619u;
    ogg_stream_init(&stream, static_cast<int>(serial & 0x7FFFFFFF));

    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    bool ok = static_cast<bool>(file);
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    // The three header packets are flushed so that the first audio packet begins a page of its
    // own, as Vorbis in Ogg demands.
    ok = ok && WritePages(file, stream, true);

    const size_t frames = samples.size() / 2;
    size_t done = 0;
    bool eos = false;
    while (ok && !eos) {
        // At the end of the samples n is 0, and writing 0 frames tells the encoder that the stream
        // ends; it then gives out its remaining blocks, the last packet marked as the end.
        const size_t n = std::min<size_t>(frames - done, 4096);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (size_t i = 0; i < n; ++i) {
                buffer[0][i] = samples[2 * (done + i)];
                buffer[1][i] = samples[2 * (done + i) + 1];
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                ok = ok && WritePages(file, stream, false);
                if (packet.e_o_s) eos = true;
            }
        }
        // Ends the loop after the closing round even if no packet carried the end mark, so the end
        // is announced once.
        if (n == 0) eos = true;
    }
    ok = ok && WritePages(file, stream, true);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (!ok) error = "cannot write " + path.string();
    return ok;
}

int Usage()
{
    std::fprintf(stderr, "usage: musicbuild --score FILE.txt --soundfont FILE.sf2 --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path scorePath, soundfont, out;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Every option takes a value, so a last argument standing alone is refused whatever it
        // says.
        if (i + 1 >= argc) return Usage();
        if (a == "--score") scorePath = argv[++i];
        else if (a == "--soundfont") soundfont = argv[++i];
        else if (a == "--out") out = argv[++i];
        else return Usage();
    }
    if (scorePath.empty() || soundfont.empty() || out.empty()) return Usage();
    Score score;
    std::string error;
    if (!ReadScore(scorePath.string(), score, error)) {
        std::fprintf(stderr, "musicbuild: %s\n", error.c_str());
        return 1;
    }
    std::vector<float> samples;
    if (!Render(score, soundfont.string(), samples, error)) {
        std::fprintf(stderr, "musicbuild: %s: %s\n", scorePath.string().c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    // A failure here is not reported at this point; it surfaces when Encode cannot open its file
    // in the folder.
    fs::create_directories(out, ec);
    const fs::path target = out / score.name;
    const fs::path partial = out / (score.name + ".part");
    // The title is the file name without its last four characters: Title - Track.ogg gives Title -
    // Track. The music goes to a .part file that takes the final name once it is complete, so a
    // failed run leaves an earlier result untouched.
    if (!Encode(samples, score.name.substr(0, score.name.size() - 4), partial, error)) {
        fs::remove(partial, ec);
        std::fprintf(stderr, "musicbuild: %s\n", error.c_str());
        return 1;
    }
    fs::rename(partial, target, ec);
    if (ec) {
        std::fprintf(stderr, "musicbuild: cannot write %s\n", target.string().c_str());
        return 1;
    }
    return 0;
}
