// Tektronix ".wfm" waveforms of file format revision #003. Every number is in the byte order
// that the first field names (0x0F0F little-endian, 0xF0F0 big-endian). The fields the reader
// uses, by their offset from the start of the file:
//
//   static file information               waveform header
//      0 byte order        u16               78 set type        int (0 single, 1 FastFrame)
//      2 version           char[8] ":WFM#003" 82 waveform count u32
//     10 byte count digits char              86 acquisition counter u64
//     11 bytes to the end  s32              122 data type       int (2 vector)
//     15 bytes a point     char             150 acquired FastFrames u32
//     16 curve buffer offset s32            168 explicit dimension 1 (160 bytes):
//     40 waveform label    char[32]             168 scale f64, 176 offset f64, 184 size u32,
//     72 FastFrames − 1    u32                  188 units char[20], 240 format int (0 int16,
//     76 waveform header size u16               1 int32, 2 uint32, 3 uint64, 4 float32,
//                                               5 float64, 6 uint8, 7 int8), 244 storage int
//                                               (0 sample), 248 null value
//                                           328 explicit dimension 2 (unused)
//                                           488 implicit dimension 1 (136 bytes):
//                                               488 scale f64, 496 offset f64, 504 size u32,
//                                               508 units char[20]
//                                           624 implicit dimension 2 (unused)
//                                           760 time base 1: 760 real point spacing u32,
//                                               764 sweep int, 768 base type int
//                                           784 first frame update: 784 real point offset
//                                               u32, 788 trigger time offset f64, 796 fraction
//                                               of a second f64, 804 GMT seconds s32
//                                           808 curve information: 808 state flags u32,
//                                               818 precharge start u32, 822 data start u32,
//                                               826 postcharge start u32, 830 postcharge stop
//                                               u32, 834 end of curve buffer u32 (offsets in
//                                               the curve buffer)
//                                           838 end of the header of a single waveform
//
// A value is code · scale + offset of explicit dimension 1; the points between the data start
// and the postcharge start are the record, point n at offset + n · scale of implicit dimension 1.
// Of a FastFrame set the first frame is read.
#pragma once

#include <string>
#include <string_view>

#include "files/scope_trace.h"

namespace zy {

// Its time unit is the implicit dimension's, its value unit the explicit one's.
class TTekWfmFile : public TScopeTrace {
 public:
  ZY_CLASS(TTekWfmFile)

  // True when bytes (the start of a file) open a Tektronix waveform of any revision: a byte-order
  // marker and ":WFM#". The other ".wfm" files (Rigol's) start otherwise.
  static bool Sniff(std::string_view bytes);

  // Reads the header; raises for another revision, unknown formats or storage, a zero or non-finite
  // scale, and curve offsets out of order or past the end of the file.
  explicit TTekWfmFile(const std::u16string& Name);

  const std::string& Label() const { return FLabel; }
  int Frames() const { return FFrames; }

 private:
  class THead;
  void SetCode(const THead& h);
  void SetScales(const THead& h);
  void SetLayout(const THead& h, si64 fileSize);
  void SetDetails(const THead& h);

  std::string FLabel;
  int FFrames = 1;
};

}  // namespace zy
