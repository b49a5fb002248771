#include "platform/os/pf_text.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace zy::pf {

std::u16string Utf8ToUtf16(std::string_view s) {
  QString q = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
  return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), q.size());
}

std::string Utf16ToUtf8(std::u16string_view s) {
  QByteArray b = QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())).toUtf8();
  return std::string(b.constData(), b.size());
}

int CollateCompare(std::u16string_view a, std::u16string_view b, bool caseSens, bool digits) {
  // One collator per thread and flag pair: building one is costly, sorting calls this often.
  thread_local QCollator collators[2][2];
  thread_local bool ready = false;
  if (!ready) {
    for (int c = 0; c < 2; ++c)
      for (int d = 0; d < 2; ++d) {
        // The C locale compares plain code units and ignores the numeric mode, so it stands
        // for English there.
        QLocale locale = QLocale::system();
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
        collators[c][d] = QCollator(locale);
        collators[c][d].setCaseSensitivity(c ? Qt::CaseSensitive : Qt::CaseInsensitive);
        collators[c][d].setNumericMode(d != 0);
      }
    ready = true;
  }
  QStringView qa(a.data(), static_cast<qsizetype>(a.size()));
  QStringView qb(b.data(), static_cast<qsizetype>(b.size()));
  int r = collators[caseSens][digits].compare(qa, qb);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

}  // namespace zy::pf
