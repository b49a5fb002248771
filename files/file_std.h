// STD I/Q capture files: headerless 6-byte records of 16-bit I and Q, an info byte (squelch
// flag and attenuation) and a sync marker; the sample rate is fixed at 32 kHz.
#pragma once

#include <memory>
#include <string>

#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

#pragma pack(push, 1)
struct TStdSamp {
  si16 real;
  si16 imag;
  ui08 info;
  ui08 sync;
};
#pragma pack(pop)
static_assert(sizeof(TStdSamp) == 6);

using TStdBuff = DynArray<TStdSamp>;

class TStdFile : public TObject {
 public:
  ZY_CLASS(TStdFile)

  // Opens the file and checks its size and the sync markers of its first ten records.
  explicit TStdFile(const std::u16string& Name);
  TStdFile(const TStdFile&) = delete;
  TStdFile& operator=(const TStdFile&) = delete;

  // The next Len records; records past the end of the file read as zeros.
  CSig Load(int Len, RSig& Att, RSig& Sql);

  // Every record, read in place: channel 0 the complex sample, 1 the attenuation, 2 the squelch.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  Real Rate() const { return FRate; }
  int Size() const { return FSize; }
  int Pos() const;
  void SetPos(int v);

 private:
  std::unique_ptr<TFile> FDump;
  std::u16string FName;
  Real FRate = 32000;
  int FSize = 0;
};

}  // namespace zy
