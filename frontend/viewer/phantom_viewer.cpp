/*
 * PhantomViewer shows one loaded phantom result as three orthogonal slices through a current cell,
 * a colour bar, a profile graph along a drawn line, pointer read-outs, a CTDI table and a kerma
 * strip. Open loads a record and passes it to Show, which resets the cell to the largest dose,
 * finds the beam, reapplies any kept kerma and redraws everything. The shared state is the result,
 * the current cell, the optional kerma scale and the profile line. Clicks, moves, the boxes and
 * the choices change one of these and then call the Redraw and Update methods that depend on it.
 * Resizes reach eventFilter, which redraws only the canvas that changed.
 */
#include "phantom_viewer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cmath>

#include "appearance.h"
#include "air_kerma.h"
#include "canvas.h"
#include "ctdi_calibration.h"
#include "ctdivol_box.h"
#include "dose_export.h"
#include "message_box.h"
#include "number_input.h"
#include "number_pattern.h"
#include "phantom_export.h"
#include "phantom_readout.h"
#include "pictures.h"
#include "uncertainty_shade.h"

namespace tessalin {
namespace {

// The beam of a phantom result as the kept-kerma file compares it: the
// racetrack result's header carries the same three facts.
ResultHeader ScanHeaderOf(const ScanBeam& beam) {
  // Only the spectrum, the source–axis distance and the two beam widths are copied; every other
  // header field keeps its default.
  ResultHeader header;
  header.ConditionComment = beam.Spectrum;
  header.SourceAxisDistance = beam.SadCm;
  header.BeamWidthRotation = beam.BeamRotationCm;
  header.BeamWidthAxial = beam.BeamAxialCm;
  return header;
}

// View index v follows this order: crossLines_ 2v and 2v+1 and profileLines_[v]. Because
// profileLines_ is also indexed by casting the orientation itself, the enum's numeric values must
// follow the same order.
constexpr SliceOrientation ORIENTATIONS[3] = {SliceOrientation::Axial, SliceOrientation::Coronal,
                                              SliceOrientation::Sagittal};

QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// Each slice canvas and the profile start with the same border, grey background and expanding
// minimum size of 160 × 140.
Canvas* MakeView(QWidget* parent, const char* name) {
  auto* canvas = new Canvas(parent);
  canvas->setObjectName(name);
  canvas->SetBorderWidth(1);
  canvas->SetBackground(QColor(236, 236, 236));
  canvas->setMinimumSize(160, 140);
  canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return canvas;
}

QLabel* MakeReadout(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The minimum width keeps the side column from narrowing and widening as the read-out texts
  // change.
  label->setMinimumWidth(150);
  return label;
}

}  // namespace

// Everything is built here with no result loaded; most handlers return early until Show has set
// result_.
PhantomViewer::PhantomViewer() : QWidget(nullptr) {
  setObjectName("PhantomViewer");
  setWindowTitle(QStringLiteral("ファントム結果"));
  setWindowIcon(ProgramIcon());
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setHorizontalSpacing(8);
  layout->setVerticalSpacing(4);

  TitleLabel = new QLabel(this);
  TitleLabel->setObjectName("TitleLabel");
  // Two lines of its own; wrapped, its height would follow the views' and be cut.
  TitleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Five columns: the three views, the colour bar and the side column.
  layout->addWidget(TitleLabel, 0, 0, 1, 5);

  AxialTitle = new QLabel(this);
  AxialTitle->setObjectName("AxialTitle");
  CoronalTitle = new QLabel(this);
  CoronalTitle->setObjectName("CoronalTitle");
  SagittalTitle = new QLabel(this);
  SagittalTitle->setObjectName("SagittalTitle");
  layout->addWidget(AxialTitle, 1, 0);
  layout->addWidget(CoronalTitle, 1, 1);
  layout->addWidget(SagittalTitle, 1, 2);
  AxialView = MakeView(this, "AxialView");
  CoronalView = MakeView(this, "CoronalView");
  SagittalView = MakeView(this, "SagittalView");
  layout->addWidget(AxialView, 2, 0);
  layout->addWidget(CoronalView, 2, 1);
  layout->addWidget(SagittalView, 2, 2);
  ColourBar = new Canvas(this);
  ColourBar->setObjectName("ColourBar");
  ColourBar->setFixedWidth(110);
  ColourBar->setMinimumHeight(140);
  // The bar spans the title row and the view row, beside the three slices.
  layout->addWidget(ColourBar, 1, 3, 2, 1);

  auto* hint = new QLabel(
      QStringLiteral("クリック：その点を通る断面を表示　ドラッグ：線に沿ったプロファイル"), this);
  hint->setObjectName("HintLabel");
  // The hint and the profile span the four left columns under the views and the bar.
  layout->addWidget(hint, 3, 0, 1, 4);
  ProfileView = MakeView(this, "ProfileView");
  ProfileView->SetBackground(Qt::white);
  ProfileView->setMinimumHeight(150);
  layout->addWidget(ProfileView, 4, 0, 1, 4);
  // Spare height goes 3 : 2 to the slice views and the profile.
  layout->setRowStretch(2, 3);
  layout->setRowStretch(4, 2);

  // The side column: position, what is shown, read-outs, CTDI, kerma, buttons.
  auto* side = new QVBoxLayout;
  side->setSpacing(6);
  auto* position = new QGroupBox(QStringLiteral("断面の位置 (mm)"), this);
  position->setObjectName("PositionGroup");
  auto* positionLayout = new QGridLayout(position);
  // Pointers to the members let one loop create, name and lay out the three boxes.
  QLineEdit** boxes[3] = {&PositionX, &PositionY, &PositionZ};
  const char* names[3] = {"PositionX", "PositionY", "PositionZ"};
  const char* axes[3] = {"X", "Y", "Z"};
  for (int a = 0; a < 3; ++a) {
    *boxes[a] = new QLineEdit(position);
    (*boxes[a])->setObjectName(names[a]);
    (*boxes[a])->setMaximumWidth(80);
    // Each axis's label takes an even column and its box the odd column after it.
    positionLayout->addWidget(new QLabel(QString::fromLatin1(axes[a]), position), 0, 2 * a);
    positionLayout->addWidget(*boxes[a], 0, 2 * a + 1);
    // Return in any of the boxes moves the slices just as the button does.
    connect(*boxes[a], &QLineEdit::returnPressed, this, &PhantomViewer::OnMoveClick);
  }
  MoveButton = new QPushButton(QStringLiteral("移動"), position);
  MoveButton->setObjectName("MoveButton");
  MaximumButton = new QPushButton(QStringLiteral("最大線量の点へ"), position);
  MaximumButton->setObjectName("MaximumButton");
  positionLayout->addWidget(MoveButton, 1, 0, 1, 2);
  positionLayout->addWidget(MaximumButton, 1, 2, 1, 4);
  side->addWidget(position);
  connect(MoveButton, &QPushButton::clicked, this, &PhantomViewer::OnMoveClick);
  connect(MaximumButton, &QPushButton::clicked, this, [this] {
    if (!result_) return;
    // The current cell jumps to the largest dose, and the slices and read-out texts are redrawn.
    cell_ = MaximumDoseCell(*result_);
    RedrawSlices();
    UpdateTexts();
  });

  auto* shown = new QGroupBox(QStringLiteral("表示"), this);
  auto* shownLayout = new QHBoxLayout(shown);
  MapChoice = new QComboBox(shown);
  MapChoice->setObjectName("MapChoice");
  MapChoice->addItem(QStringLiteral("線量"));
  MapChoice->addItem(QStringLiteral("不確かさ（合計の相対標準誤差）"));
  ComponentChoice = new QComboBox(shown);
  ComponentChoice->setObjectName("ComponentChoice");
  ComponentChoice->addItem(QStringLiteral("合計"));
  ComponentChoice->addItem(QStringLiteral("一次線"));
  ComponentChoice->addItem(QStringLiteral("散乱線"));
  shownLayout->addWidget(MapChoice, 1);
  shownLayout->addWidget(ComponentChoice);
  side->addWidget(shown);
  // The component choice only applies to the dose map, so it is disabled for the uncertainty map.
  // Both choices redraw the slices and the bar, because Style reads both.
  const auto restyle = [this] {
    ComponentChoice->setEnabled(MapChoice->currentIndex() == 0);
    RedrawSlices();
    RedrawBar();
  };
  connect(MapChoice, &QComboBox::currentIndexChanged, this, restyle);
  connect(ComponentChoice, &QComboBox::currentIndexChanged, this, restyle);

  auto* readout = new QGroupBox(QStringLiteral("ポインタの位置の値"), this);
  readout->setObjectName("ReadoutGroup");
  auto* readoutLayout = new QGridLayout(readout);
  ReadoutPosition = MakeReadout(readout, "ReadoutPosition");
  ReadoutMaterial = MakeReadout(readout, "ReadoutMaterial");
  ReadoutPrimary = MakeReadout(readout, "ReadoutPrimary");
  ReadoutScattered = MakeReadout(readout, "ReadoutScattered");
  ReadoutTotal = MakeReadout(readout, "ReadoutTotal");
  const QString captions[5] = {QStringLiteral("位置"), QStringLiteral("物質"),
                               QStringLiteral("一次線"), QStringLiteral("散乱線"),
                               QStringLiteral("合計")};
  QLabel* values[5] = {ReadoutPosition, ReadoutMaterial, ReadoutPrimary, ReadoutScattered,
                       ReadoutTotal};
  for (int i = 0; i < 5; ++i) {
    // Captions go in column 0 and values in column 1, one row for each of the five read-outs.
    readoutLayout->addWidget(new QLabel(captions[i], readout), i, 0);
    readoutLayout->addWidget(values[i], i, 1);
  }
  side->addWidget(readout);

  CtdiGroup = new QGroupBox(QStringLiteral("CTDI"), this);
  CtdiGroup->setObjectName("CtdiGroup");
  auto* ctdiLayout = new QVBoxLayout(CtdiGroup);
  CtdiTable = new QTableWidget(CtdiGroup);
  CtdiTable->setObjectName("CtdiTable");
  // The table is read-only; its texts are rebuilt by UpdateCtdiTable.
  CtdiTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CtdiTable->verticalHeader()->hide();
  CtdiTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  CtdiTable->setMinimumHeight(120);
  ctdiLayout->addWidget(CtdiTable);
  auto* ctdiVol = new QHBoxLayout;
  ctdiVol->addWidget(new QLabel(QStringLiteral("この結果の CTDIvol"), CtdiGroup));
  CtdiVolBox = new QLineEdit(CtdiGroup);
  CtdiVolBox->setObjectName("CtdiVolBox");
  CtdiVolBox->setMaximumWidth(80);
  ctdiVol->addWidget(CtdiVolBox);
  ctdiVol->addWidget(new QLabel(QStringLiteral("mGy"), CtdiGroup));
  CtdiVolButton = new QPushButton(QStringLiteral("mGy で表示"), CtdiGroup);
  CtdiVolButton->setObjectName("CtdiVolButton");
  ctdiVol->addWidget(CtdiVolButton);
  ctdiLayout->addLayout(ctdiVol);
  connect(CtdiVolBox, &QLineEdit::returnPressed, this, &PhantomViewer::OnCtdiVolClick);
  connect(CtdiVolButton, &QPushButton::clicked, this, &PhantomViewer::OnCtdiVolClick);
  // Stretch 1 gives the table the side column's spare height; the group stays hidden until Show
  // finds CTDI figures.
  side->addWidget(CtdiGroup, 1);
  CtdiGroup->hide();

  // The CTDIvol entry that turns the doses into mGy sits here; until it is
  // set the strip only says which unit the doses are in.
  KermaScaleStrip = new QGroupBox(QStringLiteral("mGy への換算（CTDIvol）"), this);
  KermaScaleStrip->setObjectName("KermaScaleStrip");
  auto* stripLayout = new QVBoxLayout(KermaScaleStrip);
  KermaSourceLabel = new QLabel(KermaScaleStrip);
  KermaSourceLabel->setObjectName("KermaSourceLabel");
  KermaSourceLabel->setWordWrap(true);
  stripLayout->addWidget(KermaSourceLabel);
  // The qualified name is needed because the member CtdiVolBox, the plain line edit, hides the
  // class name inside this class.
  ConsoleCtdiVol = new tessalin::CtdiVolBox(KermaScaleStrip);
  ConsoleCtdiVol->setObjectName("ConsoleCtdiVol");
  stripLayout->addWidget(ConsoleCtdiVol);
  connect(ConsoleCtdiVol, &tessalin::CtdiVolBox::KermaChosen, this,
          [this](const KermaScale& scale, const CtdiVolSource& from) {
            // The scale is applied before saving, so the doses change to mGy even when the write
            // fails.
            SetKermaScale(scale);
            // Kept beside the record, so that the result opens in mGy again.
            if (!result_ || !beam_) return;
            try {
              WriteAirKerma(result_->RecordFile, ScanHeaderOf(*beam_), scale.MilliGray, from);
            } catch (const std::exception& e) {
              ShowMessage(this,
                          QStringLiteral("*** 空気カーマを保存できません ***\n\n") +
                              QString::fromStdString(e.what()),
                          MessageIcon::Exclamation);
            }
          });
  side->addWidget(KermaScaleStrip);

  auto* buttons = new QHBoxLayout;
  ExportButton = new QPushButton(QStringLiteral("エクスポート"), this);
  ExportButton->setObjectName("ExportButton");
  CloseButton = new QPushButton(QStringLiteral("閉じる"), this);
  CloseButton->setObjectName("CloseButton");
  buttons->addWidget(ExportButton);
  buttons->addWidget(CloseButton);
  // The stretch pushes the export and close buttons to the bottom of the column.
  side->addStretch();
  side->addLayout(buttons);
  connect(ExportButton, &QPushButton::clicked, this, &PhantomViewer::OnExportClick);
  connect(CloseButton, &QPushButton::clicked, this, &QWidget::close);
  // The side column sits in column 4 and spans rows 1 to 4.
  layout->addLayout(side, 1, 4, 4, 1);
  // Only the view columns stretch; the bar's width is fixed and the side column keeps its natural
  // width.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 1);
  layout->setColumnStretch(2, 1);

  // Crosshairs: on each view, where the other two slices cut it; and the
  // profile's line.
  for (int v = 0; v < 3; ++v) {
    Canvas* view = ViewOf(ORIENTATIONS[v]);
    // The filter passes each view's resizes to eventFilter, which refits that slice.
    view->installEventFilter(this);
    for (int k = 0; k < 2; ++k) {
      CanvasLine* line = view->AddLine(QStringLiteral("Cross%1").arg(2 * v + k));
      line->SetColor(QColor(0, 90, 200));
      crossLines_[static_cast<std::size_t>(2 * v + k)] = line;
    }
    CanvasLine* profile = view->AddLine(QStringLiteral("ProfileLine%1").arg(v));
    profile->SetColor(QColor(0, 160, 0));
    profile->SetWidth(2);
    // A view's profile line is hidden until a profile is drawn on that view.
    profile->SetVisible(false);
    profileLines_[static_cast<std::size_t>(v)] = profile;
    const SliceOrientation orientation = ORIENTATIONS[v];
    connect(view, &Canvas::mousePressed, this,
            [this, orientation](Qt::MouseButton button, double h, double v) {
              if (button != Qt::LeftButton) return;
              // A press remembers where and on which view a drag may start, and moves the slices
              // to the point at once.
              dragStart_ = std::make_pair(orientation, std::array<double, 2>{h, v});
              PickOn(orientation, h, v);
            });
    connect(view, &Canvas::mouseMoved, this,
            [this, orientation](Qt::MouseButtons buttons, double h, double v) {
              // The read-outs follow the pointer whether or not a button is held.
              PointAt(orientation, h, v);
              // Only a left-button drag that began on this same view draws a line.
              if (!(buttons & Qt::LeftButton) || !dragStart_ || dragStart_->first != orientation) {
                return;
              }
              const Canvas* canvas = ViewOf(orientation);
              // The distance is converted into screen pixels, so the 4-pixel threshold is the same
              // at any zoom. For example, 2 mm at 0.5 mm per pixel is 4 pixels and draws a line;
              // shorter moves count as a click.
              const double pixels =
                  std::hypot((h - dragStart_->second[0]) / canvas->Scale().UnitsPerPixelX(),
                             (v - dragStart_->second[1]) / canvas->Scale().UnitsPerPixelY());
              if (pixels >= 4) {
                DrawProfileLine(orientation, dragStart_->second[0], dragStart_->second[1], h, v);
              }
            });
  }
  // The profile and the bar are filtered too, so they are redrawn at their new sizes.
  ProfileView->installEventFilter(this);
  ColourBar->installEventFilter(this);

  // Fits small screens: the views shrink, the side column keeps its texts.
  const QRect screen = QGuiApplication::primaryScreen() != nullptr
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, 1366, 768);
  // The window is at most 1500 × 900 and stays 40 and 60 pixels inside the screen; an available
  // 1366 × 728 gives 1326 × 668.
  resize(std::min(1500, screen.width() - 40), std::min(900, screen.height() - 60));
  // With no result this sets the strip's "kerma not set" text.
  UpdateTexts();
}

PhantomViewer::~PhantomViewer() = default;

// Sagittal is returned after the switch, so every path returns a canvas, even for a value outside
// the enum.
Canvas* PhantomViewer::ViewOf(SliceOrientation orientation) const {
  switch (orientation) {
    case SliceOrientation::Axial:
      return AxialView;
    case SliceOrientation::Coronal:
      return CoronalView;
    case SliceOrientation::Sagittal:
      break;
  }
  return SagittalView;
}

// Returns an empty text on success or the message to show. The wait cursor is restored on each
// path before returning or before Show redraws.
QString PhantomViewer::Open(const QString& recordPath) {
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    PhantomResult result = LoadPhantomResult(recordPath.toStdString());
    QApplication::restoreOverrideCursor();
    Show(std::move(result));
    return {};
  } catch (const PhantomResultError& error) {
    QApplication::restoreOverrideCursor();
    // A result's own problem gets its message from PhantomProblemMessage; memory and other
    // failures get a generic heading.
    return Utf8(PhantomProblemMessage(error));
  } catch (const std::bad_alloc&) {
    QApplication::restoreOverrideCursor();
    return QStringLiteral("*** ファントム結果を読み込めません ***\n\nメモリが足りません");
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    return QStringLiteral("*** ファントム結果を読み込めません ***\n\n詳細：") +
           QString::fromStdString(e.what());
  }
}

void PhantomViewer::Show(PhantomResult result) {
  // cell_ must be set before LargestSliceDose and the profile's Z, which both read it.
  result_ = std::move(result);
  cell_ = MaximumDoseCell(*result_);
  // The old profile is cleared and its lines hidden first. RedrawSlices redraws any visible line
  // from the stored endpoints, which belong to the previous result.
  profile_.clear();
  for (CanvasLine* line : profileLines_) line->SetVisible(false);
  // The dose full scale rests on this largest value, which is computed once per result through the
  // starting cell.
  largestPercent_ = LargestSliceDose(*result_, cell_);
  const PhantomResult& r = *result_;
  // Until the user draws one, the profile runs across the phantom (along X)
  // through the largest dose, as the picture's does.
  const std::array<double, 2> across = GridEdgesMm(r.Grid, 0);
  const double z = r.Grid.CentreMm(2, cell_[2]);
  std::string title = r.RecordFile.filename().string() + "　スペクトル " + r.Spectrum + "、" +
                      tsl2::PlainNumberText(r.HistoriesSimulated) + " ヒストリー";
  // The median is a fraction shown in per cent with one decimal: 0.0234 becomes "2.3 %".
  if (r.MedianRelativeError) {
    title += "、合計線量の相対標準誤差の中央値 " +
             tsl2::FormatNumber(100 * *r.MedianRelativeError, "#0.0") + " %";
  }
  const tsl2::VolumeGrid& g = r.Grid;
  title += "\nグリッド " + std::to_string(g.cells[0]) + " × " + std::to_string(g.cells[1]) + " × " +
           std::to_string(g.cells[2]) + "、セル " + tsl2::PlainNumberText(g.cellMm[0]) + " × " +
           tsl2::PlainNumberText(g.cellMm[1]) + " × " + tsl2::PlainNumberText(g.cellMm[2]) +
           " mm（X 横、Y 体軸、Z 厚さ方向、回転中心から）";
  TitleLabel->setText(Utf8(title));
  setWindowTitle(QStringLiteral("ファントム結果 - ") + Utf8(r.Name));
  // The CTDI group is visible only for results that carry CTDI figures.
  CtdiGroup->setVisible(r.Ctdi.has_value());
  // The console's CTDIvol needs the result's beam, which its job gives; a
  // job changed or gone since the run leaves the entry off, and says why.
  beam_.reset();
  try {
    beam_ = ScanBeamOfRunRecord(r.RecordFile);
    ConsoleCtdiVol->setEnabled(true);
    ConsoleCtdiVol->setToolTip(QString());
  } catch (const std::exception& e) {
    ConsoleCtdiVol->setEnabled(false);
    ConsoleCtdiVol->setToolTip(QStringLiteral("この結果のビームがわかりません: ") +
                               QString::fromStdString(e.what()));
  }
  if (beam_) {
    // A kerma kept for this very beam (from a CTDIvol) applies again.
    const StoredAirKerma stored = ReadAirKerma(r.RecordFile, ScanHeaderOf(*beam_));
    ConsoleCtdiVol->SetScan(*beam_, QString::fromStdString(r.RecordFile.parent_path().string()),
                            stored.FromCtdiVol);
    // A kept scale becomes kerma_ before the redraws below, so the first drawing is already in
    // mGy.
    if (const std::optional<KermaScale> scale = stored.Scale()) kerma_ = *scale;
  }
  // Table, slices, bar, the default profile and the strip text are refreshed in turn for the new
  // result.
  UpdateCtdiTable();
  RedrawSlices();
  RedrawBar();
  DrawProfileLine(SliceOrientation::Axial, across[0], z, across[1], z);
  UpdateTexts();
}

// Every part that shows a dose unit is redrawn; nullopt returns all of them to per cent of the air
// kerma.
void PhantomViewer::SetKermaScale(std::optional<KermaScale> scale) {
  kerma_ = std::move(scale);
  RedrawSlices();
  RedrawBar();
  RedrawProfile();
  UpdateTexts();
  UpdateCtdiTable();
}

// Built afresh for each drawing from the two choices and the current kerma.
SliceStyle PhantomViewer::Style() const {
  SliceStyle style;
  style.Mode = MapChoice->currentIndex() == 1 ? PhantomMapMode::Uncertainty : PhantomMapMode::Dose;
  const PhantomComponent components[3] = {PhantomComponent::Total, PhantomComponent::Primary,
                                          PhantomComponent::Scattered};
  // std::max guards against the -1 that QComboBox gives with no current item.
  style.Component = components[std::max(0, ComponentChoice->currentIndex())];
  // The full scale is rounded in the unit shown, so it changes whenever the kerma does.
  style.FullScalePercent = DoseFullScalePercent(largestPercent_, kerma_);
  style.Kerma = kerma_;
  if (result_ && style.Mode == PhantomMapMode::Uncertainty) {
    // The error scale depends on cell_, which is why MoveTo and PickOn redraw the bar in
    // uncertainty mode.
    style.ErrorFullScale = SlicesErrorFullScale(*result_, cell_, kerma_);
  }
  return style;
}

void PhantomViewer::RedrawSlices() {
  if (!result_) return;
  const SliceStyle style = Style();
  const tsl2::VolumeGrid& g = result_->Grid;
  for (int v = 0; v < 3; ++v) {
    const SliceOrientation orientation = ORIENTATIONS[v];
    Canvas* view = ViewOf(orientation);
    const SliceAxes axes = AxesOf(orientation);
    FitSliceScale(*view, g, orientation);
    // Each view shows the slice at the current cell's index along its normal axis.
    DrawPhantomSlice(*view, *result_, orientation, cell_[static_cast<std::size_t>(axes.Normal)],
                     style);
    const std::array<double, 2> hEdges = GridEdgesMm(g, axes.Horizontal);
    const std::array<double, 2> vEdges = GridEdgesMm(g, axes.Vertical);
    const double h = g.CentreMm(axes.Horizontal, cell_[static_cast<std::size_t>(axes.Horizontal)]);
    const double vv = g.CentreMm(axes.Vertical, cell_[static_cast<std::size_t>(axes.Vertical)]);
    // Each view's crosshair is a vertical line at the cell's horizontal centre across the grid's
    // full height, and a horizontal line at its vertical centre.
    crossLines_[static_cast<std::size_t>(2 * v)]->SetPoints(h, vEdges[0], h, vEdges[1]);
    crossLines_[static_cast<std::size_t>(2 * v + 1)]->SetPoints(hEdges[0], vv, hEdges[1], vv);
  }
  const auto centre = [&](int axis) {
    return tsl2::FormatNumber(g.CentreMm(axis, cell_[static_cast<std::size_t>(axis)]), "#0.0");
  };
  AxialTitle->setText(Utf8("Axial（Y = " + centre(1) + " mm）"));
  CoronalTitle->setText(Utf8("Coronal（Z = " + centre(2) + " mm）"));
  SagittalTitle->setText(Utf8("Sagittal（X = " + centre(0) + " mm）"));
  // The boxes are rewritten with cell centres, so a typed position ends up shown as the centre of
  // the nearest cell.
  PositionX->setText(Utf8(centre(0)));
  PositionY->setText(Utf8(centre(1)));
  PositionZ->setText(Utf8(centre(2)));
  // The profile's line stays where it was drawn, on its view's new slice.
  const auto shown = static_cast<std::size_t>(profileView_);
  // Only a visible line is redrawn, and it is sampled again on its view's new slice.
  if (profileLines_[shown]->IsVisible()) {
    DrawProfileLine(profileView_, profileLine_[0], profileLine_[1], profileLine_[2],
                    profileLine_[3]);
  }
}

void PhantomViewer::RedrawBar() {
  // Cleared first, so no stale bar remains when there is no result.
  ColourBar->Clear();
  if (!result_) return;
  const SliceStyle style = Style();
  if (style.Mode == PhantomMapMode::Dose) {
    DrawColourBar(*ColourBar, DoseScaleLabels(style.FullScalePercent, kerma_), DoseUnitText(kerma_),
                  style.Mode);
  } else {
    const std::array<std::string, 11> ticks = ErrorLegendLabels(style.ErrorFullScale);
    // The uncertainty map has its own tick labels from the error full scale, in per cent.
    DrawColourBar(*ColourBar, ticks, "相対誤差 (%)", style.Mode);
  }
}

void PhantomViewer::RedrawProfile() {
  ProfileView->Clear();
  if (!result_) return;
  // The profile canvas uses pixel units, 0 to width and 0 to height, reset each time because it
  // follows the canvas's size.
  ProfileView->SetScale(0, 0, ProfileView->width(), ProfileView->height());
  DrawProfileGraph(*ProfileView, *result_, profile_, kerma_);
}

void PhantomViewer::UpdateTexts() {
  // With a kerma of 12.5 and a source, this reads "空気カーマ 12.500 mGy（source）：線量は mGy"; an empty
  // source adds no brackets.
  KermaSourceLabel->setText(
      kerma_ ? Utf8("空気カーマ " + tsl2::FormatNumber(kerma_->MilliGray, "#0.000") + " mGy" +
                    (kerma_->Source.empty() ? std::string() : "（" + kerma_->Source + "）") +
                    "：線量は mGy")
             : QStringLiteral("空気カーマ未設定：線量は空気カーマに対する %"));
}

void PhantomViewer::UpdateCtdiTable() {
  // Nothing to do for a result without CTDI figures; the group is hidden then.
  if (!result_ || !result_->Ctdi) return;
  const std::vector<CtdiRow> rows = CtdiTableRows(*result_->Ctdi, kerma_);
  // The mGy column exists only with a scale; without one CtdiTableRows leaves those texts empty
  // anyway.
  CtdiTable->setColumnCount(kerma_ ? 3 : 2);
  QStringList headers{QStringLiteral(""), QStringLiteral("空気カーマあたり")};
  if (kerma_) headers << QStringLiteral("mGy");
  CtdiTable->setHorizontalHeaderLabels(headers);
  // Setting the row count and then every item replaces the previous table's contents.
  CtdiTable->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const CtdiRow& row = rows[static_cast<std::size_t>(r)];
    CtdiTable->setItem(r, 0, new QTableWidgetItem(Utf8(row.Label)));
    CtdiTable->setItem(r, 1, new QTableWidgetItem(Utf8(row.PerKerma)));
    if (kerma_) CtdiTable->setItem(r, 2, new QTableWidgetItem(Utf8(row.MilliGray)));
  }
  CtdiTable->resizeRowsToContents();
}

void PhantomViewer::MoveTo(const std::array<double, 3>& mm) {
  if (!result_) return;
  for (int a = 0; a < 3; ++a) {
    // Each axis snaps to its nearest cell independently.
    cell_[static_cast<std::size_t>(a)] =
        NearestCellIndex(result_->Grid, a, mm[static_cast<std::size_t>(a)]);
  }
  RedrawSlices();
  // The dose bar depends on largestPercent_, not on the cell, so only the uncertainty bar needs
  // redrawing.
  if (MapChoice->currentIndex() == 1) RedrawBar();
}

// Only the clicked view's two in-plane axes change; its own slice stays, and the other two views
// move to the point.
void PhantomViewer::PickOn(SliceOrientation view, double h, double v) {
  if (!result_) return;
  const SliceAxes axes = AxesOf(view);
  cell_[static_cast<std::size_t>(axes.Horizontal)] =
      NearestCellIndex(result_->Grid, axes.Horizontal, h);
  cell_[static_cast<std::size_t>(axes.Vertical)] =
      NearestCellIndex(result_->Grid, axes.Vertical, v);
  RedrawSlices();
  if (MapChoice->currentIndex() == 1) RedrawBar();
}

void PhantomViewer::PointAt(SliceOrientation view, double h, double v) {
  if (!result_) return;
  const tsl2::VolumeGrid& g = result_->Grid;
  const SliceAxes axes = AxesOf(view);
  const std::optional<int> ih = CellIndexAt(g, axes.Horizontal, h);
  const std::optional<int> iv = CellIndexAt(g, axes.Vertical, v);
  QLabel* boxes[5] = {ReadoutPosition, ReadoutMaterial, ReadoutPrimary, ReadoutScattered,
                      ReadoutTotal};
  // A pointer outside the grid on either axis clears all five read-outs rather than showing an
  // edge cell.
  if (!ih || !iv) {
    for (QLabel* box : boxes) box->clear();
    return;
  }
  // The slice index along the view's normal comes from the current cell; the pointer gives the
  // other two.
  std::array<int, 3> cell = cell_;
  cell[static_cast<std::size_t>(axes.Horizontal)] = *ih;
  cell[static_cast<std::size_t>(axes.Vertical)] = *iv;
  // c is the flat index into the result's per-cell arrays and material labels.
  const std::size_t c = g.Index(cell[0], cell[1], cell[2]);
  ReadoutPosition->setText(
      Utf8(PositionText({g.CentreMm(0, cell[0]), g.CentreMm(1, cell[1]), g.CentreMm(2, cell[2])})));
  ReadoutMaterial->setText(Utf8(MaterialText(result_->MaterialOf(c))));
  const std::string unit = " " + DoseUnitText(kerma_);
  // Only the total has an error of its own in the result's files.
  ReadoutPrimary->setText(Utf8(PhantomDoseTexts(result_->Primary[c], 0, kerma_).front() + unit));
  ReadoutScattered->setText(
      Utf8(PhantomDoseTexts(result_->Scattered[c], 0, kerma_).front() + unit));
  ReadoutTotal->setText(Utf8(
      PhantomDoseTexts(result_->Total[c], result_->TotalError[c] / 100.0, kerma_).front() + unit));
}

void PhantomViewer::DrawProfileLine(SliceOrientation view, double h1, double v1, double h2,
                                    double v2) {
  if (!result_) return;
  const SliceAxes axes = AxesOf(view);
  // The view and endpoints are kept, so RedrawSlices can sample the line again and ExportFiles can
  // describe it.
  profileView_ = view;
  profileLine_ = {h1, v1, h2, v2};
  // The profile is sampled on the view's current slice, at the current cell's index along its
  // normal.
  profile_ = ProfilePoints(result_->Grid, view, cell_[static_cast<std::size_t>(axes.Normal)], h1,
                           v1, h2, v2);
  for (int k = 0; k < 3; ++k) {
    // Only the line on the profile's own view stays visible.
    profileLines_[static_cast<std::size_t>(k)]->SetVisible(ORIENTATIONS[k] == view);
  }
  profileLines_[static_cast<std::size_t>(view)]->SetPoints(h1, v1, h2, v2);
  RedrawProfile();
}

std::vector<std::filesystem::path> PhantomViewer::ExportFiles() {
  if (!result_) return {};
  const char* views[3] = {"axial", "coronal", "sagittal"};
  const char* axisNames[3] = {"X", "Y", "Z"};
  const SliceAxes axes = AxesOf(profileView_);
  // The profile is described in words for the export, for example "on the axial slice from (X, Z)
  // = (-160, 0) to (160, 0) mm".
  const std::string what =
      std::string("on the ") + views[static_cast<int>(profileView_)] + " slice from (" +
      axisNames[axes.Horizontal] + ", " + axisNames[axes.Vertical] + ") = (" +
      tsl2::PlainNumberText(profileLine_[0]) + ", " + tsl2::PlainNumberText(profileLine_[1]) +
      ") to (" + tsl2::PlainNumberText(profileLine_[2]) + ", " +
      tsl2::PlainNumberText(profileLine_[3]) + ") mm";
  // Export errors are not caught here; OnExportClick reports them.
  return ExportPhantomResult(*result_, cell_, profile_, what, kerma_);
}

void PhantomViewer::OnMoveClick() {
  if (!result_) return;
  std::array<double, 3> mm{};
  QLineEdit* boxes[3] = {PositionX, PositionY, PositionZ};
  const char* axes[3] = {"X", "Y", "Z"};
  // All three boxes must read as numbers; the first bad one gets the message and the focus, and
  // nothing moves.
  for (int a = 0; a < 3; ++a) {
    QString reason;
    const std::optional<double> value = ReadDecimalInput(boxes[a]->text(), &reason);
    if (!value) {
      ShowMessage(this, QStringLiteral("断面の位置 %1：").arg(QLatin1String(axes[a])) + reason,
                  MessageIcon::Exclamation);
      boxes[a]->setFocus();
      return;
    }
    mm[static_cast<std::size_t>(a)] = *value;
  }
  MoveTo(mm);
}

void PhantomViewer::OnCtdiVolClick() {
  if (!result_ || !result_->Ctdi) return;
  // An empty box removes the scale and returns the doses to per cent.
  if (CtdiVolBox->text().trimmed().isEmpty()) {
    SetKermaScale(std::nullopt);
    return;
  }
  QString reason;
  const std::optional<double> ctdiVol = ReadDecimalInput(CtdiVolBox->text(), &reason);
  // The negated comparison refuses zero, negative values and NaN alike; a parsed value gets the
  // positive-number message, a parse failure the reader's reason.
  if (!ctdiVol || !(*ctdiVol > 0)) {
    ShowMessage(this,
                QStringLiteral("CTDIvol：") +
                    (ctdiVol ? QStringLiteral("正の数値（mGy）にしてください") : reason),
                MessageIcon::Exclamation);
    return;
  }
  const std::optional<KermaScale> scale = KermaFromCtdiVol(*ctdiVol, *result_->Ctdi, result_->Name);
  // KermaFromCtdiVol gives none when CTDIw is not positive, which is reported here.
  if (!scale) {
    ShowMessage(this, QStringLiteral("CTDIvol：この結果の CTDIw が 0 で、換算できません"),
                MessageIcon::Exclamation);
    return;
  }
  // Unlike the strip's entry, this scale is applied but not written beside the record.
  SetKermaScale(scale);
}

void PhantomViewer::OnExportClick() {
  try {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The cursor is restored before the message box, and again in each handler for a failure
    // partway through.
    const std::vector<std::filesystem::path> files = ExportFiles();
    QApplication::restoreOverrideCursor();
    QString list;
    for (const auto& file : files) list += QStringLiteral("\n") + Utf8(file.filename().string());
    ShowMessage(this, QStringLiteral("エクスポートしました：") + list, MessageIcon::None);
  } catch (const ExportError& e) {
    QApplication::restoreOverrideCursor();
    ShowMessage(this,
                Utf8(e.File().filename().string()) + QStringLiteral("：書き込めません\n\n詳細：") +
                    Utf8(e.Reason()),
                MessageIcon::Exclamation);
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    ShowMessage(this, QStringLiteral("エクスポートできません\n\n詳細：") + Utf8(e.what()),
                MessageIcon::Exclamation);
  }
}

bool PhantomViewer::eventFilter(QObject* watched, QEvent* event) {
  // Resizes are handled only once a result is loaded; every event is still passed on, so the
  // canvases receive theirs.
  if (event->type() == QEvent::Resize && result_) {
    if (watched == ProfileView) {
      RedrawProfile();
    } else if (watched == ColourBar) {
      RedrawBar();
    } else {
      // One view's new size: the slice is fitted again.
      for (const SliceOrientation orientation : ORIENTATIONS) {
        // Only the resized view is refitted and redrawn; the other two keep their drawing.
        if (watched != ViewOf(orientation)) continue;
        const SliceAxes axes = AxesOf(orientation);
        Canvas* view = ViewOf(orientation);
        FitSliceScale(*view, result_->Grid, orientation);
        DrawPhantomSlice(*view, *result_, orientation, cell_[static_cast<std::size_t>(axes.Normal)],
                         Style());
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PhantomViewer::closeEvent(QCloseEvent* event) {
  // Closing is always accepted; the closed_ callback runs only when one has been set.
  event->accept();
  if (closed_) closed_();
}

}  // namespace tessalin
