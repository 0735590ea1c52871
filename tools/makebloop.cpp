// Writes a cue sound: a short sine tone with soft edges, then silence, as 16-bit mono PCM WAV.
//   makebloop <output.wav> <frequencyHz> <toneMs> <silenceMs>
// The trailing silence matters: some sound back ends cut the last 100 ms or so of a clip.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

void put16(std::ofstream &out, uint16_t v)
{
    const char b[2] = {char(v & 0xff), char(v >> 8)};
    out.write(b, 2);
}

void put32(std::ofstream &out, uint32_t v)
{
    const char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.write(b, 4);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s output.wav frequencyHz toneMs silenceMs\n", argv[0]);
        return 2;
    }
    const double frequency = std::atof(argv[2]);
    const int toneMs = std::atoi(argv[3]);
    const int silenceMs = std::atoi(argv[4]);
    constexpr int sampleRate = 48000;
    constexpr double amplitude = 0.5;
    constexpr int fadeFrames = sampleRate * 5 / 1000;

    const int toneFrames = sampleRate * toneMs / 1000;
    const int totalFrames = toneFrames + sampleRate * silenceMs / 1000;
    std::vector<int16_t> samples(static_cast<size_t>(totalFrames), 0);
    for (int i = 0; i < toneFrames; ++i) {
        double gain = 1.0;
        if (i < fadeFrames)
            gain = double(i) / fadeFrames;
        else if (i > toneFrames - fadeFrames)
            gain = double(toneFrames - i) / fadeFrames;
        const double value = amplitude * gain * std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate);
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(value * 32767.0));
    }

    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    out.write("RIFF", 4);
    put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);              // PCM
    put16(out, 1);              // mono
    put32(out, sampleRate);
    put32(out, sampleRate * 2); // bytes per second
    put16(out, 2);              // block align
    put16(out, 16);             // bits per sample
    out.write("data", 4);
    put32(out, dataBytes);
    for (int16_t s : samples)
        put16(out, static_cast<uint16_t>(s));
    return out ? 0 : 1;
}
