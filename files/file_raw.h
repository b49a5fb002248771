// Headerless sample streams: interleaved samples of one type, as SDR tools write raw I/Q
// (.cf32, .cfile, .cs16, .cs8, .cu8) and as SigMF keeps its data files. Integers read as
// fractions of full scale (unsigned ones as offset binary), floats as they are.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

struct TSampleType {
  bool complex = true;
  TSampleKind kind = skFloat;
  int bits = 32;
  bool bigEndian = false;

  // Bytes of one sample of one channel (both parts of a complex one).
  int Bytes() const { return bits / 8 * (complex ? 2 : 1); }
  // The SigMF name, such as "cf32_le" or "cu8".
  std::string Name() const;
};

// Reads a SigMF datatype ("cf32_le", "ri16_be", "cu8", ...); false for any other text.
bool ParseSampleType(std::string_view text, TSampleType& type);
// The sample type that a raw I/Q extension (with its dot, any case) names; false for others.
bool RawTypeOfExt(std::string_view ext, TSampleType& type);

class TRawFile : public TObject {
 public:
  ZY_CLASS(TRawFile)

  // Raises when the file is not a whole number of frames (chans samples each).
  TRawFile(const std::u16string& Name, const TSampleType& type, Real rate, int chans = 1);
  TRawFile(const TRawFile&) = delete;
  TRawFile& operator=(const TRawFile&) = delete;

  // The next frames, at most Len: channel 0 of a complex type, and every channel of a real one;
  // read through the source, as whole-file mode reads them.
  CSig LoadCplx(int Len);
  RSet LoadReal(int Len);

  // Every frame, read in place: one complex channel, or Chan() real ones.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  const TSampleType& Type() const { return FType; }
  Real Rate() const { return FRate; }
  int Chan() const { return FChan; }
  // Frames in the file.
  si64 Size() const { return FSize; }
  si64 Pos() const { return FPos; }

 private:
  int Remaining(int Len) const;

  std::u16string FName;
  // Open from the start: the sources read this file, whatever the path names later.
  std::unique_ptr<TFile> FDump;
  TSampleType FType;
  Real FRate = 1;
  int FChan = 1;
  si64 FSize = 0;
  si64 FPos = 0;
};

}  // namespace zy
