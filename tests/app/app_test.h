// Helpers of the viewer tests: the Qt application on the offscreen platform with its settings in a
// private folder, and small signal files built from bytes in a private folder.
#pragma once

#include <QApplication>
#include <QTemporaryDir>
#include <fstream>
#include <functional>

#include "app/zy_app.h"
#include "files/file_smu.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// The one application object of the test program, made on first use and kept to the end.
inline void NeedApp() {
  if (qApp) return;
  // Settings go to a private folder, never to the user's own.
  static QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  static int argc = 1;
  static char name[] = "test_app";
  static char* argv[] = {name, nullptr};
  new TZyApplication(argc, argv);
}

// A base that fixtures with widget members name first, so that the application exists before them.
struct WithApp {
  WithApp() { NeedApp(); }
};

// A PCM WAV of `frames` frames; sample(i, c) gives the raw value of frame i, channel c.
inline ByteBuf WavBytes(unsigned chans, unsigned bits, ui32 rate, ui32 frames,
                        const std::function<int(ui32, unsigned)>& sample = nullptr) {
  const ui32 dataLen = frames * chans * bits / 8;
  ByteBuf b;
  b.Str("RIFF").U32(36 + dataLen).Str("WAVE");
  b.Str("fmt ").U32(16).U16(1).U16(chans).U32(rate).U32(rate * chans * bits / 8);
  b.U16(chans * bits / 8).U16(bits).Str("data").U32(dataLen);
  for (ui32 i = 0; i < frames; ++i)
    for (unsigned c = 0; c < chans; ++c) {
      const int v = sample ? sample(i, c) : 0;
      if (bits == 8) b.U8(static_cast<unsigned>(v + 128));
      else b.S16(v);
    }
  return b;
}

// A Rigol header with both channels enabled, 4 samples each at 1 MHz.
inline ByteBuf WfmHeader(bool ch1, bool ch2) {
  ByteBuf b;
  b.Zeros(276).Set<ui16>(0, 0xA5A5).Set<si32>(28, 4).Set<ui08>(32, 1);
  for (int off : {36, 60}) {
    b.Set<si32>(off, 500000).Set<fl32>(off + 8, 10).Set<si32>(off + 16, 500000);
    b.Set<ui08>(off + 13, off == 36 ? ch1 : ch2);
  }
  b.Set<fl32>(100, 1e6f).Set<si64>(104, 100000000).Set<si64>(84, 100000000);
  for (unsigned v : {125, 0, 255, 100, 125, 150, 0, 0}) b.U8(v);
  return b;
}

// Small files of the instrument types in folder (ending in "/"): s.wv (three I/Q samples, one
// clipped), c.std (16 records), both.wfm and ch2.wfm (both channels, the second only).
inline void WriteInstrumentFiles(const std::string& folder) {
  TSmuFile smu(AnsiToWide(folder + "s.wv"), fmSave);
  smu.SetRate(1e6);
  smu.Save(CSig{CplxOf(0.5, 0), CplxOf(0, -0.25), CplxOf(1, 1)});
  smu.Close();
  ByteBuf std;
  for (int i = 0; i < 16; ++i) std.S16(i * 100).S16(-i).U8(i).U8(0xAA);
  std::ofstream(folder + "c.std", std::ios::binary) << std.str();
  std::ofstream(folder + "both.wfm", std::ios::binary) << WfmHeader(true, true).str();
  std::ofstream(folder + "ch2.wfm", std::ios::binary) << WfmHeader(false, true).str();
}

}  // namespace zy::test
