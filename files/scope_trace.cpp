#include "files/scope_trace.h"

namespace zy {

void TScopeTrace::MapCodes() { FSource = Source(); }

RSig TScopeTrace::Load(int Len) { return LoadRealChans(*FSource, FPos, Len, this)[0]; }

TSourcePtr TScopeTrace::Source() const { return CodedSource(FName, int(FDump->Handle()), FArray); }

}  // namespace zy
