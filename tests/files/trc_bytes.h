// Byte writers of LeCroy TRC captures for the fixtures of the reader's and the registration's tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "files/file_trc.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

// A capture as the scopes save it: the descriptor, a user text, a trigger time array and the
// codes, with every field in the byte order that COMM_ORDER names.
struct Trc {
  bool big = false;
  bool prefix = false;
  std::string desc = std::string(346, '\0');
  std::string userText, trigTimes, data;

  explicit Trc(bool bigEndian = false, bool words = true) : big(bigEndian) {
    Text(0, "WAVEDESC").Text(16, "LECROY_2_3");
    Set<si16>(32, words).Set<si16>(34, big ? 0 : 1).Set<si32>(36, 346);
    Text(76, "LECROYWR104XI").Set<si32>(92, 5678).Text(96, "Ch1 trace").Set<si32>(144, 1).Set<si16>(172, 8);
    Set<fl32>(156, 0.25f).Set<fl32>(160, 1.5f).Set<fl32>(176, 1e-6f).Set<double>(180, -2.5e-4);
    Text(196, "V").Text(244, "S").Set<si16>(316, 0).Set<si16>(326, 2).Set<fl32>(328, 10).Set<si16>(344, 1);
    Set<double>(296, 12.5).Set<ui08>(304, 7).Set<ui08>(305, 13).Set<ui08>(306, 4).Set<ui08>(307, 1).Set<si16>(308, 2027);
  }
  Trc& Text(int off, const char* s) {
    std::memcpy(&desc[off], s, std::strlen(s));
    return *this;
  }
  template <class T>
  Trc& Set(int off, T v) {
    test::PutAt(desc, std::size_t(off), v, big);
    return *this;
  }
  // The codes, in the descriptor's order and width.
  Trc& Codes(std::initializer_list<int> codes) {
    const bool words = desc[big ? 33 : 32] != 0;
    for (int c : codes) {
      if (!words) {
        data += char(c);
        continue;
      }
      const char lo = char(c & 0xFF), hi = char((c >> 8) & 0xFF);
      data += big ? std::string{hi, lo} : std::string{lo, hi};
    }
    return *this;
  }
  // The bytes, with the array lengths as they are unless set already.
  std::string Bytes(bool keepLengths = false) {
    if (!keepLengths) {
      const si32 width = desc[big ? 33 : 32] ? 2 : 1;
      Set<si32>(40, si32(userText.size())).Set<si32>(48, si32(trigTimes.size())).Set<si32>(60, si32(data.size()));
      Set<si32>(116, si32(data.size()) / width);
    }
    const std::string body = desc + userText + trigTimes + data;
    const std::string len = std::to_string(body.size());
    return (prefix ? "#9" + std::string(9 - len.size(), '0') + len : "") + body;
  }
};

}  // namespace zy::test
