// Tektronix ".isf" captures: the text preamble of the waveform query (":WFMPRE:BYT_NR 2;BIT_NR
// 16;ENCDG BIN;BN_FMT RI;BYT_OR MSB;..." or its abbreviated ":WFMP:BYT_N 2;..."), then
// ":CURVE #<n><len>" and len bytes of sample codes. Keys are taken in their long form and in their
// short abbreviation, with or without the colon and the header prefix; values are numbers, words
// or quoted strings. A sample is (code − YOFF) · YMULT + YZERO, sample n lies at
// XZERO + XINCR · (n − PT_OFF).
#pragma once

#include <memory>
#include <string>

#include "files/coded_array.h"
#include "files/record_props.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

class TIsfFile : public TObject {
 public:
  ZY_CLASS(TIsfFile)

  // Reads the preamble; raises for a missing key, an unknown encoding, a curve longer than the
  // file, or a zero or non-finite XINCR or YMULT.
  explicit TIsfFile(const std::u16string& Name);
  TIsfFile(const TIsfFile&) = delete;
  TIsfFile& operator=(const TIsfFile&) = delete;

  // The next samples from the position, at most Len, in YUNIT.
  RSig Load(int Len);
  // Every sample, read in place.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  si64 Size() const { return FArray.frames; }
  si64 Pos() const { return FPos; }
  Real Rate() const { return FArray.rate; }
  // The time of the first sample, in XUNIT: XZERO − XINCR · PT_OFF.
  Real Time0() const { return FTime0; }
  const std::string& XUnit() const { return FXUnit; }
  const std::string& YUnit() const { return FYUnit; }
  // The instrument's description of the waveform (WFID).
  const std::string& Wfid() const { return FWfid; }
  // Waveform, encoding, points and scales, for the info page.
  TRecordProps Details() const;

 private:
  struct TPreamble;
  void Parse(const std::string& head, si64 fileSize);
  void SetCode(const TPreamble& p);
  void SetScales(const TPreamble& p);

  std::u16string FName;
  TCodedArray FArray;
  TSourcePtr FSource;
  si64 FPos = 0;
  Real FTime0 = 0;
  Real FXIncr = 1;
  si64 FPoints = -1;  // NR_PT, -1 when the preamble has none
  std::string FXUnit, FYUnit, FWfid, FEncoding;
};

}  // namespace zy
