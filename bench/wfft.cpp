// One full spectrum-worker run for a 1,048,576-sample window on a stereo real input: both channel
// spectra and the window's own spectrum (FFT length 2^21), from SetWnd to the delivered result;
// beside its floor, the three transforms of that length done by FFTW (FFTW_MEASURE plan).
#include "dsp/wfft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <random>

namespace {

using namespace zy;

RSig Channel(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, 0.01);
  RSig r = RSig::Uninit(n);
  for (int i = 0; i < n; ++i) r[i] = 0.5 * std::sin(0.01 * i * (seed + 1)) + noise(rng);
  return r;
}

void BM_WFFT(benchmark::State& state) {
  const int len = 1 << 20;
  bool done = false;
  TWFFT w(
      nullptr, [&](RSet, SSig) { done = true; }, tpNormal);
  XSet in(2);
  in[0] = XRec{InMemory(Channel(len + 1000, 0)), 0};
  in[1] = XRec{InMemory(Channel(len + 1000, 1)), 0};
  w.SetInp(in);
  // The first run also builds the FFT instance, which later runs keep.
  w.SetWnd(wHann, 0, len, 0);
  w.Wait4();
  int typ = 0;
  for (auto _ : state) {
    // A new window type each time, so that the window spectrum is computed as well.
    done = false;
    w.SetWnd(typ++ % 2 ? wHann : wKais, 3, len, 0);
    w.Wait4();
    if (!done) state.SkipWithError("no result");
  }
}

void BM_WFFT_FloorFFTW(benchmark::State& state) {
  const int n = 1 << 21;
  auto* in = fftw_alloc_complex(n);
  auto* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  const RSig r = Channel(n, 0);
  for (int i = 0; i < n; ++i) {
    in[i][0] = r[i];
    in[i][1] = 0;
  }
  for (auto _ : state)
    for (int t = 0; t < 3; ++t) {
      fftw_execute(plan);
      benchmark::DoNotOptimize(out);
    }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

BENCHMARK(BM_WFFT)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(8);
BENCHMARK(BM_WFFT_FloorFFTW)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(8);

}  // namespace

BENCHMARK_MAIN();
