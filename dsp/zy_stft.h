// Short-time Fourier transform of one channel in the background: levels in dB of full scale, kept
// in tiles of transforms so that a view is served from memory and a colour change recomputes
// nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dsp/zy_fft.h"
#include "lib/zy_lib.h"
#include "lib/zy_source.h"

namespace zy {

constexpr int StftMinFFT = 64;
constexpr int StftMaxFFT = 65536;

// FFT length (any length in StftMinFFT … StftMaxFFT), hop between transforms in samples (1 … fft),
// window type and parameter. Out-of-range values are clamped.
struct TStftSet {
  int fft = 1024;
  int hop = 512;
  TWnd wnd = wHann;
  Real par = 0;
  bool operator==(const TStftSet&) const = default;
};

// One channel as the transforms read it: channel chan of src, real (im = 0) or complex I/Q
// samples at rate per second, complex ones centred on centre Hz. The source is read from worker
// threads at once, never after SetInput or the destructor has returned. A read that raises leaves
// its tile blank (NaN) rather than asked for again, and its message is kept for Error. count and
// complex are the source's, filled in by SetInput.
struct TStftInput {
  TSourceRef src = nullptr;
  int chan = 0;
  Real rate = 1;
  Real centre = 0;
  si64 count = 0;
  bool complex = false;
};

// Levels: a sinusoid of peak amplitude A (real input) or a complex tone of magnitude A reads
// 20·log10(A) dB at its bin, so a full-scale tone reads 0 dB (less the window's scalloping
// between bins); the floor is −200 dB. Transform k is centred on sample k·hop (time k·hop / rate),
// with zeros beyond the signal. Non-finite samples count as 0.
class TStftEngine {
 public:
  // The tiles are made on the shared pool's threads. tileReady runs on one of them whenever a
  // tile completes; it must not block on the thread that calls the engine (post an event instead).
  explicit TStftEngine(std::function<void()> tileReady);
  ~TStftEngine();  // abandons the work and waits for the tiles under way

  TStftEngine(const TStftEngine&) = delete;
  TStftEngine& operator=(const TStftEngine&) = delete;

  // Both abandon all tiles at once; SetInput returns once no worker reads the old input.
  void SetInput(TStftInput in);
  void SetSettings(const TStftSet& s);
  TStftSet Settings() const;

  // Levels of a view: times t0 … t1 s, frequencies f0 … f1 Hz, into cols × rows cells, row-major
  // with row 0 at f1 (top). A cell is NaN while its tile is missing and outside the signal's
  // times or frequencies. Schedules the missing tiles (the view's, then its neighbours') at the
  // resolution the cells need: about one transform per column when the view holds more
  // transforms than columns. Answers whether every cell inside the signal has its level.
  bool View(Real t0, Real t1, Real f0, Real f1, int cols, int rows, std::vector<fl32>& levels);
  // Whether tiles are queued or under way: the page shows its busy symbol meanwhile.
  bool Busy() const;
  // The message of the first read that raised since SetInput, empty when none did.
  std::u16string Error() const;
  // Level of the transform and bin nearest to (t, f), when it has been computed.
  bool LevelAt(Real t, Real f, fl32& db) const;
  // Frequency span of the spectrum: 0 … rate/2 for real input, centre ± rate/2 for complex.
  Span Freqs() const;
  // Time span of the transforms' centres: 0 … (count − 1) / rate.
  Span Times() const;

  // Bytes of levels kept; past the cap the tiles unused for longest go first.
  void SetMemoryCap(std::size_t bytes);
  std::size_t MemoryUsed() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

}  // namespace zy
