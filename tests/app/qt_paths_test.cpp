#include "app/qt_paths.h"

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include "lib/zy_sys.h"

namespace zy {
namespace {

// Names that are not UTF-8 keep their bytes; others come through as Qt has them.
TEST(QtPaths, UrlsGiveTheBytesOfTheirPath) {
  struct Case {
    const char* url;
    std::string path;
  } cases[] = {
      {"file:///tmp/b%FF.wav", "/tmp/b\xff.wav"},
      {"file:///tmp/a%20b/%C3%A9t%C3%A9.wav", "/tmp/a b/\xc3\xa9t\xc3\xa9.wav"},
      {"file://localhost/tmp/x.wav", "/tmp/x.wav"},
      {"file://server/share/x.wav", "//server/share/x.wav"},
      {"https://example.org/x.wav", ""},
  };
  for (const auto& c : cases) {
    const QUrl url(QString::fromLatin1(c.url));
    EXPECT_EQ(WideToPath(PathOfUrl(url)), c.path) << c.url;
  }
  EXPECT_EQ(PathOfQ(QStringLiteral("/tmp/\u00e9t\u00e9 \U0001F600.wav")),
            PathToWide("/tmp/\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.wav"));
}

}  // namespace
}  // namespace zy
