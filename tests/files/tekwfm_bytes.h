// Byte writers of Tektronix WFM waveforms for the fixtures of the reader's and the registration's tests.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>

#include "files/file_tekwfm.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// A single-waveform file as the scopes save it: the header in the order that its first field
// names, then the curve buffer of `pre` precharge codes, the record and `post` postcharge codes.
struct Tek {
  bool big;
  int format, bytes;
  std::string head = std::string(838, '\0');
  std::string curve;
  int pre = 2, post = 3;

  Tek(bool bigEndian, int fmt, int size) : big(bigEndian), format(fmt), bytes(size) {
    // The marker's bytes are what tell the order: 0F 0F little-endian, F0 F0 big-endian.
    head[0] = head[1] = char(big ? 0xF0 : 0x0F);
    std::memcpy(&head[2], ":WFM#003", 8);
    Set<ui08>(15, ui08(size)).Set<si32>(16, 838);
    std::memcpy(&head[40], "Ch1 probe", 9);
    Set<ui16>(76, 760).Set<si32>(122, 2).Set<ui64>(86, 42);
    Set<double>(168, 0.5).Set<double>(176, -1.0).Set<si32>(240, fmt).Set<si32>(244, 0);
    std::memcpy(&head[188], "V", 1);
    Set<double>(488, 2e-9).Set<double>(496, -1e-7);
    std::memcpy(&head[508], "s", 1);
    Set<double>(796, 0.25).Set<si32>(804, 1798989232);
  }
  template <class T>
  Tek& Set(int off, T v) {
    test::PutAt(head, std::size_t(off), v, big);
    return *this;
  }
  // The record's codes in the header's format; charge codes around them.
  Tek& Codes(std::initializer_list<double> codes) {
    const auto put = [&](double c) {
      char b[8];
      switch (format) {
        case 0: { si16 v = si16(c); std::memcpy(b, &v, 2); break; }
        case 1: { si32 v = si32(c); std::memcpy(b, &v, 4); break; }
        case 4: { fl32 v = fl32(c); std::memcpy(b, &v, 4); break; }
        case 5: std::memcpy(b, &c, 8); break;
        case 6: b[0] = char(ui08(c)); break;
        default: b[0] = char(std::int8_t(c)); break;
      }
      if (big) std::reverse(b, b + bytes);
      curve.append(b, std::size_t(bytes));
    };
    for (int i = 0; i < pre; ++i) put(99);
    for (double c : codes) put(c);
    for (int i = 0; i < post; ++i) put(99);
    const ui32 data = ui32(pre * bytes), postStart = ui32(curve.size() - post * bytes);
    Set<ui32>(818, 0).Set<ui32>(822, data).Set<ui32>(826, postStart).Set<ui32>(830, ui32(curve.size()));
    return Set<ui32>(834, ui32(curve.size()));
  }
  std::string Bytes() const { return head + curve; }
};

}  // namespace zy::test
