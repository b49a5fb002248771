#include "files/chunk_file.h"

#include "files/coded_array.h"

namespace zy {

void TChunkFile::MapChunks() {
  FSource = Source();
  FFrames = FSource->Frames();
}

RSet TChunkFile::Load(int Len) { return LoadRealChans(*FSource, FPos, Len, this); }

TSourcePtr TChunkFile::Source() const { return ChunkSource(FName, int(FDump->Handle()), FData, FRate); }

}  // namespace zy
