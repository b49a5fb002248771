#include "app/spectrogram_page.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "app/wnd_calc.h"
#include "app/zy_utils.h"
#include "lib/zy_str.h"

namespace zy {

// The engine's levels as the picture curve asks for them.
class TSpectrogramPage::TSource : public TPictureSource {
 public:
  explicit TSource(TStftEngine* e) : FEngine(e) {}
  bool Levels(const TPicRequest& r, std::vector<fl32>& out) override {
    return FEngine->View(r.x.min, r.x.max, r.y.min, r.y.max, r.cols, r.rows, out);
  }
  Real LevelAt(Real x, Real y) override {
    fl32 db = 0;
    return FEngine->LevelAt(x, y, db) ? Real(db) : NAN;
  }

 private:
  TStftEngine* FEngine;
};

namespace {

constexpr Span DefaultRange{-120, 0};
constexpr Real RangeLimit = 400;
constexpr int DefaultHopDivisor = 2;

QString ToQ(const std::u16string& s) { return QString::fromStdU16String(s); }

QLabel* AddLabel(QWidget* row, const char* text) {
  auto* l = new QLabel(QString::fromUtf8(text), row);
  row->layout()->addWidget(l);
  return l;
}

template <class T>
T* Add(QWidget* row, T* w, int width) {
  w->setFixedWidth(width);
  row->layout()->addWidget(w);
  return w;
}

QDoubleSpinBox* LevelBox(QWidget* row) {
  auto* b = Add(row, new QDoubleSpinBox(row), 52);
  b->setRange(-RangeLimit, RangeLimit);
  b->setDecimals(0);
  b->setKeyboardTracking(false);
  return b;
}

TColorTable TableOf(TColorMapKind m) {
  TColorTable t;
  const ui32* src = ColorMapTable(m);
  std::copy(src, src + t.size(), t.begin());
  return t;
}

}  // namespace

TStftInput StftInputOf(const XRec& channel, Real rate, Real centre) {
  TStftInput in;
  in.src = channel.src;
  in.chan = channel.chan;
  in.rate = rate;
  in.centre = centre;
  return in;
}

Real BottomValueAt(TZyChart* chart, TPoint p) {
  const TRectF& c = chart->PlotRect();
  if (!PointIn(c, p)) return NAN;
  return SpanAt(chart->AxisBtm()->ExtSpan(), (p.x - c.x0) / (c.x1 - c.x0));
}

TSpectrogramPage::TSpectrogramPage(TZyChart* chart, QWidget* parent) : FChart(chart) {
  for (int i = 0; i < WndCount; ++i) FPar[i] = WndInfo[i].dflt;
  FSet.wnd = wHann;
  FSet.par = FPar[wHann];
  FSet.hop = FSet.fft / DefaultHopDivisor;
  FEngine = std::make_unique<TStftEngine>([this] { TileReady(); });
  FEngine->SetSettings(FSet);
  FSource = std::make_unique<TSource>(FEngine.get());
  FCurve = std::make_unique<TPictureCurve>(FSource.get(), u"");
  FCurve->SetColors(TableOf(FMap));
  FCurve->SetRange(DefaultRange);
  // Over the grid, which would cut through the levels.
  FCurve->SetZOrder(1);
  // The picture fills the plot; the chart's double-click is the page's first (the bar's strip
  // takes its own before, as the filter installed last runs first).
  FChart->ViewExtX().SetRec({0, 1});
  FChart->ViewExtY().SetRec({0, 1});
  FChart->AxisBtm()->SetUnitTag(u"s");
  FChart->AxisLft()->SetUnitTag(u"Hz");
  FChart->AxisLft()->SetPrefix(true);
  FChart->AxisRgt()->SetUnitTag(u"dB");
  FChart->installEventFilter(this);
  FBar = std::make_unique<TColorBar>(FChart, FCurve.get());
  FBar->SetOnRange([this](const Span&) { ShowRange(); });
  BuildControls(parent);
  Connect();
  ShowSettings();
  ShowRange();
}

TSpectrogramPage::~TSpectrogramPage() {
  FChart->removeEventFilter(this);
  FBar.reset();
  FCurve.reset();
  // The workers stop before the members they call back into go.
  FEngine.reset();
}

void TSpectrogramPage::BuildControls(QWidget* parent) {
  FControls = new QWidget(parent);
  // Sized to fit the window's default width; a narrower window cuts the row rather than growing.
  FControls->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(FControls);
  row->setContentsMargins(3, 1, 3, 1);
  row->setSpacing(3);
  AddLabel(FControls, "FFT");
  cbFFT = Add(FControls, new QComboBox(FControls), 66);
  cbFFT->setEditable(true);
  cbFFT->setInsertPolicy(QComboBox::NoInsert);
  for (int n = StftMinFFT; n <= StftMaxFFT; n *= 2) cbFFT->addItem(QString::number(n));
  AddLabel(FControls, "Hop");
  cbHop = Add(FControls, new QComboBox(FControls), 52);
  for (int d : HopDivisors) cbHop->addItem(d == 1 ? QStringLiteral("1") : QStringLiteral("1/%1").arg(d));
  cbWnd = Add(FControls, new QComboBox(FControls), 100);
  cbWnd->setMaxVisibleItems(20);
  for (int i = 0; i < WndCount; ++i) cbWnd->addItem(QString::fromUtf8(WndInfo[i].name));
  tbPar = Add(FControls, new QSlider(Qt::Horizontal, FControls), 64);
  tbPar->setRange(0, 256);
  tbPar->setPageStep(16);
  tbPar->setTickInterval(32);
  tbPar->setTickPosition(QSlider::TicksBelow);
  edPar = Add(FControls, new QLineEdit(FControls), 44);
  AddLabel(FControls, "Channel");
  cbChan = Add(FControls, new QComboBox(FControls), 64);
  AddLabel(FControls, "Colours");
  cbMap = Add(FControls, new QComboBox(FControls), 66);
  for (int m = 0; m < ColorMapCount; ++m) cbMap->addItem(QString::fromUtf8(ColorMapName(TColorMapKind(m))));
  AddLabel(FControls, "dB");
  edLo = LevelBox(FControls);
  edHi = LevelBox(FControls);
  row->addStretch(1);
}

void TSpectrogramPage::Connect() {
  connect(cbFFT, &QComboBox::activated, this, [this] { ApplyFFTText(); });
  connect(cbFFT->lineEdit(), &QLineEdit::editingFinished, this, [this] { ApplyFFTText(); });
  connect(cbHop, &QComboBox::currentIndexChanged, this, [this](int i) {
    TStftSet s = FSet;
    s.hop = s.fft / HopDivisors[std::size_t(Clamp<int>(i, 0, int(HopDivisors.size()) - 1))];
    SetSettings(s);
  });
  connect(cbWnd, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i < 0 || i >= WndCount) return;
    TStftSet s = FSet;
    s.wnd = TWnd(i);
    s.par = FPar[i];
    SetSettings(s);
  });
  connect(tbPar, &QSlider::valueChanged, this, [this] {
    Real f = 0;
    GetReal(tbPar, f);
    TStftSet s = FSet;
    s.par = SpanAt(WndInfo[s.wnd].span, Clamp<Real>(f, 0, 1));
    SetSettings(s);
  });
  connect(edPar, &QLineEdit::textEdited, this, [this] {
    Real v = 0;
    GetReal(edPar, v);
  });
  connect(edPar, &QLineEdit::editingFinished, this, [this] { ApplyParText(); });
  connect(cbChan, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0) FPreferred = i;
    SetChannel(i);
  });
  connect(cbMap, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (i >= 0 && i < ColorMapCount) SetColorMap(TColorMapKind(i));
  });
  connect(edLo, &QDoubleSpinBox::valueChanged, this, [this] { ApplyRangeBoxes(); });
  connect(edHi, &QDoubleSpinBox::valueChanged, this, [this] { ApplyRangeBoxes(); });
}

bool TSpectrogramPage::HasPar() const { return SpanOk(WndInfo[FSet.wnd].span); }

void TSpectrogramPage::ShowSettings() {
  const QSignalBlocker b1(cbFFT), b2(cbHop), b3(cbWnd), b4(tbPar);
  SetVal(cbFFT, std::to_string(FSet.fft));
  int hop = -1;
  for (std::size_t i = 0; i < HopDivisors.size(); ++i)
    if (FSet.fft / HopDivisors[i] == FSet.hop) hop = int(i);
  cbHop->setCurrentIndex(hop);
  SetInd(cbWnd, FSet.wnd);
  tbPar->setVisible(HasPar());
  edPar->setVisible(HasPar());
  if (HasPar()) {
    SetVal(tbPar, SpanPos(WndInfo[FSet.wnd].span, FSet.par));
    SetVal(edPar, WndParText(FSet.par));
  }
}

void TSpectrogramPage::ShowRange() {
  const QSignalBlocker b1(edLo), b2(edHi);
  edLo->setValue(Range().min);
  edHi->setValue(Range().max);
}

void TSpectrogramPage::SetSettings(TStftSet s) {
  // The engine's own clamping, read back so that the controls show what is computed.
  FEngine->SetSettings(s);
  s = FEngine->Settings();
  if (SpanOk(WndInfo[s.wnd].span)) FPar[s.wnd] = s.par;
  const bool changed = !(s == FSet);
  FSet = s;
  ShowSettings();
  if (changed) FCurve->Refresh();
}

void TSpectrogramPage::ApplyFFTText() {
  bool ok = false;
  const int n = cbFFT->currentText().trimmed().toInt(&ok);
  if (!ok || n < StftMinFFT || n > StftMaxFFT) {
    ShowSettings();
    return;
  }
  // The hop keeps its fraction.
  const int divisor = Max(1, FSet.fft / Max(1, FSet.hop));
  TStftSet s = FSet;
  s.fft = n;
  s.hop = Max(1, n / divisor);
  SetSettings(s);
}

void TSpectrogramPage::ApplyParText() {
  Real v = 0;
  if (!HasPar() || !GetReal(edPar, v)) {
    ShowSettings();
    return;
  }
  TStftSet s = FSet;
  s.par = SpanFit(WndInfo[s.wnd].span, v);
  SetSettings(s);
}

void TSpectrogramPage::SetRange(const Span& r) {
  FBar->SetRange(r);
  ShowRange();
}

void TSpectrogramPage::ApplyRangeBoxes() { SetRange({edLo->value(), edHi->value()}); }

void TSpectrogramPage::SetColorMap(TColorMapKind m) {
  FMap = m;
  FCurve->SetColors(TableOf(m));
  const QSignalBlocker b(cbMap);
  cbMap->setCurrentIndex(m);
}

void TSpectrogramPage::SetSignal(const XSet& channels, const std::vector<std::u16string>& names, Real rate, Real centre) {
  FChannels = channels;
  FRate = rate;
  FCentre = centre;
  {
    const QSignalBlocker b(cbChan);
    cbChan->clear();
    for (int i = 0; i < channels.Length(); ++i)
      cbChan->addItem(ToQ(std::size_t(i) < names.size() ? names[i] : FormatW(u"CH%d", {i + 1})));
    cbChan->setEnabled(channels.Length() > 1);
  }
  FChannel = -1;
  if (channels.Length() == 0) {
    SetInput(TStftInput());
    return;
  }
  SetChannel(FPreferred < channels.Length() ? FPreferred : 0);
}

void TSpectrogramPage::SetChannel(int c) {
  if (c < 0 || c >= FChannels.Length() || c == FChannel) return;
  FChannel = c;
  {
    const QSignalBlocker b(cbChan);
    cbChan->setCurrentIndex(c);
  }
  FCurve->SetName(GetWide(cbChan));
  SetInput(StftInputOf(FChannels[c], FRate, FCentre));
}

void TSpectrogramPage::SetInput(TStftInput in) {
  const bool any = in.src && in.src->Frames() > 0;
  FEngine->SetInput(std::move(in));
  ShowReadError();
  if (!any) {
    FCurve->SetChart(nullptr);
    FChart->SetBusy(false);
    return;
  }
  Span t = FEngine->Times(), f = FEngine->Freqs();
  // A single transform still covers a cell's width.
  if (!(t.max > t.min)) t = {t.min - 0.5 / FRate, t.max + 0.5 / FRate};
  FCurve->SetDataRect(t, f);
  FCurve->Refresh();
  FCurve->SetChart(FChart);
}

void TSpectrogramPage::ShowReadError() {
  const std::u16string e = FEngine->Error();
  if (e != FChart->TextBtm()) FChart->SetTextBtm(e);
}

void TSpectrogramPage::TileReady() {
  if (!FRefreshPosted.exchange(true)) FRefresh.Post();
}

bool TSpectrogramPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched != FChart || e->type() != QEvent::MouseButtonDblClick) return false;
  auto* m = static_cast<QMouseEvent*>(e);
  if (m->button() != Qt::LeftButton || m->modifiers() != Qt::NoModifier || !FCurve->Chart()) return false;
  const Real t = BottomValueAt(FChart, FChart->MsgPoint(m->position()));
  if (std::isnan(t) || !FOnPick) return false;
  FOnPick(t);
  return true;
}

}  // namespace zy
