// Tektronix ".isf" captures: the text preamble of the waveform query (":WFMPRE:BYT_NR 2;BIT_NR
// 16;ENCDG BIN;BN_FMT RI;BYT_OR MSB;..." or its abbreviated ":WFMP:BYT_N 2;..."), then
// ":CURVE #<n><len>" and len bytes of sample codes. Keys are taken in their long form and in their
// short abbreviation, with or without the colon and the header prefix; values are numbers, words
// or quoted strings. A sample is (code − YOFF) · YMULT + YZERO, sample n lies at
// XZERO + XINCR · (n − PT_OFF).
#pragma once

#include <string>

#include "files/scope_trace.h"

namespace zy {

// Its time unit is XUNIT, its value unit YUNIT.
class TIsfFile : public TScopeTrace {
 public:
  ZY_CLASS(TIsfFile)

  // Reads the preamble; raises for a missing key, an unknown encoding, a curve longer than the
  // file, or a zero or non-finite XINCR or YMULT. The first sample lies at XZERO − XINCR · PT_OFF.
  explicit TIsfFile(const std::u16string& Name);

  // The instrument's description of the waveform (WFID).
  const std::string& Wfid() const { return FWfid; }

 private:
  struct TPreamble;
  void Parse(const std::string& head, si64 fileSize);
  // The sample coding; its text for the details.
  std::string SetCode(const TPreamble& p);
  void SetScales(const TPreamble& p);
  void SetDetails(const TPreamble& p, const std::string& coding);

  std::string FWfid;
};

}  // namespace zy
