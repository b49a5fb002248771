// SMU-WV signal-generator waveforms (".wv"): a text header of tags in braces, then complex
// samples as pairs of signed 16-bit integers and a closing "}". Reading scales to full scale 1
// and keeps peak, RMS, clipping and an XOR checksum that ends at 0 for an intact file; writing
// quantises, buffers blocks of 4096 words and writes the header first as a placeholder, then
// with the final values.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

class TSmuFile : public TObject {
 public:
  ZY_CLASS(TSmuFile)

  static constexpr int BlockWords = 4096;
  static constexpr ui32 CSumSeed = 0xA50F74FF;

  // fmLoad reads the header; fmSave empties the file.
  TSmuFile(const std::u16string& Name, TFileMode Mode);
  // Closes without raising: a writer that was not closed is completed best-effort.
  ~TSmuFile() override;
  // Completes a writer (the last block, the closing "}" and the final header; raises what
  // fails) and closes the file in every case. Later calls do nothing; Load and Save raise
  // "file closed" afterwards.
  void Close();
  TSmuFile(const TSmuFile&) = delete;
  TSmuFile& operator=(const TSmuFile&) = delete;

  CSig Load(int Len);
  void Save(const CSig& Buf);

  // Every sample the file holds, read in place: one complex channel.
  TSourcePtr Source() const;
  // Statistics gathered over a whole source in place of those of the loaded samples; the count
  // becomes the samples measured.
  void SetStats(const TSourceStats& s);

  const std::u16string& Name() const { return FName; }
  TFileMode Mode() const { return FMode; }
  // Sample counts are 64-bit, so that a writer cannot wrap them.
  si64 Size() const { return FSize; }
  Real Rate() const { return FRate; }
  void SetRate(Real v);
  Real LOff() const { return FLOff; }
  void SetLOff(Real v);
  Real POff() const { return FPOff; }
  const std::string& Info() const { return FInfo; }
  void SetInfo(const std::string& v);
  ui32 CSum() const { return FCSum; }
  Real Peak() const { return FPeak; }
  si64 Clip() const { return FClip; }
  si64 Done() const { return FDone; }
  bool Loop() const { return FLoop; }
  void SetLoop(bool v) { FLoop = v; }
  // RMS magnitude of the samples met, -1 before any.
  Real ARms() const;

 private:
  void LoadHdr();
  void ParseHdr(const std::string& h);
  void SaveHdr();
  void Fetch();
  // How many of the next Len samples the file can give, at most Len.
  si64 Deliverable(int Len) const;
  void Flush(bool final);
  Cplx Unpack(ui32 w);
  ui32 Pack(const Cplx& z);
  void Meet(Real re, Real im);
  void CheckSetting(const char* routine) const;

  std::unique_ptr<TFile> Dump;
  int HdrLen = 0;
  int BufPtr = 0;
  std::array<ui32, BlockWords> IntBuf{};
  std::u16string FName;
  TFileMode FMode;
  si64 FSize = 0;
  Real FRate = 0;
  Real FLOff = -1;
  Real FPOff = -1;
  std::string FInfo;
  ui32 FCSum = CSumSeed;
  // The checksum before any sample: the seed with the header's value.
  ui32 FCSumHdr = CSumSeed;
  Real FPeak = 0;
  Real FSum2 = 0;
  si64 FNum2 = 0;
  si64 FClip = 0;
  bool FLoop = false;
  si64 FDone = 0;
};

}  // namespace zy
