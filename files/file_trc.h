// LeCroy ".trc" captures: the WAVEDESC block of template LECROY_2_3 (with or without the
// "#9<nine digits>" block length before it), then the user text, the trigger and RIS time
// arrays and the first data array of 8-bit (COMM_TYPE 0) or 16-bit (1) codes, big-endian
// (COMM_ORDER 0) or little-endian (1) as every field of the block. A sample is
// code · VERTICAL_GAIN − VERTICAL_OFFSET, sample n lies at HORIZ_OFFSET + n · HORIZ_INTERVAL.
//
// The block's fields that the reader uses, by their offset from "WAVEDESC":
//     0 DESCRIPTOR_NAME  string[16]     124 FIRST_VALID_PNT  long     196 VERTUNIT      string[48]
//    16 TEMPLATE_NAME    string[16]     128 LAST_VALID_PNT   long     244 HORUNIT       string[48]
//    32 COMM_TYPE        word           144 SUBARRAY_COUNT   long     296 TRIGGER_TIME  double s,
//    34 COMM_ORDER       word           156 VERTICAL_GAIN    float        byte min, hour, day, month,
//    36 WAVE_DESCRIPTOR  long           160 VERTICAL_OFFSET  float        word year
//    40 USER_TEXT        long           172 NOMINAL_BITS     word     316 RECORD_TYPE   word
//    44 RES_DESC1        long           176 HORIZ_INTERVAL   float
//    48 TRIGTIME_ARRAY   long           180 HORIZ_OFFSET     double   326 VERT_COUPLING word
//    52 RIS_TIME_ARRAY   long                                         328 PROBE_ATT     float
//    56 RES_ARRAY1       long                                         344 WAVE_SOURCE   word
//    60 WAVE_ARRAY_1     long (bytes)
//    76 INSTRUMENT_NAME  string[16]
//    92 INSTRUMENT_NUMBER long
//    96 TRACE_LABEL      string[16]
//   116 WAVE_ARRAY_COUNT long
// The block is 346 bytes long.
#pragma once

#include <string>

#include "files/scope_trace.h"

namespace zy {

// Its time unit is HORUNIT, its value unit VERTUNIT.
class TTrcFile : public TScopeTrace {
 public:
  ZY_CLASS(TTrcFile)

  // Reads the descriptor; raises when it is missing or of another template, for unknown codings,
  // arrays longer than the file, or a zero or non-finite HORIZ_INTERVAL or VERTICAL_GAIN. The
  // first sample lies at HORIZ_OFFSET.
  explicit TTrcFile(const std::u16string& Name);

  const std::string& Instrument() const { return FInstrument; }

 private:
  class TDesc;
  // The offset of "WAVEDESC": 0, or past a "#<n><digits>" block length.
  si64 DescOffset(const std::string& head) const;
  void SetCode(const TDesc& d);
  void SetScales(const TDesc& d);
  void SetLayout(const TDesc& d, si64 desc, si64 fileSize);
  void SetDetails(const TDesc& d);

  std::string FInstrument;
};

}  // namespace zy
