// Arrays of fixed-size numeric codes, as analysis tools and oscilloscopes store their samples:
// integers or floats of one byte order, turned into values by a gain and an offset. The samples
// are read in place through a file map, frame after frame or channel after channel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

enum TCodeKind : ui08 { ckSigned, ckUnsigned, ckFloat };

// One stored number and what it stands for: value = code · gain + offset.
struct TCode {
  TCodeKind kind = ckSigned;
  int bytes = 2;  // 1, 2, 4 or 8; floats 2 (half precision), 4 or 8
  bool bigEndian = false;
  Real gain = 1;
  Real offset = 0;

  // False for a size the kind has no coding of.
  bool Valid() const;
};

// Where the codes lie: `frames` frames of `chans` channels, each value of a complex channel a
// pair of codes (re, im).
struct TCodedArray {
  TCode code;
  si64 offset = 0;  // of the first code in the file
  si64 frames = 0;
  int chans = 1;
  bool complex = false;
  // Channel after channel (the column order of Fortran), rather than frame after frame.
  bool planar = false;
  Real rate = 1;

  // Bytes of the codes, or -1 when the count does not fit in 63 bits.
  si64 Bytes() const;
};

// Every frame of the array in the file open on fd (which stays the caller's; name is for
// messages), read in place; raises when it cannot be mapped. A file shorter than the array gives
// the whole frames there are (of every channel).
TSourcePtr CodedSource(const std::u16string& name, int fd, const TCodedArray& array);

// Values of n codes lying stride bytes apart from raw.
void DecodeStrided(const TCode& code, const ui08* raw, si64 stride, si64 n, Real* out);

// The first bytes of the file, at most max: those a header is parsed from.
std::string LoadHead(TFile& file, si64 max);

// The next frames from pos of every channel of a real source, at most Len, as loaded arrays; pos
// moves past them. Raises (routine "Load", obj) "invalid length" for a negative Len and "out of
// memory" before allocating what the machine cannot hold.
RSet LoadRealChans(const TSampleSource& src, si64& pos, int Len, const TObject* obj);
// The same of a complex source: one signal a channel.
std::vector<CSig> LoadCplxChans(const TSampleSource& src, si64& pos, int Len, const TObject* obj);

}  // namespace zy
