// Forward complex transforms, single thread: TFFT beside FFTW (double, FFTW_MEASURE plan) and
// KissFFT (float), powers of two from 2^10 to 2^21 and lengths with factors 3 and 5; then
// transforms of real input, TRealFFT beside FFTW's r2c, at the same lengths. Every row of ours is
// labelled with the vector variant it ran, which ZY_FFT_ISA=avx2 or ZY_FFT_ISA=baseline holds
// down.
#include "dsp/zy_fft.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>

#include <random>
#include <vector>

namespace {

using zy::Cplx;

std::vector<Cplx> Noise(int n) {
  std::mt19937_64 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<Cplx> x(n);
  for (auto& z : x) z = {u(rng), u(rng)};
  return x;
}

// Times fft from src to dst; the row is labelled with the vector variant.
template <class F, class S, class D>
void TimeOurs(benchmark::State& state, const F& fft, const S* src, D* dst) {
  for (auto _ : state) {
    fft.exec(src, dst);
    benchmark::DoNotOptimize(dst);
  }
  state.SetLabel(zy::FFTIsaName());
}

// Times plan, then lets it and its buffers go.
void TimeFftw(benchmark::State& state, fftw_plan plan, void* in, void* out) {
  for (auto _ : state) {
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}

void BM_TFFT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  zy::TFFT fft(n, false);
  // The viewer's own arrays, on a cache line as FFTW's are.
  const auto noise = Noise(n);
  zy::CSig src = zy::CSig::Uninit(n), dst = zy::CSig::Uninit(n);
  std::copy(noise.begin(), noise.end(), src.data());
  TimeOurs(state, fft, src.data(), dst.data());
}

void BM_FFTW(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto* in = fftw_alloc_complex(n);
  auto* out = fftw_alloc_complex(n);
  fftw_plan plan = fftw_plan_dft_1d(n, in, out, FFTW_FORWARD, FFTW_MEASURE);
  auto src = Noise(n);
  for (int i = 0; i < n; ++i) {
    in[i][0] = src[i].re;
    in[i][1] = src[i].im;
  }
  TimeFftw(state, plan, in, out);
}

std::vector<double> RealNoise(int n) {
  std::mt19937_64 rng(n);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> x(n);
  for (double& v : x) v = u(rng);
  return x;
}

void BM_TFFT_R2C(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  zy::TRealFFT fft(n);
  const auto noise = RealNoise(n);
  zy::LineVector<double> src(noise.begin(), noise.end());
  zy::CSig dst = zy::CSig::Uninit(fft.bins());
  TimeOurs(state, fft, src.data(), dst.data());
}

void BM_FFTW_R2C(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  auto* in = fftw_alloc_real(n);
  auto* out = fftw_alloc_complex(n / 2 + 1);
  fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_MEASURE);
  const auto src = RealNoise(n);
  std::copy(src.begin(), src.end(), in);
  TimeFftw(state, plan, in, out);
}

void BM_KissFFT(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kiss_fft_cfg cfg = kiss_fft_alloc(n, 0, nullptr, nullptr);
  auto src = Noise(n);
  std::vector<kiss_fft_cpx> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = {static_cast<float>(src[i].re), static_cast<float>(src[i].im)};
  for (auto _ : state) {
    kiss_fft(cfg, in.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  kiss_fft_free(cfg);
}

// Powers of two, then 3 x 2^14, 5^7 and 48,000.
#define ZY_SIZES                                                                                 \
  ->Arg(1 << 10)->Arg(1 << 11)->Arg(1 << 12)->Arg(1 << 16)->Arg(1 << 21)->Arg(3 << 14)->Arg(78125) \
      ->Arg(48000)                                                                               \
      ->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_TFFT) ZY_SIZES;
BENCHMARK(BM_FFTW) ZY_SIZES;
BENCHMARK(BM_KissFFT) ZY_SIZES;
BENCHMARK(BM_TFFT_R2C) ZY_SIZES;
BENCHMARK(BM_FFTW_R2C) ZY_SIZES;

}  // namespace

BENCHMARK_MAIN();
