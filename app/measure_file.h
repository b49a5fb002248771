// The figures of a file's channels over a stretch of it, for the command line: the file is opened
// as the viewer's session opens it in the whole-file mode (the same types, channels, names and
// units), its samples read from it as the passes need them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dsp/zy_tone.h"

namespace zy {

struct TMeasureRequest {
  Real from = 0;          // seconds from the file's start
  std::optional<Real> to;  // the end of the stretch (excluded); none: the end of the signal
  // Every sample of the file instead of the first LoadLimit per channel, as the viewer's --whole.
  bool whole = false;
  Real rawRate = 0;  // samples per second of raw I/Q files when positive
  std::optional<TWnd> wnd;
};

struct TChannelFigures {
  std::u16string name, unit;
  TTimeFigures time;
  TToneFigures tone;
};

struct TFileFigures {
  Real rate = 0;
  Real from = 0, to = 0;  // seconds of the first frame and past the last one measured
  si64 frames = 0;
  std::vector<TChannelFigures> chans;
};

// Raises with the message the viewer shows when the file cannot be shown.
TFileFigures MeasureFile(const std::u16string& path, const TMeasureRequest& req);

}  // namespace zy
