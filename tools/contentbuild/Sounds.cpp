// The sound-effect synthesiser: each text source describes one sound as layers of a simple
// oscillator with an envelope, a pitch sweep and a filter; they are mixed, faded at the ends and
// scaled to a fixed peak, then written as 16-bit mono WAV.
//
// Source format, one setting per line ('#' starts a comment):
//   rate 44100          samples per second of the whole sound (8000..48000)
//   peak 0.8            loudest sample after mixing, as a part of full scale (0.05..0.95)
//   layer               starts a layer; the settings below belong to it
//   wave sine           sine, square, triangle, saw or noise (noise: a new random value at
//                       twice the pitch, so a low pitch rumbles and a high one hisses)
//   pitch 440 220       Hz at the layer's start and end, swept exponentially (one value: steady)
//   start 0.05          seconds from the sound's start to the layer's start
//   envelope A H R      attack, hold and release in seconds; the layer lasts A + H + R
//   curve 2             shape of the release: 1 linear, higher falls faster
//   gain 0.5            the layer's loudness before mixing
//   duty 0.3            the part of a square wave's period that is high
//   vibrato 6 0.02      rate in Hz and depth as a part of the pitch
//   lowpass 3000 500    one-pole low-pass cutoff in Hz at the start and end (one value: steady)
//   highpass 200        one-pole high-pass cutoff in Hz
//   seed 7              the noise generator's start value
#include "tools/contentbuild/Content.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/common/ByteOrderMark.h"

namespace contentbuild {
namespace {

constexpr double kPi = 3.14159265358979323846;

enum class Wave { Sine, Square, Triangle, Saw, Noise };

struct Layer {
    Wave wave = Wave::Sine;
    double pitch0 = 440, pitch1 = 440;
    double start = 0, attack = 0.005, hold = 0.05, release = 0.1, curve = 1;
    double gain = 1, duty = 0.5;
    double vibratoRate = 0, vibratoDepth = 0;
    double lowpass0 = 0, lowpass1 = 0, highpass = 0;
    std::uint32_t seed = 1;
};

struct Recipe {
    int rate = 44100;
    double peak = 0.8;
    std::vector<Layer> layers;
};

bool ToNumber(const std::string& text, double& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end && *end == 0 && std::isfinite(value);
}

bool ParseRecipe(const std::string& path, Recipe& recipe, std::string& error)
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
    while (std::getline(in, line)) {
        ++n;
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        std::vector<double> v;
        std::string word, text;
        while (words >> word) {
            double d = 0;
            if (key == "wave") {
                text = word;
                continue;
            }
            if (!ToNumber(word, d)) return fail("'" + word + "' is no number");
            v.push_back(d);
        }
        auto count = [&](size_t lo, size_t hi) { return v.size() >= lo && v.size() <= hi; };
        auto in_range = [&](double lo, double hi) {
            return std::all_of(v.begin(), v.end(), [&](double d) { return d >= lo && d <= hi; });
        };
        if (key == "layer") {
            if (!v.empty()) return fail("layer takes no values");
            recipe.layers.push_back({});
            recipe.layers.back().seed = static_cast<std::uint32_t>(recipe.layers.size() * 7919);
            continue;
        }
        if (key == "rate") {
            if (!count(1, 1) || !in_range(8000, 48000)) return fail("rate needs one value 8000..48000");
            recipe.rate = static_cast<int>(v[0]);
            continue;
        }
        if (key == "peak") {
            if (!count(1, 1) || !in_range(0.05, 0.95)) return fail("peak needs one value 0.05..0.95");
            recipe.peak = v[0];
            continue;
        }
        if (recipe.layers.empty()) return fail("'" + key + "' before the first layer");
        Layer& l = recipe.layers.back();
        if (key == "wave") {
            static const std::pair<const char*, Wave> names[] = {
                {"sine", Wave::Sine}, {"square", Wave::Square}, {"triangle", Wave::Triangle}, {"saw", Wave::Saw}, {"noise", Wave::Noise}};
            auto it = std::find_if(std::begin(names), std::end(names), [&](const auto& p) { return text == p.first; });
            if (it == std::end(names)) return fail("unknown wave '" + text + "'");
            l.wave = it->second;
        } else if (key == "pitch") {
            if (!count(1, 2) || !in_range(1, 20000)) return fail("pitch needs one or two values 1..20000 Hz");
            l.pitch0 = v[0];
            l.pitch1 = v.back();
        } else if (key == "start") {
            if (!count(1, 1) || !in_range(0, 10)) return fail("start needs one value 0..10 s");
            l.start = v[0];
        } else if (key == "envelope") {
            if (!count(3, 3) || !in_range(0, 10)) return fail("envelope needs attack, hold and release 0..10 s");
            l.attack = v[0];
            l.hold = v[1];
            l.release = v[2];
            if (l.attack + l.hold + l.release <= 0) return fail("envelope of no length");
        } else if (key == "curve") {
            if (!count(1, 1) || !in_range(0.1, 10)) return fail("curve needs one value 0.1..10");
            l.curve = v[0];
        } else if (key == "gain") {
            if (!count(1, 1) || !in_range(0, 4)) return fail("gain needs one value 0..4");
            l.gain = v[0];
        } else if (key == "duty") {
            if (!count(1, 1) || !in_range(0.01, 0.99)) return fail("duty needs one value 0.01..0.99");
            l.duty = v[0];
        } else if (key == "vibrato") {
            if (!count(2, 2) || !in_range(0, 100)) return fail("vibrato needs rate and depth");
            l.vibratoRate = v[0];
            l.vibratoDepth = v[1];
        } else if (key == "lowpass") {
            if (!count(1, 2) || !in_range(10, 20000)) return fail("lowpass needs one or two values 10..20000 Hz");
            l.lowpass0 = v[0];
            l.lowpass1 = v.back();
        } else if (key == "highpass") {
            if (!count(1, 1) || !in_range(1, 20000)) return fail("highpass needs one value 1..20000 Hz");
            l.highpass = v[0];
        } else if (key == "seed") {
            if (!count(1, 1) || !in_range(0, 4294967295.0)) return fail("seed needs one value");
            l.seed = static_cast<std::uint32_t>(v[0]);
        } else {
            return fail("unknown setting '" + key + "'");
        }
    }
    if (recipe.layers.empty()) {
        error = path + ": no layer";
        return false;
    }
    return true;
}

void Render(const Layer& l, int rate, std::vector<float>& mix)
{
    const double length = l.attack + l.hold + l.release;
    const size_t first = static_cast<size_t>(std::lround(l.start * rate));
    const size_t count = static_cast<size_t>(std::lround(length * rate));
    if (mix.size() < first + count) mix.resize(first + count, 0.0f);
    std::uint32_t noise = l.seed ? l.seed : 1;
    double phase = 0, step = 1, held = 0, low = 0, highIn = 0, highOut = 0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double along = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        double pitch = l.pitch0 * std::pow(l.pitch1 / l.pitch0, along);
        if (l.vibratoDepth > 0) pitch *= 1.0 + l.vibratoDepth * std::sin(2 * kPi * l.vibratoRate * t);
        phase += pitch / rate;
        step += 2 * pitch / rate;
        phase -= std::floor(phase);
        double s = 0;
        switch (l.wave) {
        case Wave::Sine: s = std::sin(2 * kPi * phase); break;
        case Wave::Square: s = phase < l.duty ? 1.0 : -1.0; break;
        case Wave::Triangle: s = phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase; break;
        case Wave::Saw: s = 2 * phase - 1; break;
        case Wave::Noise:
            // A new value every half period of the pitch.
            if (step >= 1) {
                step -= std::floor(step);
                noise = noise * 1664525u + 1013904223u;
                held = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
            }
            s = held;
            break;
        }
        if (l.lowpass0 > 0) {
            const double cutoff = l.lowpass0 * std::pow(l.lowpass1 / l.lowpass0, along);
            const double a = 1.0 - std::exp(-2 * kPi * cutoff / rate);
            low += a * (s - low);
            s = low;
        }
        if (l.highpass > 0) {
            const double a = 1.0 / (1.0 + 2 * kPi * l.highpass / rate);
            highOut = a * (highOut + s - highIn);
            highIn = s;
            s = highOut;
        }
        double env;
        if (t < l.attack) env = t / l.attack;
        else if (t < l.attack + l.hold) env = 1;
        else env = l.release > 0 ? std::pow(std::max(0.0, 1.0 - (t - l.attack - l.hold) / l.release), l.curve) : 0.0;
        mix[first + i] += static_cast<float>(s * env * l.gain);
    }
}

} // namespace

bool MakeSound(const std::string& path, SoundEffect& out, std::string& error)
{
    Recipe recipe;
    if (!ParseRecipe(path, recipe, error)) return false;
    std::vector<float> mix;
    for (const Layer& l : recipe.layers) Render(l, recipe.rate, mix);
    // Short fades at both ends keep the start and stop free of clicks.
    const size_t fade = std::min(mix.size() / 2, static_cast<size_t>(recipe.rate / 500));
    for (size_t i = 0; i < fade; ++i) {
        const float f = static_cast<float>(i) / fade;
        mix[i] *= f;
        mix[mix.size() - 1 - i] *= f;
    }
    float peak = 0;
    for (float s : mix) peak = std::max(peak, std::fabs(s));
    if (peak <= 0) {
        error = path + ": the sound is silent";
        return false;
    }
    const double scale = recipe.peak * 32767.0 / peak;
    out.rate = recipe.rate;
    out.samples.resize(mix.size());
    for (size_t i = 0; i < mix.size(); ++i) out.samples[i] = static_cast<std::int16_t>(std::lround(mix[i] * scale));
    return true;
}

bool SaveWav(const SoundEffect& sound, const std::string& path)
{
    auto le = [](std::string& b, std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t data = static_cast<std::uint32_t>(sound.samples.size() * 2);
    std::string b = "RIFF";
    le(b, 36 + data, 4);
    b += "WAVEfmt ";
    le(b, 16, 4);
    le(b, 1, 2); // PCM
    le(b, 1, 2); // mono
    le(b, static_cast<std::uint32_t>(sound.rate), 4);
    le(b, static_cast<std::uint32_t>(sound.rate * 2), 4);
    le(b, 2, 2);
    le(b, 16, 2);
    b += "data";
    le(b, data, 4);
    for (std::int16_t s : sound.samples) le(b, static_cast<std::uint16_t>(s), 2);
    std::ofstream f(path, std::ios::binary);
    f.write(b.data(), static_cast<std::streamsize>(b.size()));
    return static_cast<bool>(f);
}

} // namespace contentbuild
