/*
 * Checks how result codes become exception texts, how the catalogue of error lists behind those
 * texts accepts or refuses additions, and how GUIDs, enum values and object creation by class id
 * behave. CheckText turns a raised exception into a string, so that tables of codes can be
 * compared with exact messages. The catalogue is shared by the whole process and lists added by
 * one test are still there for the next. The tests therefore compare its size with one taken just
 * before, or look only at its first entries. The creator registered for CoCreate is shared in the
 * same way and is replaced at the end of its test.
 */
#include "lib/zy_com.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include "zy_test.h"

namespace zy {
namespace {

// An object for CheckHR to name: its class comes before the routine, as in "TFactory.Create: ", or
// stands alone as "TFactory: " when the routine is empty.
class TFactory : public TObject {
 public:
  ZY_CLASS(TFactory)
};

using test::Msg;

// The message CheckHR raises, or "" when it returns.
std::string CheckText(HResult hr, std::string_view routine = {}, const TObject* obj = nullptr) {
  try {
    CheckHR(hr, routine, obj);
  } catch (const Exception& e) {
    return Msg(e);
  }
  return "";
}

// Guards additions that may run more than once in a process: adding the same codes again under
// another name is refused, as the "Again" case below shows.
bool HasList(std::string_view name) {
  const auto& lists = ErrLists();
  return std::any_of(lists.begin(), lists.end(), [&](const TErrList& l) { return l.Name == name; });
}

// Only 0 passes; 1 raises although its top bit is clear. The top hex digit plays no part in
// finding a text, so 0x80070057 and 0x00070057 give the same Win32 message. A code inside a list's
// region but without an entry names the list, while one outside every region is an "unknown
// HRESULT".
TEST(CheckHR, MessagesOfKnownUnknownAndForeignCodes) {
  TFactory factory;
  struct Case {
    HResult hr;
    const char* routine;
    const TObject* obj;
    const char* want;
  } cases[] = {
      {0, "x", nullptr, ""},
      {1, "x", nullptr, "x: unknown COM error (0x00000001)"},
      {0x80070057, "", nullptr, "Win32: One or more arguments are invalid"},
      {0x00070057, "", nullptr, "Win32: One or more arguments are invalid"},
      {0x887A0001, "", nullptr, "unknown HRESULT (0x887A0001)"},
      {0x88990014, "", nullptr, "Direct2D: The pop call did not match the corresponding push call"},
      {0x88990099, "", nullptr, "unknown Direct2D error (0x88990099)"},
      {0x88982F95, "", nullptr, "WIC: The requested level of detail is not present"},
      {0x88985009, "", nullptr, "DirectWrite: The operation is not supported for this type of font"},
      // Between the WIC and DirectWrite regions of the same facility.
      {0x88983000, "", nullptr, "unknown HRESULT (0x88983000)"},
      {0x8000FFFF, "", nullptr, "COM: Unexpected failure"},
      {0x80040154, "Create", &factory,
       "TFactory.Create: ITF: A specified class is not registered in the registration database"},
      {0x80004005, "", &factory, "TFactory: COM: Unspecified error"},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckText(c.hr, c.routine, c.obj), c.want) << std::hex << c.hr;
}

TEST(CheckHR, BuiltInCatalogueHasItsListsAndNoShadowedEntry) {
  struct Want {
    const char* name;
    int count;
    si64 hMin, hMax;
  } want[] = {
      {"COM", 11, 0x0000000, 0x000FFFF},         {"ITF", 3, 0x0040000, 0x004FFFF},
      {"Win32", 6, 0x0070000, 0x007FFFF},        {"WIC", 40, 0x8982000, 0x8982FFF},
      {"DirectWrite", 10, 0x8985000, 0x8985FFF}, {"Direct2D", 45, 0x8990000, 0x8990FFF},
  };
  const auto& lists = ErrLists();
  // At least, not exactly, six: other tests may already have appended lists. It must be an ASSERT
  // because the loop indexes the first six.
  ASSERT_GE(lists.size(), std::size(want));
  for (std::size_t i = 0; i < std::size(want); ++i) {
    const TErrList& l = lists[i];
    EXPECT_EQ(l.Name, want[i].name);
    EXPECT_EQ(l.Count, want[i].count) << l.Name;
    EXPECT_EQ(l.hMin, want[i].hMin) << l.Name;
    EXPECT_EQ(l.hMax, want[i].hMax) << l.Name;
    // Every known code reaches its own text: no earlier list claims it.
    for (int k = 0; k < l.Count; ++k) {
      const TErrCode& e = l.First[k];
      EXPECT_EQ(CheckText(e.h), l.Name + ": " + std::string(e.m));
    }
  }
}

// Entries must outlive the catalogue, hence static arrays.
const TErrCode kOutside[] = {{0x80AB0001, "a"}};
// The two codes differ only in the top digit, which is ignored, so they count as one code given
// twice.
const TErrCode kTwice[] = {{0x80AC0001, "a"}, {0x00AC0001, "b"}};
// Without the top digit this is 0x1240000, past the end 0x1230FFF of the region its case asks for.
const TErrCode kOutsideDefault[] = {{0x81240000, "a"}};
const TErrCode kInWic[] = {{0x88982F04, "a"}};
const TErrCode kInWin32[] = {{0x80070005, "a"}};

TEST(AddErrList, RejectsInconsistentListsAndKeepsTheCatalogue) {
  struct Case {
    std::span<const TErrCode> entries;
    const char* name;
    // A region runs from facility * 0x10000 + lo to facility * 0x10000 + hi. For example, facility
    // 2200 is 0x898, so lo 0x2F00 and hi 0x3000 give 0x8982F00 to 0x8983000, whose start lies in
    // the WIC region. Facility 0x8000 gives no region, and the entries are then checked one by one
    // against the regions of other lists.
    int hi, lo, facility;
    const char* want;
  } cases[] = {
      {kOutside, "Own", 0xFFFF, 0, 0xAC,
       "AddErrList: error code 0x80AB0001 is outside the region specified for Own (0x_0AC0000-0x_0ACFFFF)"},
      {kTwice, "Own", 0xFFFF, 0, 0xAC, "AddErrList: multiple occurence of error code 0x00AC0001 in Own"},
      {kOutsideDefault, "", 0xFFF, 0, 0x123,
       "AddErrList: error code 0x81240000 is outside the region specified for COM (0x123) "
       "(0x_1230000-0x_1230FFF)"},
      {kInWic, "", 0xFFFF, 0, 0x8000,
       "AddErrList: COM error code 0x88982F04 is inside the WIC region (0x_8982000-0x_8982FFF)"},
      // hi below lo: no region of its own.
      {kInWin32, "Flat", 0, 1, 5,
       "AddErrList: Flat error code 0x80070005 is inside the Win32 region (0x_0070000-0x_007FFFF)"},
      {{},
       "Own",
       0x3000,
       0x2F00,
       2200,
       "AddErrList: the region specified for Own (0x_8982F00-0x_8983000) overlaps with WIC region "
       "(0x_8982000-0x_8982FFF)"},
  };
  std::size_t before = ErrLists().size();
  for (const auto& c : cases) {
    try {
      AddErrList(c.entries, c.name, c.hi, c.lo, c.facility);
      ADD_FAILURE() << "no error for " << c.want;
    } catch (const Exception& e) {
      EXPECT_EQ(Msg(e), c.want);
    }
  }
  // A refused list must leave nothing behind, whichever check refused it.
  EXPECT_EQ(ErrLists().size(), before);
}

const TErrCode kExtra[] = {{0x8ABC0001, "Extra failure"}};
const TErrCode kOwn[] = {{0x87AB0001, "Own failure"}};

TEST(AddErrList, AddedListsAnswerCheckHR) {
  if (!HasList("Extra")) AddErrList(kExtra, "Extra", 0, 0, 0x8000);
  // The region is 0x7AB0000 to 0x7AB00FF: below, 0x87AB0002 is inside it without an entry, and
  // 0x87AB0100 is the first code past its end.
  if (!HasList("Own")) AddErrList(kOwn, "Own", 0x00FF, 0x0000, 0x7AB);

  EXPECT_EQ(CheckText(0x8ABC0001), "Extra: Extra failure");
  EXPECT_EQ(CheckText(0x87AB0001), "Own: Own failure");
  EXPECT_EQ(CheckText(0x87AB0002), "unknown Own error (0x87AB0002)");
  EXPECT_EQ(CheckText(0x87AB0100), "unknown HRESULT (0x87AB0100)");

  // Lists without a region meet the checks against other region-less lists and covering regions.
  struct Case {
    int hi, lo, facility;
    const char* want;
  } cases[] = {
      {0, 0, 0x8000, "AddErrList: Again error code 0x8ABC0001 is already introduced in Extra error list"},
      {0xFFFF, 0, 0xABC,
       "AddErrList: the region specified for Again (0x_ABC0000-0x_ABCFFFF) covers error code 0x8ABC0001 in "
       "Extra"},
  };
  for (const auto& c : cases) {
    try {
      // The case with hi 0 offers Extra's own entries again under a new name; the other offers no
      // entries, so that only its region can clash.
      AddErrList(c.hi == 0 ? std::span<const TErrCode>(kExtra) : std::span<const TErrCode>(), "Again", c.hi,
                 c.lo, c.facility);
      ADD_FAILURE() << "no error for " << c.want;
    } catch (const Exception& e) {
      EXPECT_EQ(Msg(e), c.want);
    }
  }
}

// The catalogue has its own lock: lists are added while another thread checks results. Without
// the lock the checking thread reads a vector that is being reallocated (the sanitizer builds
// report it).
TEST(ErrCatalogue, AddsListsWhileAnotherThreadChecks) {
  std::atomic<bool> done{false};
  // The checking thread just counts mismatches; they are judged after the join, when the count is
  // final.
  std::atomic<int> checks{0}, wrong{0};
  std::thread checker([&] {
    while (!done) {
      if (CheckText(0x80070005) != "Win32: General access denied error") ++wrong;
      ++checks;
    }
  });
  while (checks == 0) std::this_thread::yield();
  // The checker has finished at least one check by now, so the additions run beside it and not
  // before it has started.
  const std::size_t before = ErrLists().size();
  // With hi and lo both 0 each list gets a region of a single code, and the facilities 0x300 to
  // 0x3C7 keep the regions apart. Hence Lock199 answers for 0x83C70000.
  for (int i = 0; i < 200; ++i) AddErrList({}, "Lock" + std::to_string(i), 0, 0, 0x300 + i);
  done = true;
  checker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(ErrLists().size(), before + 200);
  EXPECT_EQ(CheckText(0x83000000), "unknown Lock0 error (0x83000000)");
  EXPECT_EQ(CheckText(0x83C70000), "unknown Lock199 error (0x83C70000)");
}

TEST(GuidText, UpperCaseHexWithLeadingZeros) {
  struct Case {
    TGUID g;
    const char* want;
  } cases[] = {
      {{0x1B7CFAF4, 0x713F, 0x473C, {0xBB, 0xCD, 0x61, 0x37, 0x42, 0x5F, 0xAE, 0xAF}},
       "{1B7CFAF4-713F-473C-BBCD-6137425FAEAF}"},
      {{0x00000001, 0x0002, 0x0003, {0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B}},
       "{00000001-0002-0003-0405-060708090A0B}"},
  };
  for (const auto& c : cases) EXPECT_EQ(GuidText(c.g), c.want);
  TGUID a = cases[0].g, b = a;
  EXPECT_TRUE(SameGuid(a, b));
  // Changes the very last byte, so a comparison that stops early would still call the two equal.
  b.D4[7] ^= 1;
  EXPECT_FALSE(SameGuid(a, b));
}

TEST(EnumText, NamesInRangeAndHexOtherwise) {
  const char* const names[] = {"zero", "one", "two"};
  struct Case {
    // The largest value that may be named, itself included: 2 with max 1 gives hex although the
    // table has a name for it. Negative values show their 32-bit pattern.
    int v, max;
    const char* want;
  } cases[] = {
      {1, 2, "one"},
      {5, 3, "[0x00000005]"},
      {-1, 2, "[0xFFFFFFFF]"},
      {2, 1, "[0x00000002]"},
      // A max beyond the table must not read past it.
      {3, 5, "[0x00000003]"},
  };
  for (const auto& c : cases) EXPECT_EQ(EnumText(c.v, names, c.max), c.want) << c.v;
}

const TGUID kClsid{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
const TGUID kIid{0x44444444, 0x5555, 0x6666, {1, 2, 3, 4, 5, 6, 7, 8}};
const TGUID kUnknownClsid{0x77777777, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

TEST(CoCreate, CallsTheRegisteredCreatorAndChecksItsResult) {
  static int object = 42;
  // The creator captures this by reference, so each case below changes its result without
  // registering again.
  HResult answer = 0;
  TGUID askedIid{};
  CoRegister(kClsid, [&](const TGUID& iid, void*& obj) {
    askedIid = iid;
    obj = &object;
    return answer;
  });

  void* obj = nullptr;
  CoCreate(kClsid, kIid, obj);
  EXPECT_EQ(obj, &object);
  EXPECT_TRUE(SameGuid(askedIid, kIid));

  struct Case {
    const TGUID* clsid;
    HResult answer;
    const char* want;
  } cases[] = {
      {&kClsid, 0x80004002, "CoCreateInstance: COM: No such interface supported"},
      {&kUnknownClsid, 0,
       "CoCreateInstance: ITF: A specified class is not registered in the registration database"},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    // Starts as some non-null pointer, to show that a failure clears it, both when the creator has
    // set an object and then returned an error and when the class has no creator.
    obj = &askedIid;
    try {
      CoCreate(*c.clsid, kIid, obj);
      ADD_FAILURE() << "no error for " << c.want;
    } catch (const Exception& e) {
      EXPECT_EQ(Msg(e), c.want);
    }
    EXPECT_EQ(obj, nullptr);
  }
  // The creator refers to locals of this test, so it must not stay registered after they are gone.
  CoRegister(kClsid, nullptr);
}

}  // namespace
}  // namespace zy
