// The COM unit: turns component result codes into the system's exceptions through a catalogue of
// named error lists, stands in for COM object creation, and names GUIDs and enumeration values.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/zy_lib.h"
#include "lib/zy_sys_thread.h"

namespace zy {

struct TErrCode {
  HResult h;
  std::string_view m;
};

// A named list of known codes. The region (compared on the low 28 bits of a code) claims every
// code in it for this list, known or not; hMax < hMin means no region.
struct TErrList {
  std::string Name;
  si64 hMin = 0;
  si64 hMax = -1;
  const TErrCode* First = nullptr;
  int Count = 0;
};

// A copy of the catalogue, in search order; the built-in lists are registered on first use.
std::vector<TErrList> ErrLists();

// Returns for hr = 0; raises for every other value, success codes included.
void CheckHR(HResult hr, std::string_view routine = {}, const TObject* obj = nullptr);

// Appends a list after checking it against itself and every earlier list. The entries are kept
// by reference and must outlive the process's use of the catalogue. The catalogue is guarded by
// its own lock: lists may be added while other threads check results.
void AddErrList(std::span<const TErrCode> entries, std::string_view name, int hiCode, int loCode,
                int facility);

struct TGUID {
  ui32 D1;
  ui16 D2;
  ui16 D3;
  ui08 D4[8];
  bool operator==(const TGUID&) const = default;
};

// Creates an object of the interface iid in obj; answers a result code like a COM class factory.
using TCoCreator = std::function<HResult(const TGUID& iid, void*& obj)>;

// Stands in for COM's class registry: CoCreate(clsid, ...) calls the creator registered last.
void CoRegister(const TGUID& clsid, TCoCreator creator);
// obj is nil on failure, which raises through CheckHR with routine "CoCreateInstance"; a class
// nobody registered gives "ITF: A specified class is not registered in the registration database".
void CoCreate(const TGUID& clsid, const TGUID& iid, void*& obj);

std::string GuidText(const TGUID& g);
bool SameGuid(const TGUID& a, const TGUID& b);

// names[v] when 0 <= v <= max (and inside names), otherwise "[0x%.8x]" of v.
std::string EnumText(int v, std::span<const char* const> names, int max);

// The process-wide lock under which the drawing layer creates its factories once.
TCodeLock& FactoryLock();

}  // namespace zy
