// Byte writers of Keysight and Rigol BIN captures for the fixtures of the reader's and the registration's tests.
#pragma once

#include <cmath>
#include <limits>

#include "files/file_scopebin.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

struct Buffer {
  int type = 1;
  int bpp = 4;
  std::string bytes;
};

struct Wave {
  ui32 type = 1;
  std::string label = "1";
  double increment = 1e-6, origin = -1e-3, timeTag = 0;
  ui32 xUnits = 2, yUnits = 1, segment = 0;
  ui32 headerSize = 140;
  std::vector<Buffer> buffers;
};

inline Buffer Floats(std::initializer_list<fl32> v, int type = 1) {
  ByteBuf b;
  for (fl32 x : v) b.F32(x);
  return {type, 4, b.str()};
}

// A capture as the scopes write it; wide: the 8-byte sizes of the DHO series. sizeField < 0
// writes the true file size.
inline std::string Bin(const std::string& cookie, bool wide, const std::vector<Wave>& waves, si64 sizeField = -1) {
  ByteBuf body;
  for (const Wave& w : waves) {
    ByteBuf h;
    h.U32(w.headerSize).U32(w.type).U32(ui32(w.buffers.size())).U32(0).U32(1).F32(1e-3f).F64(-5e-4);
    h.F64(w.increment).F64(w.origin).U32(w.xUnits).U32(w.yUnits);
    const auto text = [&](const std::string& s, std::size_t n) { h.Str(s.substr(0, n)).Zeros(n - Min(n, s.size())); };
    text("4 JAN 2027", 16);
    text("13:07:12", 16);
    text("DSOX3024A:MY1234", 24);
    text(w.label, 16);
    h.F64(w.timeTag).U32(w.segment);
    body.Str(h.str().substr(0, Min<std::size_t>(w.headerSize, h.size()))).Zeros(w.headerSize > h.size() ? w.headerSize - h.size() : 0);
    for (const Buffer& b : w.buffers) {
      body.U32(wide ? 16 : 12).U16(b.type).U16(b.bpp);
      if (wide) body.S64(si64(b.bytes.size()));
      else body.U32(ui32(b.bytes.size()));
      body.Str(b.bytes);
    }
  }
  ByteBuf f;
  f.Str(cookie).Str(wide ? "02" : "10");
  const si64 size = si64(body.size()) + (wide ? 16 : 12);
  if (wide) f.S64(sizeField < 0 ? size : sizeField);
  else f.U32(ui32(sizeField < 0 ? size : sizeField));
  return f.U32(ui32(waves.size())).Bytes(body).str();
}

}  // namespace zy::test
