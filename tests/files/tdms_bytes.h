// Byte writers of TDMS files for the fixtures of the reader's and the registration's tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>

#include "lib/zy_str.h"

#include "files/file_tdms.h"
#include "tests/files/files_fixture.h"

namespace zy::test {

enum : ui32 { kMeta = 1 << 1, kNewList = 1 << 2, kRaw = 1 << 3, kInterleaved = 1 << 5, kBig = 1 << 6 };
enum : ui32 { tI8 = 1, tI16, tI32, tI64, tU8, tU16, tU32, tU64, tF32, tF64, tString = 0x20, tBool = 0x21, tTime = 0x44 };

// Bytes in a segment's byte order.
struct TdmsBytes {
  explicit TdmsBytes(bool bigEndian = false) : big(bigEndian) {}
  bool big;
  std::string s;
  template <class T>
  TdmsBytes& Put(T v) {
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    if (big) std::reverse(b, b + sizeof(T));
    s.append(b, sizeof(T));
    return *this;
  }
  TdmsBytes& Str(const std::string& t) {
    Put<ui32>(ui32(t.size()));
    s += t;
    return *this;
  }
};

using Prop = std::function<void(TdmsBytes&)>;
inline Prop Text(const std::string& name, const std::string& v) {
  return [=](TdmsBytes& b) { b.Str(name).Put<ui32>(tString).Str(v); };
}
inline Prop Double(const std::string& name, double v) {
  return [=](TdmsBytes& b) { b.Str(name).Put<ui32>(tF64).Put(v); };
}

enum Index { kNone, kSame, kNew };
struct Obj {
  Obj(std::string p, Index i = kNone, ui32 t = tI16, ui64 n = 0, std::vector<Prop> ps = {})
      : path(std::move(p)), index(i), type(t), count(n), props(std::move(ps)) {}
  std::string path;
  Index index;
  ui32 type;
  ui64 count;
  std::vector<Prop> props;
};

// One segment: the lead-in, the metadata of objs (when kMeta) and the raw data; next < 0 gives
// the true next segment offset.
inline std::string Segment(ui32 toc, const std::vector<Obj>& objs, const TdmsBytes& raw, si64 next = -1, ui32 version = 4713) {
  TdmsBytes meta(toc & kBig);
  if (toc & kMeta) {
    meta.Put<ui32>(ui32(objs.size()));
    for (const Obj& o : objs) {
      meta.Str(o.path);
      if (o.index == kNone) meta.Put<ui32>(0xFFFFFFFF);
      else if (o.index == kSame) meta.Put<ui32>(0);
      else meta.Put<ui32>(o.type == tString ? 28 : 20).Put<ui32>(o.type).Put<ui32>(1).Put<ui64>(o.count);
      if (o.index == kNew && o.type == tString) meta.Put<ui64>(o.count * 2);
      meta.Put<ui32>(ui32(o.props.size()));
      for (const Prop& p : o.props) p(meta);
    }
  }
  TdmsBytes lead;
  lead.s = "TDSm";
  lead.Put<ui32>(toc).Put<ui32>(version);
  lead.Put<ui64>(next < 0 ? meta.s.size() + raw.s.size() : ui64(next)).Put<ui64>(meta.s.size());
  return lead.s + meta.s + raw.s;
}

inline const std::vector<Obj> kHead = {{"/"}, {"/'Bench'", kNone, 0, 0, {Text("description", "two probes")}}};

inline std::vector<Obj> With(std::vector<Obj> more) {
  std::vector<Obj> v = kHead;
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

// Every numeric type in both byte orders: the values as they are.

}  // namespace zy::test
