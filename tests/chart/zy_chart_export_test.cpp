// The chart's export commands: files checked with independent tools, the clipboard, and a save
// that fails part-way.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

#include "draw/svg_tools.h"
#include "zy_chart_fixture.h"

namespace zy::usertest {
namespace {

using test::CheckWithTools;
using test::Mismatch;

struct PngCheck {
  int code = -1;
  std::string out;
};

// pngcheck's report of the file's chunks with their texts and times.
PngCheck RunPngCheck(const QString& path) {
  QProcess p;
  p.start("pngcheck", {"-t", "-v", path});
  if (!p.waitForFinished(60000)) return {};
  return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

QByteArray ReadAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ZyChartExport : public ChartFixture {
 protected:
  void SetUp() override {
    ChartFixture::SetUp();
    AddCurve(Sine(2000, 3), u"sine", clBlue);
    AddCurve(Sine(300, 1), u"slow", clRed);
    chart->SetLegendOn(true);
    chart->SetAnnotate(true);
    QTest::mouseMove(chart.get(), PixelAt(0.3, 0.6));
    Paint();
    ASSERT_TRUE(dir.isValid());
  }
  QString Path(const char* name) const { return dir.filePath(name); }
  std::u16string Name(const char* name) const { return Path(name).toStdU16String(); }
  QTemporaryDir dir;
};

TEST_F(ZyChartExport, PngAt300DPIHasTheSizeAndTheMetadata) {
  chart->SetExportFmt(efPNG);
  chart->SetExportRes(erCustom);
  QDateTime before = QDateTime::currentDateTimeUtc();
  chart->Save(Name("c.png"));
  QImage img(Path("c.png"));
  EXPECT_EQ(img.size(), QSize(1250, 938));  // 937.5 rounds to even
  PngCheck check = RunPngCheck(Path("c.png"));
  EXPECT_EQ(check.code, 0) << check.out;
  EXPECT_NE(check.out.find("TZyChart-0.9.0"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("tIME"), std::string::npos) << check.out;
  // pngcheck prints the time as "day month year hour:minute:second UTC".
  EXPECT_NE(check.out.find(before.toString("yyyy").toStdString()), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("UTC"), std::string::npos) << check.out;
  // The window is laid out at its own resolution again.
  EXPECT_EQ(chart->DPI(), TPoint(96, 96));
  EXPECT_EQ(Paint().size(), QSize(400, 300));
}

TEST_F(ZyChartExport, SvgIsValidAndRendersLikeTheBitmap) {
  chart->SetExportFmt(efSVG);
  chart->Save(Name("c.svg"));
  QByteArray doc = ReadAll(Path("c.svg"));
  ASSERT_GE(doc.size(), 3);
  EXPECT_EQ(doc.left(3), QByteArray("\xEF\xBB\xBF"));
  chart->SetExportFmt(efPNG);
  chart->Save(Name("c.png"));
  QImage svg = CheckWithTools(doc.toStdString(), 400, 300), png(Path("c.png"));
  EXPECT_LT(Mismatch(svg, png), 0.02);
}

TEST_F(ZyChartExport, BmpIsAStandardFile) {
  chart->SetExportFmt(efBMP);
  chart->SetExportRes(erCurrent);
  chart->Save(Name("c.bmp"));
  QImageReader r(Path("c.bmp"));
  EXPECT_EQ(r.format(), "bmp");
  QImage img = r.read();
  EXPECT_EQ(img.size(), QSize(400, 300));
  // The export shows what the window shows, without the focus frame.
  chart->clearFocus();
  EXPECT_LT(Mismatch(img, Paint()), 0.01);
}

TEST_F(ZyChartExport, ClipboardHoldsThePicture) {
  QClipboard* clip = QGuiApplication::clipboard();
  chart->SetExportFmt(efPNG);
  chart->Copy();
  const QMimeData* data = clip->mimeData();
  ASSERT_NE(data, nullptr);
  ASSERT_TRUE(data->hasFormat("image/png")) << data->formats().join(",").toStdString();
  QImage png = QImage::fromData(data->data("image/png"), "PNG");
  EXPECT_EQ(png.size(), QSize(400, 300));

  chart->SetExportFmt(efBMP);
  chart->Copy();
  EXPECT_EQ(clip->image().size(), QSize(400, 300));
  EXPECT_LT(Mismatch(clip->image(), png), 0.01);

  chart->SetExportFmt(efSVG);
  chart->Copy();
  EXPECT_TRUE(clip->text().startsWith("<?xml"));
  EXPECT_TRUE(clip->text().contains("<svg"));
}

TEST_F(ZyChartExport, FailedSaveReportsAndKeepsTheOldFile) {
  chart->SetExportFmt(efPNG);
  QFile old(Path("keep.png"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old contents");
  old.close();
  // A disk that fills up while the file is written: no file may grow beyond 200 bytes.
  rlimit was{}, small{200, 0};
  getrlimit(RLIMIT_FSIZE, &was);
  small.rlim_max = was.rlim_max;
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  std::string msg = "(no error)";
  try {
    chart->Save(Name("keep.png"));
  } catch (const Exception& e) {
    msg = e.what();
  }
  setrlimit(RLIMIT_FSIZE, &was);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_NE(msg, "(no error)");
  EXPECT_EQ(ReadAll(Path("keep.png")), QByteArray("old contents"));
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(","), "keep.png");

  // A folder that cannot be written: a path through a file.
  msg = "(no error)";
  try {
    chart->Save(Name("keep.png/x.png"));
  } catch (const Exception& e) {
    msg = e.what();
  }
  EXPECT_NE(msg.find("Not a directory"), std::string::npos) << msg;
  EXPECT_EQ(ReadAll(Path("keep.png")), QByteArray("old contents"));
}

}  // namespace
}  // namespace zy::usertest
