#include "kerma_export_strip.h"

#include <QFontInfo>
#include <QFrame>
#include <algorithm>
#include <cmath>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "appearance.h"
#include "ctdivol_box.h"
#include "number_pattern.h"

namespace tessalin {
namespace {

// The strip's row, in twips: boxes a little taller than the % read-outs
// above (room for "± error" in the serif face), centred in the strip; labels
// share the boxes' height and centre their text on it.
constexpr int BOX_BELOW_LAYOUT = 105;
constexpr int BOX_HEIGHT = 390;

const QString KERMA_TIP = QStringLiteral(
    "このスキャン（同じスペクトル・SAD・線束の大きさ）で、ファントムを置かずに\n"
    "回転中心で測った空気中の空気カーマ（mGy）。例：電離箱で測った 100 mAs あたりの値。\n"
    "入力すると線量を mGy でも表示し、結果ファイルの横（名前.airkerma）に保存します。\n"
    "空にすると消します。");
const QString MILLIGRAY_TIP =
    QStringLiteral("空気カーマ（左）を入力すると、マウス位置の線量を mGy で表示します");
// Shown beside the empty kerma box when the one kept beside the result is not used.
const QString STORED_NOT_USED = QStringLiteral("保存値は使えません");

// The note beside the kerma box: from its left (twips) to at most the
// right, clear of the mGy read-outs' first label.
constexpr int NOTE_LEFT = 6900, NOTE_RIGHT = 9250;
constexpr int STRIP_ROW_HEIGHT = 600;  // the strip's height
const QColor NOTE_COLOR(160, 0, 0);

// "CTDIvol 12.3 mGy (32 cm), from body32_120kV" on two lines, broken after
// the CTDIvol and its phantom, each cut short with "…" where it would not
// fit width pixels in font (a long CTDI result's name); the tooltip has it
// whole.
// In a face a fifth smaller than the label's own (which the layout's fit
// sets), as rich text, so that the label's face itself never changes.
QString SourceLines(const QString& source, const QFont& labelFont, int width) {
  const int cut = source.indexOf(QStringLiteral(" cm), "));
  QStringList lines =
      cut < 0 ? QStringList{source} : QStringList{source.left(cut + 5), source.mid(cut + 6)};
  QFont font = labelFont;
  const int pixels = std::max(8, QFontInfo(labelFont).pixelSize() * 4 / 5);
  font.setPixelSize(pixels);
  const QFontMetrics metrics(font);
  for (QString& line : lines)
    line = metrics.elidedText(line, Qt::ElideRight, width).toHtmlEscaped();
  return QStringLiteral("<span style='font-size:%1px'>%2</span>")
      .arg(pixels)
      .arg(lines.join(QStringLiteral("<br>")));
}

double SignificantDigits(double value, int digits) {
  if (!(value > 0) || !std::isfinite(value)) return value;
  const double unit = std::pow(10.0, std::floor(std::log10(value)) - (digits - 1));
  return std::round(value / unit) * unit;
}

// As rich text a tooltip wraps a long line (the kerma file's reasons run to
// two hundred characters) instead of running off the screen.
QString WrappingTip(const QString& text) {
  return "<p>" + text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")) + "</p>";
}

// A label of the strip: its text centred on the row, ending at right (twips)
// when alignRight, else starting at left.
QLabel* AddStripLabel(QWidget* parent, int layoutHeight, const QString& name, const QString& text,
                      const QFont& font, int at, bool alignRight) {
  QLabel* label = MakeLabel(parent, name, text, at, layoutHeight + BOX_BELOW_LAYOUT, -1, BOX_HEIGHT,
                            Qt::black, font);
  label->setAlignment(Qt::AlignVCenter | (alignRight ? Qt::AlignRight : Qt::AlignLeft));
  if (alignRight) label->move(Twips(at) - label->width(), label->y());
  return label;
}

QLineEdit* AddStripBox(QWidget* parent, int layoutHeight, const QString& name, int left, int width,
                       const QColor& textColor) {
  return MakeTextBox(
      parent, name, TwipsRect(left, layoutHeight + BOX_BELOW_LAYOUT, width, BOX_HEIGHT), textColor);
}

}  // namespace

KermaExportStrip::KermaExportStrip(QWidget* parent, int layoutHeight) : QWidget(parent) {
  const int top = Twips(layoutHeight);
  setObjectName("KermaExportStrip");
  setGeometry(0, top, parent->width(), parent->height() - top);
  const QFont serif = SerifFont(12);
  const QFont unit = SerifFont(11);
  // An etched rule sets the strip off from the layout above it.
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(Twips(120), Twips(layoutHeight), Twips(21855) - Twips(120), 2);
  // The kerma under the left column and the sagittal map, its box in line
  // with the distance box Text6 above it.
  QLabel* kermaLabel =
      AddStripLabel(this, layoutHeight, "AirKermaLabel",
                    QStringLiteral("空気カーマ（回転中心、空中）="), GothicFont(11), 4740, true);
  kermaLabel->setToolTip(KERMA_TIP);
  AirKermaBox = AddStripBox(this, layoutHeight, "AirKermaBox", 4800, 1395, Qt::black);
  AirKermaBox->setToolTip(KERMA_TIP);
  AddStripLabel(this, layoutHeight, "AirKermaUnit", "mGy", unit, 4800 + 1395 + 60, false);
  StoredKermaNote = AddStripLabel(this, layoutHeight, "StoredKermaNote", STORED_NOT_USED,
                                  GothicFont(10), NOTE_LEFT, false);
  // As wide as the gap and nearly as tall as the strip: room for the two
  // lines of a kerma's source; the note alone stands centred as before.
  StoredKermaNote->setGeometry(
      TwipsRect(NOTE_LEFT, layoutHeight + 45, NOTE_RIGHT - NOTE_LEFT, STRIP_ROW_HEIGHT - 90));
  QPalette notePalette = StoredKermaNote->palette();
  notePalette.setColor(QPalette::WindowText, NOTE_COLOR);
  StoredKermaNote->setPalette(notePalette);
  StoredKermaNote->hide();
  connect(AirKermaBox, &QLineEdit::editingFinished, this, &KermaExportStrip::KermaEdited);
  // The CTDIvol in a popup: the row has no room for three more boxes. The
  // button stands left of the kerma's label, under the file list.
  CtdiVolButton =
      MakeButton(this, "CtdiVolButton", QStringLiteral("CTDIvol…"),
                 QRect(150, layoutHeight + BOX_BELOW_LAYOUT, 1140, BOX_HEIGHT), SerifFont(10));
  CtdiVolButton->setToolTip(
      QStringLiteral("コンソールの CTDIvol（mGy）から空気カーマを求めます：\n"
                     "同じビームの CTDI 計算の結果（作業フォルダ）の CTDIw を使います"));
  CtdiVolPopup = new QFrame(this, Qt::Popup);
  CtdiVolPopup->setObjectName("CtdiVolPopup");
  CtdiVolPopup->setFrameShape(QFrame::StyledPanel);
  CtdiVol = new CtdiVolBox(CtdiVolPopup);
  auto* popupLayout = new QVBoxLayout(CtdiVolPopup);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  popupLayout->addWidget(CtdiVol);
  connect(CtdiVolButton, &QPushButton::clicked, this, &KermaExportStrip::OpenCtdiVol);

  // The doses in mGy, coloured as the % boxes, each with its name and unit;
  // the middle one in line with the column of % boxes above, so the three
  // stand as one group between the kerma and the export button.
  constexpr int READOUT_PITCH = 3525, READOUT_WIDTH = 1425;  // twips
  const struct {
    QLineEdit** box;
    const char* name;
    const char* label;
    const char* caption;
    const char* unitLabel;
    int left;  // twips, of the box
    QColor color;
  } readouts[] = {
      {&PrimaryMilliGrayBox, "PrimaryMilliGrayBox", "PrimaryMilliGrayLabel", "Primary",
       "PrimaryMilliGrayUnit", 13800 - READOUT_PITCH, TEXT_RED},
      {&ScatteredMilliGrayBox, "ScatteredMilliGrayBox", "ScatteredMilliGrayLabel", "Scattered",
       "ScatteredMilliGrayUnit", 13800, TEXT_BLUE},
      {&TotalMilliGrayBox, "TotalMilliGrayBox", "TotalMilliGrayLabel", "Total",
       "TotalMilliGrayUnit", 13800 + READOUT_PITCH, Qt::black},
  };
  for (const auto& r : readouts) {
    AddStripLabel(this, layoutHeight, r.label, r.caption, serif, r.left - 75, true);
    *r.box = AddStripBox(this, layoutHeight, r.name, r.left, READOUT_WIDTH, r.color);
    AddStripLabel(this, layoutHeight, r.unitLabel, "mGy", unit, r.left + READOUT_WIDTH + 60, false);
  }

  ExportButton = MakeButton(this, "ExportButton", "Export",
                            QRect(20160, layoutHeight + 60, 1695, 480), SerifFont(12));
  ExportButton->setToolTip(
      QStringLiteral("表示中の結果を結果ファイルと同じフォルダに書き出します：\n"
                     "線量（と相対誤差）のボリューム（NRRD、3D ソフト用）、\n"
                     "表示中の Axial 面・Sagittal 面・プロファイルの CSV。\n"
                     "空気カーマが入力されていれば線量は mGy、なければ %。"));
  connect(ExportButton, &QPushButton::clicked, this, &KermaExportStrip::ExportClicked);

  // Built in the window's coordinates, as the layout above; moved into the
  // strip's own.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child != CtdiVolPopup) child->move(child->x(), child->y() - top);
  }
  EmptyMilliGray();
  SetResultLoaded(false);
}

void KermaExportStrip::SetResultLoaded(bool loaded) {
  AirKermaBox->setEnabled(loaded);
  CtdiVolButton->setEnabled(loaded);
  if (!loaded) CtdiVolPopup->hide();
  ExportButton->setEnabled(loaded);
}

void KermaExportStrip::OpenCtdiVol() {
  CtdiVolPopup->adjustSize();
  // Above the button: the strip is the window's last row.
  const QPoint corner = CtdiVolButton->mapToGlobal(QPoint(0, 0));
  CtdiVolPopup->move(corner.x(), corner.y() - CtdiVolPopup->height() - 2);
  CtdiVolPopup->show();
  CtdiVol->CtdiVolEdit->setFocus();
}

void KermaExportStrip::ShowKerma(std::optional<double> kerma, const QString& storedNote,
                                 const QString& source) {
  // A kerma worked out from a CTDIvol has as many digits as a double: the
  // box shows four significant ones (CTDIw is known to a per cent at best),
  // the tooltip and every mGy value use it whole.
  const double shown =
      kerma && !source.isEmpty() ? SignificantDigits(*kerma, 4) : kerma.value_or(0);
  AirKermaBox->setText(kerma ? QString::fromStdString(PlainNumberText(shown)) : QString());
  AirKermaBox->setCursorPosition(0);
  ShowNote(kerma.has_value(), storedNote, source);
}

void KermaExportStrip::ShowNote(bool kerma, const QString& storedNote, const QString& source) {
  const bool note = !storedNote.isEmpty() && !kerma;
  // The note's place says where a kerma from a CTDIvol came from while it is
  // in effect (the note shows only while none is), in two short lines.
  const bool fromCtdiVol = kerma && !source.isEmpty();
  QPalette palette = StoredKermaNote->palette();
  palette.setColor(QPalette::WindowText, fromCtdiVol ? QColor(Qt::black) : NOTE_COLOR);
  StoredKermaNote->setPalette(palette);
  // In the face the layout gives it now, so this is called again after a fit.
  StoredKermaNote->setText(
      fromCtdiVol ? SourceLines(source, StoredKermaNote->font(), StoredKermaNote->width() - 2)
                  : STORED_NOT_USED);
  StoredKermaNote->setVisible(note || fromCtdiVol);
  StoredKermaNote->setToolTip(note ? WrappingTip(storedNote) : fromCtdiVol ? source : QString());
  AirKermaBox->setToolTip(note ? WrappingTip(storedNote + "\n\n" + KERMA_TIP) : KERMA_TIP);
}

void KermaExportStrip::EmptyMilliGray() {
  for (QLineEdit* box : {PrimaryMilliGrayBox, ScatteredMilliGrayBox, TotalMilliGrayBox}) {
    box->clear();
    box->setToolTip(MILLIGRAY_TIP);
  }
}

}  // namespace tessalin
