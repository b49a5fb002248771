#include "lib/zy_com.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "lib/zy_str.h"

namespace zy {

namespace {

// The severity bit and the three bits above the facility do not take part in matching.
constexpr HResult kCodeBits = 0x0FFFFFFF;
constexpr int kNoRegionFacility = 0x8000;
constexpr HResult kClassNotRegistered = 0x80040154;

const TErrCode kCom[] = {
    {0x8000000A, "The data necessary to complete this operation is not yet available"},
    {0x8000000B, "The operation attempted to access data outside the valid range"},
    {0x8000000C,
     "A concurrent or interleaved operation changed the state of the object, invalidating this operation"},
    {0x8000000D, "An illegal state change was requested"},
    {0x8000000E, "A method was called at an unexpected time"},
    {0x80004001, "Not implemented"},
    {0x80004002, "No such interface supported"},
    {0x80004003, "Invalid pointer"},
    {0x80004004, "Operation aborted"},
    {0x80004005, "Unspecified error"},
    {0x8000FFFF, "Unexpected failure"},
};

const TErrCode kItf[] = {
    {0x80040110, "This class cannot be created as part of an aggregate"},
    {0x80040154, "A specified class is not registered in the registration database"},
    {0x800401F0, "CoInitialize has not been called"},
};

const TErrCode kWin32[] = {
    {0x80070005, "General access denied error"},
    {0x80070006, "Invalid handle"},
    {0x80070057, "One or more arguments are invalid"},
    {0x8007000E, "Ran out of memory"},
    {0x8007007A, "The supplied buffer was too small to accomodate the data"},
    {0x80070216, "Arithmetic overflow"},
};

const TErrCode kWic[] = {
    {0x88982F04, "The codec is in the wrong state"},
    {0x88982F05, "The value is out of range"},
    {0x88982F07, "The image format is unknown"},
    {0x88982F0B, "The SDK version is unsupported"},
    {0x88982F0C, "The component is not initialized"},
    {0x88982F0D, "There is already an outstanding read or write lock"},
    {0x88982F40, "The specified bitmap property cannot be found"},
    {0x88982F41, "The bitmap codec does not support the bitmap property"},
    {0x88982F42, "The bitmap property size is invalid"},
    {0x88982F43, "An unknown error has occurred"},
    {0x88982F44, "The bitmap codec does not support a thumbnail"},
    {0x88982F45, "The bitmap palette is unavailable"},
    {0x88982F46, "Too many scanlines were requested"},
    {0x88982F48, "An internal error occurred"},
    {0x88982F49, "The bitmap bounds do not match the bitmap dimensions"},
    {0x88982F50, "The component cannot be found"},
    {0x88982F51, "The bitmap size is outside the valid range"},
    {0x88982F52, "There is too much metadata to be written to the bitmap"},
    {0x88982F60, "The image is unrecognized"},
    {0x88982F61, "The image header is unrecognized"},
    {0x88982F62, "The bitmap frame is missing"},
    {0x88982F63, "The image metadata header is unrecognized"},
    {0x88982F70, "The stream data is unrecognized"},
    {0x88982F71, "Failed to write to the stream"},
    {0x88982F72, "Failed to read from the stream"},
    {0x88982F73, "The stream is not available"},
    {0x88982F80, "The bitmap pixel format is unsupported"},
    {0x88982F81, "The operation is unsupported"},
    {0x88982F8A, "The component registration is invalid"},
    {0x88982F8B, "The component initialization has failed"},
    {0x88982F8C, "The buffer allocated is insufficient"},
    {0x88982F8D, "Duplicate metadata is present"},
    {0x88982F8E, "The bitmap property type is unexpected"},
    {0x88982F8F, "The size is unexpected"},
    {0x88982F90, "The property query is invalid"},
    {0x88982F91, "The metadata type is unexpected"},
    {0x88982F92, "The specified bitmap property is only valid at root level"},
    {0x88982F93, "The query string contains an invalid character"},
    {0x88982F94, "Windows Codecs received an error from the Win32 system"},
    {0x88982F95, "The requested level of detail is not present"},
};

const TErrCode kDirectWrite[] = {
    {0x88985000, "Indicates an error in an input file such as a font file"},
    {0x88985001,
     "Indicates an error originating in DirectWrite code, which is not expected to occur but is safe to "
     "recover from"},
    {0x88985002, "Indicates the specified font does not exist"},
    {0x88985003,
     "A font file could not be opened because the file, directory, network location, drive, or other storage "
     "location does not exist or is unavailable"},
    {0x88985004,
     "A font file exists but could not be opened due to access denied, sharing violation, or similar error"},
    {0x88985005, "A font collection is obsolete due to changes in the system"},
    {0x88985006, "The given interface is already registered"},
    {0x88985007, "The font cache contains invalid data"},
    {0x88985008, "A font cache file corresponds to a different version of DirectWrite"},
    {0x88985009, "The operation is not supported for this type of font"},
};

const TErrCode kDirect2D[] = {
    {0x88990001, "The object was not in the correct state to process the method"},
    {0x88990002, "The object has not yet been initialized"},
    {0x88990003, "The requested operation is not supported"},
    {0x88990004, "The geometry scanner failed to process the data"},
    {0x88990005, "Direct2D could not access the screen"},
    {0x88990006, "A valid display state could not be determined"},
    {0x88990007, "The supplied vector is zero"},
    {0x88990008,
     "An internal error (Direct2D bug) occurred. On checked builds, we would assert. The application should "
     "close this instance of Direct2D and should consider restarting its process"},
    {0x88990009, "The display format Direct2D needs to render is not supported by the hardware device"},
    {0x8899000A, "A call to this method is invalid"},
    {0x8899000B, "No hardware rendering device is available for this operation"},
    {0x8899000C,
     "There has been a presentation error that may be recoverable. The caller needs to recreate, rerender "
     "the entire frame, and reattempt present"},
    {0x8899000D, "Shader construction failed because it was too complex"},
    {0x8899000E, "Shader compilation failed"},
    {0x8899000F, "Requested DirectX surface size exceeded maximum texture size"},
    {0x88990010, "The requested Direct2D version is not supported"},
    {0x88990011, "Invalid number"},
    {0x88990012, "Objects used together must be created from the same factory instance"},
    {0x88990013, "A layer resource can only be in use once at any point in time"},
    {0x88990014, "The pop call did not match the corresponding push call"},
    {0x88990015, "The resource was realized on the wrong render target"},
    {0x88990016, "The push and pop calls were unbalanced"},
    {0x88990017, "Attempt to copy from a render target while a layer or clip rect is applied"},
    {0x88990018, "The brush types are incompatible for the call"},
    {0x88990019, "An unknown win32 failure occurred"},
    {0x8899001A, "The render target is not compatible with GDI"},
    {0x8899001B, "A text client drawing effect object is of the wrong type"},
    {0x8899001C,
     "The application is holding a reference to the IDWriteTextRenderer interface after the corresponding "
     "DrawText or DrawTextLayout call has returned. The IDWriteTextRenderer instance will be invalid"},
    {0x8899001D,
     "The requested size is larger than the guaranteed supported texture size at the Direct3D device's "
     "current feature level"},
    {0x8899001E, "There was a configuration error in the graph"},
    {0x8899001F, "There was a internal configuration error in the graph"},
    {0x88990020, "There was a cycle in the graph"},
    {0x88990021, "Cannot draw with a bitmap that has the D2D1_BITMAP_OPTIONS_CANNOT_DRAW option"},
    {0x88990022, "The operation cannot complete while there are outstanding references to the target bitmap"},
    {0x88990023, "The operation failed because the original target is not currently bound as a target"},
    {0x88990024,
     "Cannot set the image as a target because it is either an effect or is a bitmap that does not have the "
     "D2D1_BITMAP_OPTIONS_TARGET flag set"},
    {0x88990025, "Cannot draw with a bitmap that is currently bound as the target bitmap"},
    {0x88990026, "D3D Device does not have sufficient capabilities to perform the requested action"},
    {0x88990027, "The graph could not be rendered with the context's current tiling settings"},
    {0x88990028, "The CLSID provided to Unregister did not correspond to a registered effect"},
    {0x88990029, "The specified property does not exist"},
    {0x8899002A, "The specified sub-property does not exist"},
    {0x8899002B, "AddPage or Close called after print job is already closed"},
    {0x8899002C,
     "Error during print control creation. Indicates that none of the package target types (representing "
     "printer formats) are supported by Direct2D print control"},
    {0x8899002D, "An effect attempted to use a transform with too many inputs"},
};

bool HasRegion(const TErrList& l) { return l.hMax >= l.hMin; }

bool RegionHolds(const TErrList& l, HResult hr) {
  si64 code = hr & kCodeBits;
  return HasRegion(l) && l.hMin <= code && code <= l.hMax;
}

bool SameCode(HResult a, HResult b) { return ((a ^ b) & kCodeBits) == 0; }

std::span<const TErrCode> Entries(const TErrList& l) { return {l.First, static_cast<std::size_t>(l.Count)}; }

const TErrCode* FindEntry(const TErrList& l, HResult hr) {
  for (const TErrCode& e : Entries(l))
    if (SameCode(e.h, hr)) return &e;
  return nullptr;
}

[[noreturn]] void Inconsistent(std::string_view fmt, TArgs args) {
  throw NewErrorFmt(fmt, args, nullptr, "AddErrList");
}

TErrList MakeList(std::span<const TErrCode> entries, std::string_view name, int hiCode, int loCode,
                  int facility) {
  TErrList l;
  bool noRegion = (facility & kNoRegionFacility) != 0;
  if (!name.empty())
    l.Name = name;
  else
    l.Name = noRegion ? std::string("COM") : Format("COM (0x%.3x)", {facility});
  if (!noRegion && hiCode >= loCode) {
    l.hMin = si64(facility) * 65536 + loCode;
    l.hMax = si64(facility) * 65536 + hiCode;
  }
  l.First = entries.data();
  l.Count = static_cast<int>(entries.size());
  return l;
}

void CheckOwnCodes(const TErrList& l) {
  auto codes = Entries(l);
  for (std::size_t i = codes.size(); i-- > 0;) {
    HResult h = codes[i].h;
    if (HasRegion(l) && !RegionHolds(l, h))
      Inconsistent("error code 0x%.8x is outside the region specified for %s (0x_%.7x-0x_%.7x)",
                   {h, l.Name, l.hMin, l.hMax});
    for (std::size_t j = 0; j < i; ++j)
      if (SameCode(codes[j].h, h)) Inconsistent("multiple occurence of error code 0x%.8x in %s", {h, l.Name});
  }
}

void CheckAgainst(const TErrList& l, const TErrList& e) {
  if (HasRegion(l) && HasRegion(e)) {
    if (l.hMin <= e.hMax && e.hMin <= l.hMax)
      Inconsistent("the region specified for %s (0x_%.7x-0x_%.7x) overlaps with %s region (0x_%.7x-0x_%.7x)",
                   {l.Name, l.hMin, l.hMax, e.Name, e.hMin, e.hMax});
  } else if (HasRegion(l)) {
    for (const TErrCode& c : Entries(e))
      if (RegionHolds(l, c.h))
        Inconsistent("the region specified for %s (0x_%.7x-0x_%.7x) covers error code 0x%.8x in %s",
                     {l.Name, l.hMin, l.hMax, c.h, e.Name});
  } else if (HasRegion(e)) {
    for (const TErrCode& c : Entries(l))
      if (RegionHolds(e, c.h))
        Inconsistent("%s error code 0x%.8x is inside the %s region (0x_%.7x-0x_%.7x)",
                     {l.Name, c.h, e.Name, e.hMin, e.hMax});
  } else {
    for (const TErrCode& c : Entries(l))
      if (FindEntry(e, c.h))
        Inconsistent("%s error code 0x%.8x is already introduced in %s error list", {l.Name, c.h, e.Name});
  }
}

void AppendList(std::vector<TErrList>& lists, std::span<const TErrCode> entries, std::string_view name,
                int hiCode, int loCode, int facility) {
  TErrList l = MakeList(entries, name, hiCode, loCode, facility);
  CheckOwnCodes(l);
  for (const TErrList& e : lists) CheckAgainst(l, e);
  lists.push_back(std::move(l));
}

std::vector<TErrList> BuiltInLists() {
  std::vector<TErrList> lists;
  AppendList(lists, kCom, "COM", 0xFFFF, 0x0000, 0);
  AppendList(lists, kItf, "ITF", 0xFFFF, 0x0000, 4);
  AppendList(lists, kWin32, "Win32", 0xFFFF, 0x0000, 7);
  AppendList(lists, kWic, "WIC", 0x2FFF, 0x2000, 2200);
  AppendList(lists, kDirectWrite, "DirectWrite", 0x5FFF, 0x5000, 2200);
  AppendList(lists, kDirect2D, "Direct2D", 0x0FFF, 0x0000, 2201);
  return lists;
}

// Built on first use, so that no order of static initialisation can find it empty. Readers
// share the lock; AddErrList takes it alone.
struct TCatalogue {
  std::shared_mutex lock;
  std::vector<TErrList> lists = BuiltInLists();
};

TCatalogue& Catalogue() {
  static TCatalogue catalogue;
  return catalogue;
}

struct TCoClass {
  TGUID clsid;
  TCoCreator creator;
};

struct TCoRegistry {
  std::mutex lock;
  std::vector<TCoClass> classes;
};

TCoRegistry& CoRegistry() {
  static TCoRegistry registry;
  return registry;
}

TCoCreator FindCreator(const TGUID& clsid) {
  TCoRegistry& r = CoRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const TCoClass& c : r.classes)
    if (c.clsid == clsid) return c.creator;
  return nullptr;
}

}  // namespace

std::vector<TErrList> ErrLists() {
  TCatalogue& c = Catalogue();
  std::shared_lock<std::shared_mutex> guard(c.lock);
  return c.lists;
}

void CheckHR(HResult hr, std::string_view routine, const TObject* obj) {
  if (hr == 0) return;
  TCatalogue& c = Catalogue();
  std::shared_lock<std::shared_mutex> guard(c.lock);
  for (const TErrList& l : c.lists) {
    if (const TErrCode* e = FindEntry(l, hr)) throw NewErrorFmt("%s: %s", {l.Name, e->m}, obj, routine);
    if (RegionHolds(l, hr)) throw NewErrorFmt("unknown %s error (0x%.8x)", {l.Name, hr}, obj, routine);
  }
  throw NewErrorFmt("unknown HRESULT (0x%.8x)", {hr}, obj, routine);
}

void AddErrList(std::span<const TErrCode> entries, std::string_view name, int hiCode, int loCode,
                int facility) {
  TCatalogue& c = Catalogue();
  std::unique_lock<std::shared_mutex> guard(c.lock);
  AppendList(c.lists, entries, name, hiCode, loCode, facility);
}

void CoRegister(const TGUID& clsid, TCoCreator creator) {
  TCoRegistry& r = CoRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (TCoClass& c : r.classes)
    if (c.clsid == clsid) {
      c.creator = std::move(creator);
      return;
    }
  r.classes.push_back({clsid, std::move(creator)});
}

void CoCreate(const TGUID& clsid, const TGUID& iid, void*& obj) {
  obj = nullptr;
  // The creator runs outside the registry's lock: it may itself create objects.
  TCoCreator creator = FindCreator(clsid);
  HResult hr = creator ? creator(iid, obj) : kClassNotRegistered;
  if (hr != 0) obj = nullptr;
  CheckHR(hr, "CoCreateInstance");
}

std::string GuidText(const TGUID& g) {
  return Format("{%.8x-%.4x-%.4x-%s-%s}",
                {g.D1, g.D2, g.D3, BinToHex(&g.D4[0], 2, 1, ""), BinToHex(&g.D4[2], 6, 1, "")});
}

bool SameGuid(const TGUID& a, const TGUID& b) { return a == b; }

std::string EnumText(int v, std::span<const char* const> names, int max) {
  if (0 <= v && v <= max && static_cast<std::size_t>(v) < names.size()) return names[v];
  return Format("[0x%.8x]", {v});
}

TCodeLock& FactoryLock() {
  static TCodeLock lock;
  return lock;
}

}  // namespace zy
