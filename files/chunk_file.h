// The readers whose channels are tables of pieces in the file (segments, raw-data chunks): their
// loads go through the whole-file source, so that both modes read the pieces the same way.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/chunk_source.h"
#include "files/record_props.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

class TChunkFile : public TObject {
 public:
  ZY_CLASS(TChunkFile)

  TChunkFile(const TChunkFile&) = delete;
  TChunkFile& operator=(const TChunkFile&) = delete;

  // The next frames of every channel from the position, at most Len.
  RSet Load(int Len);
  // Every frame, read in place.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  // Frames per channel: those of the shortest.
  si64 Size() const { return FFrames; }
  si64 Pos() const { return FPos; }
  Real Rate() const { return FRate; }
  // The instrument's record details for the info page.
  const TRecordProps& Details() const { return FDetails; }

 protected:
  explicit TChunkFile(const std::u16string& name) : FName(name) {}
  // Maps the pieces that the headers have placed in FData, one entry a channel.
  void MapChunks();

  std::u16string FName;
  // Opened by the reader before its headers: the sources read this file, whatever the path names
  // later.
  std::unique_ptr<TFile> FDump;
  std::vector<TChunkChan> FData;
  Real FRate = 1;
  TRecordProps FDetails;

 private:
  TSourcePtr FSource;
  si64 FFrames = 0;
  si64 FPos = 0;
};

}  // namespace zy
