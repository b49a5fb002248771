#include "files/sample_encode.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace zy {

namespace {

template <class U>
U Swapped(U v) {
  if constexpr (sizeof(U) == 2) return __builtin_bswap16(v);
  else if constexpr (sizeof(U) == 4) return __builtin_bswap32(v);
  else if constexpr (sizeof(U) == 8) return __builtin_bswap64(v);
  else return v;
}

template <class F>
void EncodeFloat(const Real* in, std::size_t n, bool swap, ui08* out) {
  using U = std::conditional_t<sizeof(F) == 4, ui32, ui64>;
  for (std::size_t i = 0; i < n; ++i) {
    U u = std::bit_cast<U>(static_cast<F>(in[i]));
    if (swap) u = Swapped(u);
    std::memcpy(out + i * sizeof(F), &u, sizeof u);
  }
}

// Integers of `bytes` bytes, the low ones first unless swap.
template <int Bytes>
void EncodeInt(const Real* in, std::size_t n, TSampleKind kind, bool swap, ui08* out) {
  for (std::size_t i = 0; i < n; ++i, out += Bytes) {
    const ui64 u = static_cast<ui64>(ScaledInt(in[i], kind, 8 * Bytes));
    for (int b = 0; b < Bytes; ++b) out[swap ? Bytes - 1 - b : b] = static_cast<ui08>(u >> (8 * b));
  }
}

}  // namespace

si64 ScaledInt(Real v, TSampleKind kind, int bits) {
  const Real full = std::ldexp(1.0, bits - 1);
  if (std::isnan(v)) v = 0;
  Real s = std::nearbyint(v * full);
  if (!(s < full)) s = full - 1;
  if (!(s >= -full)) s = -full;
  const si64 i = static_cast<si64>(s);
  return kind == skUnsigned ? i + static_cast<si64>(full) : i;
}

void EncodeSamples(const TSampleType& t, const Real* in, std::size_t n, ui08* out) {
  const bool swap = t.bigEndian;
  if (t.kind == skFloat) {
    if (t.bits == 64) EncodeFloat<double>(in, n, swap, out);
    else EncodeFloat<fl32>(in, n, swap, out);
    return;
  }
  switch (t.bits) {
    case 8: return EncodeInt<1>(in, n, t.kind, swap, out);
    case 16: return EncodeInt<2>(in, n, t.kind, swap, out);
    case 24: return EncodeInt<3>(in, n, t.kind, swap, out);
    default: return EncodeInt<4>(in, n, t.kind, swap, out);
  }
}

void Interleave(const std::vector<const Real*>& cols, const std::vector<int>& values, si64 frames, Real* out) {
  if (cols.size() == 1) {
    std::memcpy(out, cols[0], std::size_t(frames * values[0]) * sizeof(Real));
    return;
  }
  int step = 0;
  for (int v : values) step += v;
  for (std::size_t c = 0, at = 0; c < cols.size(); at += values[c], ++c) {
    const Real* p = cols[c];
    Real* q = out + at;
    if (values[c] == 1)
      for (si64 i = 0; i < frames; ++i) q[i * step] = p[i];
    else
      for (si64 i = 0; i < frames; ++i) {
        q[i * step] = p[2 * i];
        q[i * step + 1] = p[2 * i + 1];
      }
  }
}

TSampleType KeptSigmfType(const TSampleCoding& coding, bool complex) {
  const bool named = coding.known && (coding.kind == skFloat ? coding.bits == 32 || coding.bits == 64
                                                             : coding.bits == 8 || coding.bits == 16 || coding.bits == 32);
  if (!named) return TSampleType{complex, skFloat, 32, false};
  return TSampleType{complex, coding.kind, coding.bits, coding.bits > 8 && coding.bigEndian};
}

}  // namespace zy
