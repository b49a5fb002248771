// Writes the viewer's sample signal: two seconds of stereo at 48 kHz as 32-bit float WAV, each
// channel two tones: a strong one (1 kHz left, 3 kHz right, at half scale) and a weak 7.5 kHz at
// -40 dB, so that the window's dynamic range shows on the spectrum page.
#include <cmath>
#include <cstdio>
#include <numbers>

#include "files/file_wav.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zy_make_sample OUT.wav\n");
    return 2;
  }
  using namespace zy;
  constexpr int Rate = 48000;
  constexpr int Frames = 2 * Rate;
  const auto tone = [](Real hz, Real amp, int i) { return amp * std::sin(2 * std::numbers::pi * hz * i / Rate); };
  try {
    RSet s(2);
    s[0] = RSig(Frames);
    s[1] = RSig(Frames);
    for (int i = 0; i < Frames; ++i) {
      s[0][i] = tone(1000, 0.5, i) + tone(7500, 0.01, i);
      s[1][i] = tone(3000, 0.5, i) + tone(7500, 0.01, i);
    }
    TWavFile f(AnsiToWide(argv[1]), fmSave);
    f.SetChan(2);
    f.SetRate(Rate);
    f.Save(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zy_make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
