#include "files/chunk_file.h"

#include "files/coded_array.h"

namespace zy {

void TChunkFile::MapChunks() {
  FSource = ChunkSource(FName, FData, FRate);
  FFrames = FSource->Frames();
}

RSet TChunkFile::Load(int Len) { return LoadRealChans(*FSource, FPos, Len, this); }

TSourcePtr TChunkFile::Source() const { return ChunkSource(FName, FData, FRate); }

}  // namespace zy
