/*
 * Synthesizes short sound effects and packs them as WAV data. Each recognised kind fills a buffer
 * of doubles from formulas over time in seconds, and one shared final step turns that buffer into
 * unsigned bytes. Randomness comes only from the seed, so equal arguments repeat the same sound.
 * The packing step takes those bytes with a rate, which must be the one used for synthesis or
 * pitch and length shift.
 */
#include "Sound.h"

#include <algorithm>
#include <cmath>

namespace resgen {

namespace {
constexpr double kTau = 6.283185307179586;

struct Noise {
    uint32_t s;
    // The state must not be zero, because xorshift would then stay at zero forever.
    double next() {  // xorshift32 in [-1, 1)
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return double(s) / 2147483648.0 - 1.0;
    }
};

// The decay runs from t = 0, not from the end of the attack, so the peak stays a little under 1.
double env(double t, double attack, double decay) { return std::min(1.0, t / attack) * std::exp(-t / decay); }
double note(int semitones, double base = 261.63) { return base * std::pow(2.0, semitones / 12.0); }
}  // namespace

std::vector<uint8_t> synthesize(const std::string& kind, double seconds, double hz, uint32_t seed, int rate) {
    // The 0.01 s floor means t can run past `seconds` when a shorter sound is asked for.
    const size_t n = size_t(std::max(0.01, seconds) * rate);
    std::vector<double> out(n, 0.0);
    // Setting the low bit rules out a zero state; it also makes seeds 2 and 3 sound identical.
    Noise noise{seed | 1u};
    // Calls f once per sample in rising time order, which the kinds that carry phase, filter or
    // noise state rely on.
    auto each = [&](auto&& f) {
        for (size_t i = 0; i < n; ++i) out[i] = f(double(i) / rate);
    };
    if (kind == "click") {
        each([&](double t) { return 0.8 * env(t, 0.001, 0.012) * (0.6 * noise.next() + 0.4 * std::sin(kTau * (hz ? hz : 2200) * t)); });
    } else if (kind == "blip") {
        double f = hz ? hz : 880;
        each([&](double t) { return 0.7 * env(t, 0.003, seconds / 4) * std::sin(kTau * f * t); });
    } else if (kind == "chime") {
        double f = hz ? hz : 660;
        each([&](double t) {
            return 0.5 * env(t, 0.002, seconds / 3) *
                   (std::sin(kTau * f * t) + 0.5 * std::sin(kTau * f * 2.01 * t) + 0.25 * std::sin(kTau * f * 3.99 * t));
        });
    } else if (kind == "coins") {
        // A handful of bright blips at seeded times and pitches.
        for (int k = 0; k < 7; ++k) {
            double start = (noise.next() * 0.5 + 0.5) * seconds * 0.8, f = 1800 + 900 * (noise.next() * 0.5 + 0.5);
            for (size_t i = size_t(start * rate); i < n; ++i) {
                double t = double(i) / rate - start;
                // Added, not assigned, since blips overlap.
                out[i] += 0.35 * env(t, 0.001, 0.04) * std::sin(kTau * f * t);
            }
        }
    } else if (kind == "rise" || kind == "fall") {
        double f0 = hz ? hz : 300, f1 = f0 * (kind == "rise" ? 3 : 1.0 / 3), phase = 0;
        each([&](double t) {
            double f = f0 + (f1 - f0) * t / seconds;
            // Summing the phase keeps the sweep true: sin(kTau * f * t) from 300 to 900 Hz would
            // really end near 1500.
            phase += kTau * f / rate;
            return 0.6 * std::min(1.0, t / 0.01) * std::min(1.0, (seconds - t) / 0.05) * std::sin(phase);
        });
    } else if (kind == "whoosh") {
        double lp = 0;
        each([&](double t) {
            double k = 0.02 + 0.3 * std::sin(3.14159265 * t / seconds);
            // One-pole low-pass: k climbs from 0.02 to 0.32 mid-sound and back, so the noise
            // brightens and then dulls.
            lp += k * (noise.next() - lp);
            return 1.6 * lp * std::sin(3.14159265 * t / seconds);
        });
    } else if (kind == "roar") {
        double lp = 0;
        each([&](double t) {
            lp += 0.08 * (noise.next() - lp);
            double saw = std::fmod(t * (hz ? hz : 70) * (1 + 0.1 * std::sin(kTau * 5 * t)), 1.0) * 2 - 1;
            return env(t, 0.08, seconds / 2) * (0.5 * saw + 1.2 * lp);
        });
    } else if (kind == "fanfare") {
        const int steps[] = {0, 4, 7, 12};
        double part = seconds / 4;
        each([&](double t) {
            // The clamp keeps the index on the last note if t reaches `seconds`.
            int k = std::min(3, int(t / part));
            double lt = t - k * part, f = note(steps[k], hz ? hz : 392);
            return 0.45 * env(lt, 0.005, k == 3 ? part * 1.5 : part / 2) * (std::sin(kTau * f * t) + 0.3 * std::sin(kTau * f * 2 * t));
        });
    } else if (kind == "thud") {
        double phase = 0;
        each([&](double t) {
            phase += kTau * ((hz ? hz : 110) * (1 - 0.5 * t / seconds)) / rate;
            return 0.9 * env(t, 0.002, seconds / 4) * std::sin(phase) + 0.15 * env(t, 0.001, 0.01) * noise.next();
        });
    } else if (kind == "loop") {
        // Background music: a four-chord arpeggio with a bass, whole bars so that it loops cleanly.
        const int chords[4][3] = {{0, 4, 7}, {-3, 0, 4}, {-7, -3, 0}, {-5, -1, 2}};
        const double beat = 0.125, bar = seconds / 4;
        const double base = hz ? hz : 261.63;
        each([&](double t) {
            int c = std::min(3, int(t / bar));
            double bt = std::fmod(t, beat);
            // Counted from the start of the loop, so a chord change does not restart the
            // three-note pattern.
            int step = int(t / beat) % 3;
            double f = note(chords[c][step] + 12, base), b = note(chords[c][0] - 12, base);
            double lead = env(bt, 0.004, 0.06) * std::sin(kTau * f * t);
            double bass = 0.6 * std::sin(kTau * b * t) * (0.6 + 0.4 * std::cos(kTau * t / bar));
            return 0.28 * (lead + bass);
        });
    } else {
        return {};
    }
    std::vector<uint8_t> pcm(n);
    // Silence is 128 and full scale is 1 to 255; clamping first stops loud sums wrapping round.
    for (size_t i = 0; i < n; ++i) pcm[i] = uint8_t(std::lround(128 + 127 * std::clamp(out[i], -1.0, 1.0)));
    return pcm;
}

std::string wavFile(const std::vector<uint8_t>& samples, int rate) {
    std::string w;
    // Low byte first, as WAV requires, whatever the host's byte order.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) w += char((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](uint16_t v) {
        w += char(v & 0xff);
        w += char(v >> 8);
    };
    w += "RIFF";
    // Counts everything after this field: 4 for WAVE, 24 for the format chunk and 8 for the data
    // header, so 1000 samples give 1036.
    u32(uint32_t(36 + samples.size()));
    w += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(uint32_t(rate));
    u32(uint32_t(rate));  // bytes per second
    u16(1);               // block align
    u16(8);               // bits
    w += "data";
    u32(uint32_t(samples.size()));
    w.append(reinterpret_cast<const char*>(samples.data()), samples.size());
    return w;
}

}  // namespace resgen
