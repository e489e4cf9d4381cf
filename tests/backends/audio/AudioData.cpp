/*
 * Synthesizes short sine-tone sound files as byte vectors and puts them on disk for tests. Both
 * builders take their samples from the same tone function, so a WAV and an Ogg of equal rate and
 * length carry the same signal. A caller builds the bytes, asks for a fresh path and writes them
 * there. A static initializer also sets SDL's driver variables.
 */
#include "AudioData.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#if ZIZ_HAVE_VORBISENC
#include <vorbis/vorbisenc.h>
#endif

namespace {

// Lowest byte first whatever the host's byte order, as RIFF wants: 44100 (0xAC44) becomes 44 AC 00
// 00.
void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void Put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

// The peak of 0.3 keeps the 16-bit conversion in range, at about 9830 of 32767.
float Tone(int frame, int rate)
{
    return 0.3f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(frame) / static_cast<float>(rate));
}

} // namespace

// The sizes are computed up front, so nothing is patched later: 100 stereo frames give 400 data
// bytes, a RIFF size of 436 and 444 bytes in all.
std::vector<unsigned char> MakeWav(int rate, int channels, int frames)
{
    std::uint32_t dataSize = static_cast<std::uint32_t>(frames * channels * 2);
    std::vector<unsigned char> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The 36 counts the header bytes after this field: 4 for WAVE, 24 for the fmt chunk, 8 for the
    // data chunk's head.
    Put32(out, 36 + dataSize);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(channels));
    Put32(out, static_cast<std::uint32_t>(rate));
    Put32(out, static_cast<std::uint32_t>(rate * channels * 2));
    Put16(out, static_cast<std::uint16_t>(channels * 2));
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataSize);
    for (int f = 0; f < frames; ++f) {
        auto sample = static_cast<std::int16_t>(Tone(f, rate) * 32767.0f);
        for (int c = 0; c < channels; ++c) {
            Put16(out, static_cast<std::uint16_t>(sample));
        }
    }
    return out;
}

#if ZIZ_HAVE_VORBISENC
std::vector<unsigned char> MakeOgg(int rate, int frames)
{
    std::vector<unsigned char> out;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.1f) != 0) {
        vorbis_info_clear(&info);
        return out;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);

    ogg_page page;
    // The page points into memory the stream owns, so its bytes must be copied before the next
    // call on the stream.
    auto writePage = [&out, &page] {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing, unlike pageout, ends a page even when it is not full; Vorbis audio must start on a
    // fresh page after the headers.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }

    // Encodes each block that is ready; packets that do not yet fill a page stay in the stream.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                }
            }
        }
    };
    constexpr int kChunk = 1024;
    for (int done = 0; done < frames;) {
        int n = std::min(kChunk, frames - done);
        float** buffer = vorbis_analysis_buffer(&dsp, n);
        for (int i = 0; i < n; ++i) {
            buffer[0][i] = Tone(done + i, rate);
        }
        vorbis_analysis_wrote(&dsp, n);
        done += n;
        drain();
    }
    // Zero samples mark the end of input, which lets the second drain get the last blocks out.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }

    // The encoder state refers to the info, so the info is cleared last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return out;
}
#else
std::vector<unsigned char> MakeOgg(int, int)
{
    return {};
}
#endif

bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing comes first in the condition so that it happens even after a short write; buffered
    // bytes may also fail only here.
    return std::fclose(file) == 0 && ok;
}

std::string TempPath(const char* name)
{
    // The process id separates test programs running side by side, the counter separates calls
    // within one.
    static int counter = 0;
    return (std::filesystem::temp_directory_path() /
            ("ziz_audio_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + "_" + name))
        .string();
}

namespace {
// SDL's drivers for a machine without sound card or display, also when the test runner
// does not name them; a driver named outside is kept.
const bool kDummyDrivers = [] {
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    return true;
}();
} // namespace
