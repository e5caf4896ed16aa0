// Form2's uncertainty view: the toggle between dose and relative-error maps,
// its legend and captions, the "dose ± error" read-outs and the median line.
// A file of its own, so that the window's layout and dose views in
// viewer_window.cpp read without the sidecar's cases.
#include <QCheckBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVariant>
#include <QStyleOptionFrame>
#include <algorithm>
#include <cmath>

#include "appearance.h"
#include "canvas.h"
#include "dose_views.h"
#include "milligray_readout.h"
#include "uncertainty_readout.h"
#include "uncertainty_shade.h"
#include "uncertainty_views.h"
#include "number_pattern.h"
#include "viewer_window.h"

namespace tessalin {
namespace {

// The width a line edit gives its text: its contents less the frame and the
// two-pixel side margins it keeps inside them.
int TextRoom(const QLineEdit* box) {
  QStyleOptionFrame option;
  option.initFrom(box);
  option.lineWidth = box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box);
  const QRect contents = box->style()->subElementRect(QStyle::SE_LineEditContents, &option, box);
  const QMargins margins = box->textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The smallest size a read-out's text is set in to keep its error shown.
constexpr int MIN_READOUT_PIXELS = 9;

struct MapCaption {
  const char* label;
  const char* dose;
  const char* error;
};
// The error maps' captions say which error: the relative one, in per cent
// of the dose (the read-outs' "±" is in per cent of the air kerma). On two
// lines, the second one smaller, so that they clear the "Z (mm)" above the
// axis.
#define RELATIVE_ERROR_LINE "<br><small>relative standard error (%)</small>"
constexpr MapCaption MAP_CAPTIONS[] = {
    {"Label13", "Primary dose", "Primary dose" RELATIVE_ERROR_LINE},
    {"Label21", "Scattered dose", "Scattered dose" RELATIVE_ERROR_LINE},
    {"Label22", "Total dose", "Total dose" RELATIVE_ERROR_LINE}};
#undef RELATIVE_ERROR_LINE

}  // namespace

void Form2::BuildUncertaintyControls() {
  // Right of the legend, left of the X and Z read-outs: the one free place
  // beside the maps it switches.
  ErrorMapsCheck = new QCheckBox("Uncertainty", layout_);
  ErrorMapsCheck->setObjectName("ErrorMapsCheck");
  ErrorMapsCheck->setGeometry(TwipsRect(11520, 6810, 1590, 345));
  ErrorMapsCheck->setFont(SerifFont(11));
  ErrorMapsCheck->setToolTip(ErrorMapsTip(ERROR_FULL_SCALE));
  connect(ErrorMapsCheck, &QCheckBox::toggled, this, &Form2::ShowErrorMaps);

  // Under the plane's range, which it belongs to, above the legend.
  // A size smaller than the read-outs': the line names its quantity in
  // full and must end before the profile.
  MedianErrorLabel = MakeLabel(layout_, "MedianErrorLabel", QString(), 9600, 6435, 6360, 330,
                               Qt::black, SerifFont(9));
  // Under the toggle, right of the legend's numbers: the one free place
  // beside the error legend that the picture of the maps shows too.
  KermaErrorNote = MakeLabel(layout_, "KermaErrorNote", QString(), 11520, 7230, 1650, 750,
                             Qt::black, SerifFont(9));
  KermaErrorNote->setVisible(false);
  ShowUncertaintyState();
}

QString Form2::ErrorMapsTip(double fullScale) {
  const QString scale = QString::fromStdString(PlainNumberText(100 * fullScale));
  return QStringLiteral(
             "3 つの Axial 画像を、線量と線量の相対標準誤差とで切り替えます。\n"
             "色の目盛りは 0〜%1 %：表示中の面で線量が最大値の %2 % 以上のセルの\n"
             "誤差の 95 % が入る切りのよい値で、面を選ぶたびに選び直します。\n"
             "%1 % 以上は最も濃い緑です。灰色は線量のないセルです。")
      .arg(scale, QString::fromStdString(PlainNumberText(100 * SCALE_DOSE_FRACTION)));
}

void Form2::ShowUncertaintyState() {
  const bool available = Uncertainty() != nullptr;
  if (!available && ErrorMapsCheck->isChecked())
    ErrorMapsCheck->setChecked(false);  // back to the dose legend
  ErrorMapsCheck->setEnabled(available);
  MedianErrorLabel->setVisible(available);
  ErrorMapsCheck->setToolTip(ErrorMapsTip(available ? errorScale_ : ERROR_FULL_SCALE));
  if (available) {
    MedianErrorLabel->setText(QString::fromStdString(
        MedianErrorLine(CentralMedianError(Uncertainty()->RelativeError, axialPlane_))));
  }
}

void Form2::DrawMaps() {
  if (Uncertainty()) FollowErrorScale();
  if (ErrorMapsCheck->isChecked() && Uncertainty()) {
    DrawErrorMaps(*Picture3, *Picture1, *Picture2, Uncertainty()->RelativeError, axialPlane_,
                  loaded_->Header.PhantomA, loaded_->Header.PhantomB, errorScale_);
  } else {
    DrawAxialMaps(*Picture3, *Picture1, *Picture2, *loaded_->Dose, axialPlane_,
                  loaded_->Header.PhantomA, loaded_->Header.PhantomB);
  }
  if (Uncertainty()) {
    MedianErrorLabel->setText(QString::fromStdString(
        MedianErrorLine(CentralMedianError(Uncertainty()->RelativeError, axialPlane_))));
  }
}

void Form2::FollowErrorScale() {
  const double scale = ErrorMapScale(*loaded_->Dose, Uncertainty()->RelativeError, axialPlane_);
  ErrorMapsCheck->setToolTip(ErrorMapsTip(scale));
  if (scale == errorScale_) return;
  errorScale_ = scale;
  if (ErrorMapsCheck->isChecked()) ShowLegend(true);
}

bool Form2::ShowErrorMapsOf(bool shown) {
  if (shown && !ErrorMapsCheck->isEnabled()) return false;
  ErrorMapsCheck->setChecked(shown);
  return true;
}

void Form2::ShowErrorMaps(bool shown) {
  ShowLegend(shown);
  for (const MapCaption& caption : MAP_CAPTIONS) {
    if (auto* label = findChild<QLabel*>(caption.label)) {
      label->setText(shown ? caption.error : caption.dose);
      fit_.Replace(label);
    }
  }
  // The maps follow at once, for the plane chosen last.
  if (ResultLoaded()) {
    for (Canvas* canvas : {Picture1, Picture2, Picture3, Picture6}) canvas->Clear();
    if (!axialViewsBlank_) DrawMaps();
    DrawSagittal();
    RefreshReadouts();
  }
}

void Form2::DrawSagittal() {
  DrawSagittalMap(*Picture6, *loaded_->Dose, loaded_->Header.PhantomB);
  if (ErrorMapsCheck->isChecked()) DrawSagittalDoseScale(*Picture6, AirKerma());
}

void Form2::FollowKermaUnit() {
  ProfileLegend->setText(ProfileLegendText(AirKerma().has_value()));
  fit_.Replace(ProfileLegend);
  ShowLegend(ErrorMapsCheck->isChecked());
  if (!ResultLoaded()) return;
  // The profile's scale and the sagittal map's own scale carry the unit too;
  // a blank profile (a plane beyond the phantom) stays blank.
  if (!axialViewsBlank_) {
    Picture5->Clear();
    profileHalfWidth_ = DrawProfile(*Picture5, *loaded_->Dose, axialPlane_,
                                    loaded_->Header.PhantomA, loaded_->Header.PhantomB, AirKerma());
  }
  if (ErrorMapsCheck->isChecked()) {
    Picture6->Clear();
    DrawSagittal();
  }
}

void Form2::ShowLegend(bool shown) {
  Picture7->Clear();
  if (shown) {
    DrawErrorLegend(*Picture7);
  } else {
    DrawLegend(*Picture7);
  }
  // The dose's colours stay those of its fractions of the kerma; with a kerma
  // in effect the numbers beside them are the same doses in mGy.
  const std::optional<KermaScale> kerma = Kerma();
  const bool milliGray = !shown && kerma.has_value();
  LegendUnit->setText(shown       ? ERROR_LEGEND_UNIT
                      : milliGray ? MILLIGRAY_LEGEND_UNIT
                                  : DOSE_LEGEND_UNIT);
  fit_.Replace(LegendUnit);
  Label24->setText(milliGray ? QStringLiteral("mGy") : QStringLiteral("%"));
  fit_.Replace(Label24);
  std::array<QString, LEGEND_TICKS> texts;
  const auto errorTexts = ErrorLegendLabels(errorScale_);
  const auto doseTexts = DoseLegendLabels();
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (shown) {
      texts[k] = QString::fromStdString(errorTexts[k]);
    } else if (milliGray) {
      const double percent =
          100.0 * static_cast<double>(texts.size() - 1 - k) / static_cast<double>(texts.size() - 1);
      texts[k] = QString::fromStdString(MilliGrayScaleText(percent, kerma->MilliGray));
    } else {
      texts[k] = doseTexts[k];
    }
  }
  // Numbers other than the layout's own stand right-aligned near the
  // canvas's edge, clear of the ticks ("≥100", "20.00"); mGy numbers too
  // wide for that room are all set a little smaller, down to a legible size.
  const int right = Picture7->width() - Picture7->BorderWidth() - 2;
  const int left = Picture7->BorderWidth() +
                   static_cast<int>(std::ceil(Picture7->Scale().ToPixel(6, 0).x())) + 1;
  QFont font = fit_.FontOf(legendLabels_[0]);
  if (milliGray && font.pixelSize() > 0) {
    for (int pixels = font.pixelSize(); pixels >= MIN_READOUT_PIXELS; --pixels) {
      font.setPixelSize(pixels);
      const QFontMetrics metrics(font);
      int widest = 0;
      for (const QString& text : texts) widest = std::max(widest, metrics.horizontalAdvance(text));
      if (widest + 4 <= right - left) break;
    }
  }
  for (std::size_t k = 0; k < legendLabels_.size(); ++k) {
    QLabel* label = legendLabels_[k];
    label->setText(texts[k]);
    fit_.Replace(label);
    if (!shown && !milliGray) continue;
    label->setFont(font);
    const int width = label->sizeHint().width();
    label->setGeometry(right - width, label->y(), width, label->height());
  }
  ShowKermaErrorNote(shown ? kerma : std::nullopt);
}

void Form2::ShowKermaErrorNote(const std::optional<KermaScale>& kerma) {
  const bool noted = ResultLoaded() && kerma && kerma->RelativeSigma > 0;
  if (noted) {
    const double percent = 100 * kerma->RelativeSigma;
    KermaErrorNote->setText(
        QStringLiteral("Kerma \u00b1%1 %:\nnot in these maps,\nin mGy read-outs")
            .arg(QString::fromStdString(FormatNumber(percent, percent < 1 ? "##0.00" : "##0.0"))));
    fit_.Replace(KermaErrorNote);
  }
  KermaErrorNote->setVisible(noted);
}

void Form2::ShowDoseReadout(QLineEdit* box, DoseComponent component, int cellX, int cellZ) {
  const double dose = (*loaded_->Dose)(component, cellX, axialPlane_, cellZ);
  const double error =
      Uncertainty() ? Uncertainty()->RelativeError(component, cellX, axialPlane_, cellZ) : 0.0;
  ShowFittedText(box, DoseReadoutTexts(dose, error), QStringLiteral("% of air kerma"));
}

void Form2::ShowFittedText(QLineEdit* box, const std::vector<std::string>& texts,
                           const QString& unit) const {
  // The box's own face (at the layout's scale): a smaller one is only lent.
  const QFont base = fit_.FontOf(box);
  // The error is never dropped where it is largest: the texts with the
  // spread are tried at the box's size, then at smaller sizes down to one
  // still legible; the value alone only when a text has no spread at all.
  const std::vector<std::string> withSpread(texts.begin(),
                                            texts.end() - (texts.size() > 1 ? 1 : 0));
  const int room = TextRoom(box);
  QFont font = base;
  std::string shown;
  for (int pixels = base.pixelSize(); pixels >= MIN_READOUT_PIXELS; --pixels) {
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const auto width = [&metrics](const std::string& text) {
      return metrics.horizontalAdvance(QString::fromStdString(text));
    };
    shown = FitReadoutText(withSpread, width, room);
    if (width(shown) <= room) break;
  }
  if (shown.empty()) {
    font = base;
    shown = texts.empty() ? std::string() : texts.back();
  }
  box->setFont(font);
  box->setText(QString::fromStdString(shown));
  box->setCursorPosition(0);
  // The whole text, with its unit, whatever form the box had room for.
  box->setToolTip(texts.size() > 1 ? QString::fromStdString(texts.front()) + " " + unit +
                                         QStringLiteral("\n± one standard error, in the same unit")
                                   : QString());
}

}  // namespace tessalin
