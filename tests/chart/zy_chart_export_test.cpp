// The chart's export commands: files checked with independent tools, the clipboard, and a save
// that fails part-way.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QProcess>
#include <QLineEdit>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "draw/svg_tools.h"
#include "draw/wic_bmp.h"
#include "lib/zy_sys.h"
#include "tests/fifo_guard.h"
#include "tests/tiny_fs.h"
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
  void WriteFile(const char* name, const QByteArray& bytes) const {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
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
  WriteFile("keep.png", "old contents");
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

unsigned ModeOf(const QString& path) {
  struct stat st{};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(ZyChartExport, SaveNeverWritesThroughAPlantedLink) {
  chart->SetExportFmt(efPNG);
  WriteFile("victim", "precious");
  // Links under every name a writer beside the target might choose from the name and the process.
  for (const QString& tmp : {QStringLiteral(".p.png.%1.tmp").arg(getpid()), QStringLiteral(".p.png.tmp"),
                             QStringLiteral("p.png.tmp"), QStringLiteral("p.png~")})
    ASSERT_TRUE(QFile::link(Path("victim"), Path(tmp.toUtf8().constData())));
  chart->Save(Name("p.png"));
  EXPECT_EQ(ReadAll(Path("victim")), QByteArray("precious"));
  EXPECT_EQ(QImage(Path("p.png")).size(), QSize(400, 300));
}

// Saving over a link puts the picture in the link's place: the file it named, which may be
// anyone's, is left as it was.
TEST_F(ZyChartExport, SaveOverALinkReplacesTheLinkNotTheFileItNames) {
  chart->SetExportFmt(efPNG);
  ASSERT_TRUE(QDir(dir.path()).mkdir("doc"));
  WriteFile("doc/pic.png", "old contents");
  ASSERT_EQ(::symlink("doc/pic.png", QFile::encodeName(Path("link.png")).constData()), 0);
  chart->Save(Name("link.png"));
  EXPECT_FALSE(QFileInfo(Path("link.png")).isSymLink());
  EXPECT_EQ(QImage(Path("link.png")).size(), QSize(400, 300));
  EXPECT_EQ(ReadAll(Path("doc/pic.png")), QByteArray("old contents"));
  EXPECT_EQ(QDir(Path("doc")).entryList(QDir::Files | QDir::Hidden), QStringList{"pic.png"});
}

TEST_F(ZyChartExport, SaveKeepsPermissionsAndLongAndUndecodableNames) {
  chart->SetExportFmt(efSVG);
  // An existing file keeps its permission bits; a new one gets those of any new file.
  WriteFile("m.svg", "");
  ASSERT_EQ(::chmod(QFile::encodeName(Path("m.svg")).constData(), 0640), 0);
  chart->Save(Name("m.svg"));
  EXPECT_EQ(ModeOf(Path("m.svg")), 0640u);
  EXPECT_TRUE(ReadAll(Path("m.svg")).startsWith("\xEF\xBB\xBF"));
  mode_t mask = ::umask(022);
  ::umask(mask);
  chart->Save(Name("n.svg"));
  EXPECT_EQ(ModeOf(Path("n.svg")), 0666u & ~mask);
  // The longest name a folder holds, and a name whose bytes are not UTF-8.
  const std::string longest = std::string(251, 'x') + ".svg";
  const std::string latin1 = "o\xFF.svg";
  const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
  for (const std::string& leaf : {longest, latin1}) {
    chart->Save(PathToWide(folder + leaf));
    EXPECT_EQ(::access((folder + leaf).c_str(), F_OK), 0) << leaf.size();
  }
  // Nothing else is left beside them.
  Wides names;
  ListFiles(PathToWide(folder), u"*", false, names);
  EXPECT_EQ(names.Count(), 4) << WideToAnsi(names.Join(u",", u""));
  ::unlink((folder + latin1).c_str());  // Qt cannot name it to remove it
}

TEST_F(ZyChartExport, FailuresNameTheTargetWithTheSystemText) {
  struct Case {
    const char* fmt;
    std::u16string target;
    const char* text;
  };
  chart->SetExportFmt(efPNG);
  std::vector<Case> cases = {
      {"PNG", Name("none/x.png"), "No such file or directory"},
      {"PNG", u"/dev/full", "a device, not a regular file"},  // a save never opens a device
  };
  // A full disk, where a file system can be mounted.
  test::TinyFs full(QFile::encodeName(Path("full")).toStdString(), test::tfFull);
  if (full.Ready()) {
    cases.push_back({"PNG", Name("full/x.png"), "No space left on device"});
    cases.push_back({"SVG", Name("full/x.svg"), "No space left on device"});
  }
  for (const Case& c : cases) {
    chart->SetExportFmt(std::string(c.fmt) == "SVG" ? efSVG : efPNG);
    std::string msg = "(no error)";
    try {
      chart->Save(c.target);
    } catch (const Exception& e) {
      msg = e.what();
    }
    EXPECT_NE(msg.find(c.text), std::string::npos) << msg;
    EXPECT_NE(msg.find("\"" + WideToAnsi(c.target) + "\""), std::string::npos) << msg;
    EXPECT_EQ(msg.find("Win32"), std::string::npos) << msg;
    EXPECT_EQ(msg.find(".tmp"), std::string::npos) << msg;
  }
  // The full disk holds nothing but what filled it.
  if (full.Ready()) {
    EXPECT_EQ(QDir(Path("full")).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
  }
}

TEST_F(ZyChartExport, PictureBeyondTheBoundIsRefusedBeforeItIsMade) {
  // 16000 DIPs at 1024 DPI: 170,667 pixels a side, far beyond any machine's memory.
  chart->resize(16000, 16000);
  std::string msg = "(no error)";
  try {
    std::unique_ptr<TWICBitmap>(chart->ExportBmp(TPoint(1024, 1024), false));
  } catch (const Exception& e) {
    msg = e.what();
  }
  EXPECT_NE(msg.find("too large"), std::string::npos) << msg;
  EXPECT_EQ(msg.find("Win32"), std::string::npos) << msg;
  // Within the bound the export is made, and the window is laid out as before.
  chart->resize(400, 300);
  std::unique_ptr<TWICBitmap> bmp(chart->ExportBmp(TPoint(96, 96), false));
  EXPECT_EQ(Paint().size(), QSize(400, 300));
}

// Answers the save dialog with name from within its loop, after taking the mouse away from the
// chart as the window system does when a dialog opens over it.
class DialogAnswer {
 public:
  DialogAnswer(QWidget* chart, QString name) {
    QObject::connect(&FTimer, &QTimer::timeout, [chart, name] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(chart, &leave);
      // Typed into the name box, as a user does: selectFile leaves a focused box as it is.
      auto* box = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!box) return dialog->reject();
      box->setText(name);
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog hides it, but takes the name it shows
    });
    FTimer.start(20);
  }

 private:
  QTimer FTimer;
};

TEST_F(ZyChartExport, SaveDialogKeepsTheShownAnnotation) {
  chart->SetExportFmt(efPNG);
  QTest::mouseMove(chart.get(), PixelAt(0.5, 0.5));
  QTest::mouseMove(chart.get(), PixelAt(0.3, 0.6));
  Paint();
  ASSERT_TRUE(chart->AnRec.val);
  chart->Save(Name("shown.png"));
  {
    DialogAnswer answer(chart.get(), Path("asked.png"));
    QTest::keyClick(chart.get(), Qt::Key_S, Qt::ControlModifier);
  }
  // The mouse has left: a picture made now has no annotation; the one asked for before has.
  chart->Save(Name("left.png"));
  const QImage shown(Path("shown.png")), asked(Path("asked.png")), left(Path("left.png"));
  ASSERT_FALSE(asked.isNull());
  EXPECT_EQ(Mismatch(asked, shown), 0);
  EXPECT_GT(Mismatch(left, shown), 0);
}

TEST_F(ZyChartExport, SaveDialogNameChoosesTheFormat) {
  struct Case {
    const char* asked;
    const char* saved;
    QByteArray head;
  };
  chart->SetExportFmt(efPNG);
  const Case cases[] = {
      {"a.svg", "a.svg", "\xEF\xBB\xBF<?xml"},
      {"b.BMP", "b.BMP", "BM"},
      {"c.png", "c.png", "\x89PNG"},
      {"d.txt", "d.txt.png", "\x89PNG"},
  };
  for (const Case& c : cases) {
    DialogAnswer answer(chart.get(), Path(c.asked));
    QTest::keyClick(chart.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(ReadAll(Path(c.saved)).startsWith(c.head)) << c.asked;
  }
  EXPECT_EQ(chart->ExportFmt(), efPNG);
}

// The window's Save As, answered with a name that is there already and "replace": a link there is
// replaced and the file it named left alone; a FIFO is refused in a message box at once (opened,
// it would freeze the window until some reader came).
TEST_F(ZyChartExport, SaveDialogReplacesALinkAndRefusesAFifo) {
  chart->SetExportFmt(efPNG);
  WriteFile("victim.png", "precious");
  ASSERT_TRUE(QFile::link(Path("victim.png"), Path("link.png")));
  ASSERT_TRUE(test::MakeFifo(QFile::encodeName(Path("fifo.png")).toStdString()));
  struct Case {
    const char* name;
    const char* shown;  // the error box's text, empty for none
  };
  const Case cases[] = {
      {"link.png", ""},
      {"fifo.png", "a FIFO, not a regular file"},
  };
  for (const Case& c : cases) {
    test::FifoGuard guard(QFile::encodeName(Path("fifo.png")).toStdString(), test::feWriter);
    QStringList shown;
    QTimer boxes;
    QObject::connect(&boxes, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) return yes->click();
      shown << box->text();
      box->accept();
    });
    boxes.start(20);
    {
      DialogAnswer answer(chart.get(), Path(c.name));
      QTest::keyClick(chart.get(), Qt::Key_S, Qt::ControlModifier);
    }
    EXPECT_FALSE(guard.Finish()) << c.name << ": the save waited for a reader";
    ASSERT_EQ(shown.size(), c.shown[0] ? 1 : 0) << c.name << ": " << shown.join('|').toStdString();
    if (c.shown[0]) {
      EXPECT_TRUE(shown[0].contains(c.shown)) << shown[0].toStdString();
      EXPECT_TRUE(shown[0].contains(Path(c.name))) << shown[0].toStdString();
    }
  }
  EXPECT_EQ(ReadAll(Path("victim.png")), QByteArray("precious"));
  EXPECT_FALSE(QFileInfo(Path("link.png")).isSymLink());
  EXPECT_EQ(QImage(Path("link.png")).size(), QSize(400, 300));
}

}  // namespace
}  // namespace zy::usertest
