// The spectrogram page of the main window: the page's chart and controls, the shown signal handed
// to it after each load, and its double-click, which analyses that time on the spectrum page.
#include <QVBoxLayout>

#include "app/main_form.h"
#include "app/spectrogram_page.h"

namespace zy {

void TForm1::CreateSpectrogramPage(QWidget* client) {
  pnSpec = new QWidget(client);
  auto* layout = new QVBoxLayout(pnSpec);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  chSpec = new TFormChart(pnSpec);
  layout->addWidget(chSpec, 1);
}

void TForm1::ConnectSpectrogramPage() {
  // After the charts have read their settings: the page sets up its chart over them.
  Spec = std::make_unique<TSpectrogramPage>(chSpec, pnSpec);
  static_cast<QVBoxLayout*>(pnSpec->layout())->insertWidget(0, Spec->Controls());
  Spec->SetOnPick([this](Real seconds) { Guard([this, seconds] { AnalyseAt(seconds); }); });
}

void TForm1::FeedSpectrogram() {
  // The frequency chart has a curve named after each channel, the window's last.
  std::vector<std::u16string> names;
  for (int i = 0; i < FShownInp.Length() && i < chFreq->Count(); ++i) names.push_back(chFreq->GetCurve(i)->Name());
  Spec->SetSignal(FShownInp, names, XFrq, XCtr);
}

}  // namespace zy
