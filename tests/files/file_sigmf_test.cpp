#include "files/file_sigmf.h"

#include <cstdlib>

#include "files/files_fixture.h"
#include "tests/files/iq_bytes.h"

namespace zy {
namespace {

using test::ErrorOf;
using test::IqBytes;
using test::IqTypeOf;
using test::SigmfJson;

class SigmfTest : public test::FileTest {
 protected:
  // NAME.sigmf-meta and NAME.sigmf-data; answers the metadata file's path.
  std::u16string Pair(const std::string& name, const std::string& meta, const std::string& data) {
    Write(name + ".sigmf-data", data);
    return Write(name + ".sigmf-meta", meta);
  }
};

// Every datatype in both byte orders: complex ones as one I/Q channel, real ones as two
// interleaved channels, with full scale, a half and the most negative code.
TEST_F(SigmfTest, EveryDatatypeLoads) {
  const std::vector<Real> values{-1, 0.5, 0.25, -0.5, 0.75, 0};
  for (std::string kind : {"f32", "f64", "i8", "i16", "i32", "u8", "u16", "u32"})
    for (std::string cr : {"c", "r"})
      for (std::string order : kind.ends_with('8') ? std::vector<std::string>{""} : std::vector<std::string>{"_le", "_be"}) {
        const std::string type = cr + kind + order;
        SCOPED_TRACE(type);
        const bool complex = cr == "c";
        const std::string global = complex ? "\"core:sample_rate\": 2e6" : "\"core:sample_rate\": 48000, \"core:num_channels\": 2";
        TSigmfFile f(Pair("rec", SigmfJson(type, global), IqBytes(IqTypeOf(type), values)));
        EXPECT_EQ(f.Meta().type.Name(), type);
        EXPECT_EQ(f.Rate(), complex ? 2e6 : 48000);
        EXPECT_EQ(f.Data().Chan(), complex ? 1 : 2);
        EXPECT_EQ(f.Data().Size(), 3);
        if (complex) {
          const CSig x = f.Data().LoadCplx(8);
          ASSERT_EQ(x.Length(), 3);
          EXPECT_EQ(x[0], CplxOf(-1, 0.5));
          EXPECT_EQ(x[1], CplxOf(0.25, -0.5));
          EXPECT_EQ(x[2], CplxOf(0.75, 0));
        } else {
          const RSet s = f.Data().LoadReal(8);
          ASSERT_EQ(s.Length(), 2);
          ASSERT_EQ(s[0].Length(), 3);
          EXPECT_EQ(s[0][0], -1);
          EXPECT_EQ(s[1][0], 0.5);
          EXPECT_EQ(s[0][2], 0.75);
          EXPECT_EQ(s[1][1], -0.5);
        }
      }
}

TEST_F(SigmfTest, EitherFileOpensThePair) {
  Pair("two", SigmfJson("cu8"), "\x80\x80");
  for (const char* name : {"two.sigmf-meta", "two.sigmf-data"}) {
    TSigmfFile f(WPath(name));
    EXPECT_EQ(f.Name(), WPath("two.sigmf-meta"));
    EXPECT_EQ(f.Data().Name(), WPath("two.sigmf-data"));
    // No rate given: the time axis counts samples.
    EXPECT_EQ(f.Rate(), 1);
  }
  EXPECT_EQ(TSigmfFile::MetaName(u"/a/b.SIGMF-DATA"), u"/a/b.sigmf-meta");
  EXPECT_EQ(TSigmfFile::MetaName(u"/a/b.cf32"), u"/a/b.cf32");
}

TEST_F(SigmfTest, MetadataFieldsAndAnnotations) {
  const TSigmfMeta m = TSigmfFile::ParseMeta(SigmfJson(
      "cf32_le",
      R"("core:sample_rate": 1e6, "core:description": "FM band", "core:author": "A. B.",
         "core:hw": "RTL-SDR", "core:recorder": "rtl_sdr", "x:other": [1, 2])",
      R"("captures": [{"core:sample_start": 0, "core:frequency": 98.5e6, "core:datetime": "2024-05-01T12:00:00Z"},
                      {"core:sample_start": 10, "core:frequency": 1}],
         "annotations": [
           {"core:sample_start": 5, "core:sample_count": 10, "core:label": "burst",
            "core:freq_lower_edge": 98.4e6, "core:freq_upper_edge": 98.6e6},
           {"core:sample_start": 20, "core:comment": "to the end"},
           {"core:sample_start": 1, "core:sample_count": 1, "core:label": "", "core:comment": "from comment"}])"));
  EXPECT_EQ(m.rate, 1e6);
  EXPECT_EQ(m.frequency, 98.5e6);
  EXPECT_EQ(m.datetime, "2024-05-01T12:00:00Z");
  EXPECT_EQ(m.description, "FM band");
  EXPECT_EQ(m.author, "A. B.");
  EXPECT_EQ(m.hw, "RTL-SDR");
  EXPECT_EQ(m.recorder, "rtl_sdr");
  ASSERT_EQ(m.marks.size(), 3u);
  EXPECT_EQ(m.marks[0].start, 5);
  EXPECT_EQ(m.marks[0].count, 10);
  EXPECT_EQ(m.marks[0].label, "burst");
  EXPECT_EQ(m.marks[0].freqLo, 98.4e6);
  EXPECT_EQ(m.marks[0].freqHi, 98.6e6);
  EXPECT_EQ(m.marks[1].label, "to the end");
  EXPECT_FALSE(m.marks[1].count);
  EXPECT_FALSE(m.marks[1].freqLo);
  EXPECT_EQ(m.marks[2].label, "from comment");

  const TSigmfMeta bare = TSigmfFile::ParseMeta(SigmfJson("ri16_le"));
  EXPECT_FALSE(bare.rate);
  EXPECT_FALSE(bare.frequency);
  EXPECT_TRUE(bare.marks.empty());
  EXPECT_EQ(bare.chans, 1);
}

TEST_F(SigmfTest, ErrorsNameTheFieldOrTheFile) {
  const std::string ok = SigmfJson("cf32_le");
  const std::string eight(8, '\0');
  const struct Case {
    std::string meta, data, err;  // "-" leaves the file out
  } cases[] = {
      {"-", eight, "missing metadata file r.sigmf-meta"},
      {ok, "-", "missing data file r.sigmf-data"},
      {R"({"global": {"core:datatype": "cf32_le")", eight, "r.sigmf-meta: malformed JSON ("},
      {"", eight, "r.sigmf-meta: malformed JSON ("},
      {"[1, 2]", eight, "r.sigmf-meta: malformed metadata (not a JSON object)"},
      {"{}", eight, "r.sigmf-meta: missing object \"global\""},
      {R"({"global": 3})", eight, "r.sigmf-meta: global is not an object"},
      {R"({"global": {}})", eight, "r.sigmf-meta: missing core:datatype in global"},
      {SigmfJson("cf16_le"), eight, "r.sigmf-meta: unknown core:datatype \"cf16_le\""},
      {R"({"global": {"core:datatype": 32}})", eight, "r.sigmf-meta: unknown core:datatype \"(not a text)\""},
      {SigmfJson("cf32_le", "\"core:sample_rate\": 0"), eight, "r.sigmf-meta: invalid core:sample_rate in global"},
      {SigmfJson("cf32_le", "\"core:sample_rate\": \"fast\""), eight, "r.sigmf-meta: invalid core:sample_rate in global"},
      {SigmfJson("ri8", "\"core:num_channels\": 0"), eight, "r.sigmf-meta: invalid core:num_channels in global"},
      {SigmfJson("ri8", "\"core:num_channels\": 1.5"), eight, "r.sigmf-meta: invalid core:num_channels in global"},
      {SigmfJson("ci8", "\"core:num_channels\": 2"), eight,
       "r.sigmf-meta: complex data of more than one channel (core:num_channels)"},
      {SigmfJson("cf32_le", "\"core:author\": 7"), eight, "r.sigmf-meta: invalid core:author in global (not a text)"},
      {SigmfJson("cf32_le", "", R"("captures": {})"), eight, "r.sigmf-meta: \"captures\" is not an array"},
      {SigmfJson("cf32_le", "", R"("captures": [1])"), eight, "r.sigmf-meta: captures[0] is not an object"},
      {SigmfJson("cf32_le", "", R"("captures": [{"core:frequency": "98.5 MHz"}])"), eight,
       "r.sigmf-meta: invalid core:frequency in captures[0]"},
      {SigmfJson("cf32_le", "", R"("annotations": [{"core:sample_start": 0}, {"core:label": "x"}])"), eight,
       "r.sigmf-meta: missing core:sample_start in annotations[1]"},
      {SigmfJson("cf32_le", "", R"("annotations": [{"core:sample_start": -1}])"), eight,
       "r.sigmf-meta: invalid core:sample_start in annotations[0]"},
      {SigmfJson("cf32_le", "", R"("annotations": [{"core:sample_start": 0, "core:sample_count": 1e300}])"), eight,
       "r.sigmf-meta: invalid core:sample_count in annotations[0]"},
      {SigmfJson("cf32_le", "", R"("annotations": [{"core:sample_start": 0, "core:label": ["a"]}])"), eight,
       "r.sigmf-meta: invalid core:label in annotations[0] (not a text)"},
      {ok, std::string(12, '\0'), "TRawFile.Create: r.sigmf-data is 12 bytes, not a whole number of cf32_le samples"},
  };
  for (const Case& c : cases) {
    test::FileTest::TearDown();
    test::FileTest::SetUp();
    if (c.meta != "-") Write("r.sigmf-meta", c.meta);
    if (c.data != "-") Write("r.sigmf-data", c.data);
    const std::string err = ErrorOf([&] { TSigmfFile(WPath(c.meta == "-" ? "r.sigmf-data" : "r.sigmf-meta")); });
    const std::string want = c.err.starts_with("TRawFile") ? c.err : "TSigmfFile.Create: " + c.err;
    EXPECT_TRUE(err.starts_with(want)) << err << "\nwanted: " << want;
  }
}

// Rates beyond those the viewer can place a sample by are refused; the ends of the range are not.
TEST_F(SigmfTest, TakesSampleRatesWithinTheViewersRange) {
  const struct {
    const char* rate;
    bool taken;
  } cases[] = {{"5e-324", false}, {"1e-300", false}, {"1e-4", false}, {"1e16", false},
               {"1e300", false},  {"1e-3", true},    {"1e15", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    const std::u16string meta = Pair("r", SigmfJson("cf32_le", std::string("\"core:sample_rate\": ") + c.rate),
                                     std::string(8, '\0'));
    const std::string err = ErrorOf([&] { EXPECT_EQ(TSigmfFile(meta).Rate(), std::strtod(c.rate, nullptr)); });
    EXPECT_EQ(err, c.taken ? "" : "TSigmfFile.Create: r.sigmf-meta: invalid core:sample_rate in global");
  }
}

}  // namespace
}  // namespace zy
