// The alarm sounds of the event actions: "Resource/Wave/Warring1.wav" to
// "Warring5.wav", each a short two-note call of its own pitch, shorter than
// the 1.5 s repeat so that no sound cuts the one before. 8,000 Hz mono
// 16-bit, the mixer's own format, in whole 5 ms steps.
#include "tools/artgen/art.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kRate = 8000;

void put16(QByteArray& b, std::uint16_t v) {
    b.append(char(v & 0xFF));
    b.append(char(v >> 8));
}
void put32(QByteArray& b, std::uint32_t v) {
    put16(b, std::uint16_t(v & 0xFFFF));
    put16(b, std::uint16_t(v >> 16));
}

void writeWav(const QString& path, const std::vector<std::int16_t>& s) {
    QByteArray b;
    const std::uint32_t data = std::uint32_t(s.size() * 2);
    b.append("RIFF");
    put32(b, 36 + data);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, kRate);
    put32(b, kRate * 2);
    put16(b, 2);
    put16(b, 16);
    b.append("data");
    put32(b, data);
    for (std::int16_t v : s)
        put16(b, std::uint16_t(v));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(b) != b.size()) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Two notes (pitch, then a fourth below) with a short gap; soft edges.
std::vector<std::int16_t> call(double pitch, int noteMs) {
    const int note = kRate * noteMs / 1000, gap = kRate * 60 / 1000, edge = kRate * 8 / 1000;
    std::vector<std::int16_t> out;
    for (double f : {pitch, pitch * 3.0 / 4.0}) {
        for (int i = 0; i < note; ++i) {
            const double ramp = std::min({1.0, double(i) / edge, double(note - 1 - i) / edge});
            out.push_back(std::int16_t(std::lround(12000.0 * ramp * std::sin(2.0 * M_PI * f * i / kRate))));
        }
        out.insert(out.end(), std::size_t(gap), 0);
    }
    return out;
}

artgen::Register sounds("sounds", [](const QString& programDir) {
    const double pitches[5] = {1200, 1000, 880, 740, 620};
    const int notes[5] = {420, 440, 460, 480, 500};   // ms: 0.96 s to 1.12 s in all
    for (int n = 0; n < 5; ++n)
        writeWav(programDir + "/Resource/Wave/Warring" + QString::number(n + 1) + ".wav", call(pitches[n], notes[n]));
});

} // namespace
