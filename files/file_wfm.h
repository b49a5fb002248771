// Rigol oscilloscope ".wfm" captures: a 276-byte header of acquisition settings, then one byte
// per sample of each enabled channel. Reads channel 1 or 2 as volts with running statistics,
// and renders the settings as a text table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

// Info table cells: TInfo[column][row].
using TInfo = std::vector<std::vector<std::string>>;

class TWfmFile : public TObject {
 public:
  ZY_CLASS(TWfmFile)

  // Opens the file, reads the header, checks the magic and every value code the table shows.
  explicit TWfmFile(const std::u16string& Name);
  TWfmFile(const TWfmFile&) = delete;
  TWfmFile& operator=(const TWfmFile&) = delete;

  // Len volts of the selected channel from its position; values past its end are 0.
  RSig Load(int Len);
  // Every sample of the selected channel, in volts, read in place.
  TSourcePtr Source() const;
  // Statistics of the selected channel gathered over its source, in place of the loaded ones.
  void SetStats(const TSourceStats& s);
  // The settings and the statistics so far as a fixed-layout table, lines ending in CR LF.
  std::string Info();

  const std::u16string& Name() const { return FName; }
  int Chan() const { return FChan; }
  void SetChan(int v);
  si64 Pos() const { return FPos[FChan]; }
  // Also restarts the selected channel's statistics.
  void SetPos(si64 v);
  Real Rate() const { return FRate[FChan]; }
  int Size() const { return FSize[FChan]; }
  si64 Clip() const { return FClip[FChan]; }
  zy::Span Span() const { return FSpan[FChan]; }
  // RMS in volts of the values read, -1 before any.
  Real ARms() const;

 private:
  void BuildInfo(const ui08* hdr);
  void InfoTrigger(const ui08* hdr, int t, bool alt);
  void InfoChannel(const ui08* hdr, int c);
  void InfoTimeBase(const ui08* hdr, int t);
  void InfoStats();
  // The main time base's sample rate; raises "invalid sample rate" outside RateMin ... RateMax.
  Real HdrRate(const ui08* hdr) const;
  // Raises "invalid probe factor" when an enabled channel's factor is not a finite number.
  void CheckProbes(const ui08* hdr) const;
  void SetUpChannels(const ui08* hdr);
  void Reposition();
  std::string& Cell(int col, int row) { return FInfo[col][row]; }

  std::unique_ptr<TFile> FDump;
  TInfo FInfo;
  // Positions are kept as int: negating the 16-bit code -32768 must not wrap.
  int ChPos[2] = {};
  Real ChSgn[2] = {};
  Real ChScl[2] = {};
  si64 ChOff[2] = {};
  std::u16string FName;
  int FChan = 0;
  si64 FPos[2] = {};
  Real FRate[2] = {};
  int FSize[2] = {};
  si64 FClip[2] = {};
  zy::Span FSpan[2] = {SpanVoid, SpanVoid};
  Real FSum2[2] = {};
  si64 FNum2[2] = {};
};

}  // namespace zy
