/*
 * Builds and runs the phantom-dose setup window, where the user picks a spectrum from drive,
 * folder and file lists, then sets the beam, the phantom with its inserts, and the dose grid and
 * run settings. Every edit calls UpdateViews, which gathers the boxes' texts with Texts, checks
 * them with CheckPhantomInputs, and redraws the cross-section picture and the grid's memory
 * estimate, so mistakes show while typing. The shape box picks which of the overlapping controls
 * are shown, through UpdateShapeControls and five widget lists. Start runs the checks again in
 * full, asks about a result name already in use, writes the job as name.json in the working folder
 * and starts the engine in a terminal, with a RunProgress window following it. The chosen spectrum
 * is read into the shared SpectrumVariables passed to the constructor, and its path is kept for
 * the job.
 */
#include "phantom_setup_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QtDebug>

#include "appearance.h"
#include "canvas.h"
#include "file_lists.h"
#include "material_catalog.h"
#include "memory_limit.h"
#include "message_box.h"
#include "number_input.h"
#include "phantom_section.h"
#include "picture_widget.h"
#include "pictures.h"
#include "platform.h"
#include "question_box.h"
#include "run_progress.h"
#include "setup_checks.h"
#include "setup_window.h"
#include "spectrum_plots.h"
#include "window_moves.h"

namespace tessalin {
namespace {

// Shown by OnCommand1Click when no file is selected in the spectrum list.
const QString NO_FILE_SELECTED = QStringLiteral("ファイルが選択されていません");
// The order must match the insert columns: AddInsert writes x, z, diameter and length into columns
// 0 to 3, and Texts reads them back through the INSERT_ column constants.
const QString INSERT_HEADERS[INSERT_COLUMNS] = {
    QStringLiteral("x (cm)"),    QStringLiteral("z (cm)"), QStringLiteral("直径 (cm)"),
    QStringLiteral("長さ (cm)"), QStringLiteral("材質"),   QStringLiteral("密度 (g/cm³)")};

// Every number box gets an object name, so that ShowProblem can find it by the control name that a
// check reports.
QLineEdit* NumberBox(QWidget* parent, const QString& name, const QRect& twips,
                     const QString& text) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  box->setAlignment(Qt::AlignCenter);
  box->setFont(SerifFont(13));
  box->setText(text);
  return box;
}

// Captions default to 11 points. The panel title of the phantom passes 12, and the grid's small
// captions pass 9 or 10.
QLabel* Caption(QWidget* parent, const QString& name, const QString& text, int left, int top,
                double points = 11) {
  return MakeLabel(parent, name, text, left, top, -1, -1, Qt::black, RoundedGothicFont(points));
}

QLabel* Unit(QWidget* parent, const QString& name, const QString& text, int left, int top) {
  return MakeLabel(parent, name, text, left, top, -1, -1, Qt::black, SerifFont(12));
}

QLabel* PanelNumber(QWidget* parent, const QString& name, const QString& text, int left, int top) {
  QFont font = RoundedGothicFont(12);
  font.setBold(true);
  return MakeLabel(parent, name, text, left, top, -1, -1, Qt::black, font);
}

// Clear comes last, so the canvas starts blank with the white background and border set just
// before.
Canvas* PlotCanvas(QWidget* parent, const QString& name, const QRect& twips) {
  auto* canvas = new Canvas(parent);
  canvas->setObjectName(name);
  canvas->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  canvas->SetBorderWidth(2);
  canvas->SetBackground(Qt::white);
  // Smaller than the racetrack setup's plots, and so is their type.
  canvas->setFont(SerifFont(8));
  canvas->Clear();
  return canvas;
}

// A label that wraps its text within its place (MakeLabel's places grow to
// the unwrapped text).
QLabel* WrappedLabel(QWidget* parent, const QString& name, const QString& text, const QRect& twips,
                     const QFont& font) {
  // MakeLabel sizes the label to its text first. The geometry is then set to the given place,
  // which gives the word wrapping a fixed width to break within.
  QLabel* label = MakeLabel(parent, name, text, twips.x(), twips.y(), -1, -1, Qt::black, font);
  label->setWordWrap(true);
  label->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  return label;
}

// The material column holds a combo box rather than an item, so its catalogue name comes from the
// box's data, not its caption. A cell with no item reads as an empty string, which the checks then
// meet as blank input.
QString TableText(const QTableWidget* table, int row, int column) {
  if (auto* box = qobject_cast<QComboBox*>(table->cellWidget(row, column))) {
    return box->currentData().toString();
  }
  const QTableWidgetItem* item = table->item(row, column);
  return item ? item->text() : QString();
}

// Sizes of at least 10 × 2^30 bytes are shown in GB with one decimal place, and smaller ones in
// whole MB. For example, 12,000,000,000 bytes gives "12.0 GB" and 500,000,000 bytes gives "500
// MB".
QString Megabytes(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{10} << 30)) {
    return QStringLiteral("%1 GB").arg(QString::number(bytes / 1e9, 'f', 1));
  }
  return QStringLiteral("%1 MB").arg(QString::number(static_cast<double>(bytes) / 1e6, 'f', 0));
}

}  // namespace

// Each item shows the catalogue entry's caption and carries its plain name as data. Texts,
// TableText and UpdateShapeControls match on that data, not on the visible text.
void FillMaterialBox(QComboBox* box, const QString& chosen) {
  box->clear();
  for (const tsl2::MaterialEntry& entry : tsl2::MATERIALS) {
    const QString name = QString::fromLatin1(entry.Name.data(), entry.Name.size());
    box->addItem(MaterialCaption(name), name);
  }
  // When the chosen name is not in the catalogue, findData gives -1, and max turns this into the
  // first entry instead of an empty selection.
  box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

// Builds every control at fixed twips positions first and wires the signals afterwards. The
// handlers call UpdateViews, which reads every box, so no handler may run before all the boxes
// exist.
PhantomSetupWindow::PhantomSetupWindow(WindowMoves& app, SpectrumVariables& spectrum)
    : QWidget(nullptr), app_(app), spectrum_(spectrum) {
  setObjectName("PhantomSetupWindow");
  setWindowTitle(PROGRAM_TITLE + QStringLiteral("　ファントム計算"));
  setWindowIcon(ProgramIcon());
  // The window cannot be resized, because every control sits at a fixed twips position.
  setFixedSize(Twips(18900), Twips(10080));

  MakeShape(this, "Shape1", TwipsRect(120, 120, 18660, 4440), Qt::black, false);
  MakeShape(this, "Shape2", TwipsRect(120, 4680, 3960, 2520), Qt::black, false);
  MakeShape(this, "Shape3", TwipsRect(4200, 4680, 7800, 4620), Qt::black, false);
  MakeShape(this, "Shape5", TwipsRect(12120, 4680, 3600, 4620), Qt::black, false);
  MakeShape(this, "Shape4", TwipsRect(15840, 4680, 2940, 4620), Qt::black, false);

  // Panel 1: the spectrum, with the racetrack setup's lists and plots.
  PanelNumber(this, "Label4", "①", 240, 240);
  QLabel* hint =
      MakeLabel(this, "Label7", "tessalin-spectrum で計算された Ｘ線スペクトル分布データ", 720, 240,
                -1, -1, TEXT_BLUE, RoundedGothicFont(11));
  hint->setToolTip(SPECTRUM_PROGRAM_HINT);
  MakeLabel(this, "Label8", "ファイルを選択して下さい", 720, 540, -1, -1, TEXT_BLUE,
            RoundedGothicFont(11));
  Drive1 = new DriveList(this);
  Drive1->setObjectName("Drive1");
  Drive1->setGeometry(TwipsRect(360, 900, 3495, 345));
  Drive1->setFont(GothicFont(10));
  Dir1 = new FolderList(this);
  Dir1->setObjectName("Dir1");
  Dir1->setGeometry(TwipsRect(360, 1260, 3495, 1500));
  Dir1->setFont(GothicFont(9));
  Dir1->setIconSize(QSize(12, 12));
  Dir1->setUniformItemSizes(true);
  Dir1->setSpacing(0);
  File1 = new FileList(this, QStringLiteral("*.csv"));
  File1->setObjectName("File1");
  File1->setGeometry(TwipsRect(360, 2820, 3495, 1620));
  File1->setFont(GothicFont(10));
  File1->SetAcceptor(LooksLikeSpectrumFile);
  File1->SetEmptyText(QStringLiteral("このフォルダーにはスペクトルファイル（*.csv）がありません"));

  MakeLabel(this, "Label10", "このファイルのコメント", 4080, 900, -1, -1, TEXT_BLUE,
            RoundedGothicFont(11));
  Text6 = new QLineEdit(this);
  Text6->setObjectName("Text6");
  Text6->setGeometry(TwipsRect(4080, 1200, 3120, 375));
  Text6->setFont(GothicFont(9));
  Text6->setReadOnly(true);
  Command1 = MakeButton(this, "Command1", "OK,  グラフ表示", QRect(4080, 1740, 2415, 495));
  auto* arrow = new PictureWidget(this, "Picture1", DrawGreyArrow);
  arrow->setGeometry(TwipsRect(6600, 1740, 480, 480));
  LoadedLabel =
      WrappedLabel(this, "LoadedLabel", QString(), QRect(4080, 2460, 3120, 1900), GothicFont(9));

  MakeLabel(this, "Label13", "Ｘ線スペクトル（方向別）", 7440, 180, -1, -1, TEXT_BLUE,
            RoundedGothicFont(11));
  Picture3 = PlotCanvas(this, "Picture3", QRect(7320, 450, 5760, 4050));
  SetSpectrumPlotScale(*Picture3);
  MakeLabel(this, "Label3", "総濾過 ＋ ボウタイフィルタ透過長", 13320, 180, -1, -1, TEXT_BLUE,
            RoundedGothicFont(11));
  Picture4 = PlotCanvas(this, "Picture4", QRect(13200, 450, 5460, 4050));
  SetFiltrationPlotScale(*Picture4);

  // Panel 2: the beam.
  PanelNumber(this, "Label20", "②", 240, 4800);
  Caption(this, "Label1", "焦点 - 回転中心間距離 ＝", 600, 4860);
  SadBox = NumberBox(this, SAD_BOX, QRect(2280, 5220, 1035, 435), "60");
  Unit(this, "Label6", "cm", 3400, 5290);
  Caption(this, "Label12", "回転中心における線束の大きさ", 600, 5760);
  Caption(this, "Label14", "回転方向 ＝", 840, 6190);
  BeamRotationBox = NumberBox(this, BEAM_ROTATION_BOX, QRect(2280, 6120, 1035, 435), "50");
  Unit(this, "Label5", "cm", 3400, 6190);
  Caption(this, "Label9", "体軸方向 ＝", 840, 6670);
  BeamAxialBox = NumberBox(this, BEAM_AXIAL_BOX, QRect(2280, 6600, 1035, 435), "1");
  Unit(this, "Label15", "cm", 3400, 6670);
  WrappedLabel(this, "AxesLabel",
               QStringLiteral("座標: X 横、Y 体軸（回転軸）、Z 厚さ方向。原点は回転中心。"
                              "ファントムの軸は回転軸上です"),
               QRect(240, 7320, 3840, 1000), GothicFont(9));

  // Panel 3: the phantom.
  PanelNumber(this, "Label21", "③", 4320, 4800);
  Caption(this, "Label2", "被写体ファントム", 4800, 4800, 12);
  ShapeBox = new QComboBox(this);
  ShapeBox->setObjectName("ShapeBox");
  ShapeBox->setGeometry(TwipsRect(7200, 4770, 3000, 375));
  ShapeBox->setFont(RoundedGothicFont(11));
  ShapeBox->addItem(QStringLiteral("円柱（挿入物つき）"),
                    static_cast<int>(tsl2::PhantomShape::Cylinder));
  ShapeBox->addItem(QStringLiteral("CTDI ファントム"), static_cast<int>(tsl2::PhantomShape::Ctdi));
  ShapeBox->addItem(QStringLiteral("レーストラック形断面"),
                    static_cast<int>(tsl2::PhantomShape::Racetrack));

  QLabel* diameterLabel = Caption(this, "DiameterLabel", "直径 ＝", 4320, 5340);
  DiameterBox = NumberBox(this, DIAMETER_BOX, QRect(5280, 5280, 900, 435), "20");
  CtdiBox = new QComboBox(this);
  CtdiBox->setObjectName("CtdiBox");
  CtdiBox->setGeometry(TwipsRect(5280, 5280, 2400, 435));
  CtdiBox->setFont(SerifFont(12));
  CtdiBox->addItem(QStringLiteral("32 cm（体幹）"), QStringLiteral("32"));
  CtdiBox->addItem(QStringLiteral("16 cm（頭部）"), QStringLiteral("16"));
  QLabel* diameterUnit = Unit(this, "DiameterUnit", "cm", 6240, 5350);
  QLabel* aLabel = Caption(this, "ALabel", "a ＝", 4320, 5340);
  PhantomABox = NumberBox(this, A_BOX, QRect(5280, 5280, 900, 435), "20");
  QLabel* aUnit = Unit(this, "AUnit", "cm", 6240, 5350);
  QLabel* bLabel = Caption(this, "BLabel", "b ＝", 6840, 5340);
  PhantomBBox = NumberBox(this, B_BOX, QRect(7380, 5280, 900, 435), "20");
  QLabel* bUnit = Unit(this, "BUnit", "cm", 8340, 5350);
  PhantomABox->setToolTip(QStringLiteral("a: 直線部の長さ（両端の半円の中心間）"));
  PhantomBBox->setToolTip(QStringLiteral("b: 厚さ（両端の半円の直径）"));
  QLabel* lengthLabel = Caption(this, "LengthLabel", "長さ ＝", 8820, 5340);
  LengthBox = NumberBox(this, LENGTH_BOX, QRect(9720, 5280, 840, 435), "30");
  QLabel* lengthUnit = Unit(this, "LengthUnit", "cm", 10620, 5350);
  QLabel* ctdiNote =
      WrappedLabel(this, "CtdiNote",
                   QStringLiteral("PMMA、長さ 15 cm。直径 13.1 mm の穴 5 つ（中心と、表面から "
                                  "1 cm の深さの 4 方向）は空気で、CTDI100 の線量計の位置です。"
                                  "ほかのセルは PMMA と穴の空気の線量です"),
                   QRect(4320, 5880, 7500, 900), GothicFont(10));

  QLabel* materialLabel = Caption(this, "MaterialLabel", "材質 ＝", 4320, 5880);
  MaterialBox = new QComboBox(this);
  MaterialBox->setObjectName(MATERIAL_BOX);
  MaterialBox->setGeometry(TwipsRect(5280, 5820, 2400, 435));
  MaterialBox->setFont(RoundedGothicFont(11));
  FillMaterialBox(MaterialBox, QStringLiteral("water"));
  QLabel* densityLabel = Caption(this, "DensityLabel", "密度 ＝", 7920, 5880);
  DensityBox = NumberBox(this, DENSITY_BOX, QRect(8880, 5820, 900, 435), QString());
  DensityBox->setPlaceholderText(QStringLiteral("標準"));
  DensityBox->setToolTip(QStringLiteral("空欄: 材質の標準の密度"));
  QLabel* densityUnit = Unit(this, "DensityUnit", "g/cm³", 9840, 5890);

  QLabel* insertsLabel =
      Caption(this, "InsertsLabel", "挿入物（体軸に平行な円柱、位置は軸から）", 4320, 6420);
  AddInsertButton = MakeButton(this, "AddInsertButton", "追加", QRect(9480, 6360, 1080, 375),
                               RoundedGothicFont(11));
  RemoveInsertButton = MakeButton(this, "RemoveInsertButton", "削除", QRect(10680, 6360, 1080, 375),
                                  RoundedGothicFont(11));
  InsertTable = new QTableWidget(0, INSERT_COLUMNS, this);
  InsertTable->setObjectName(INSERT_TABLE);
  InsertTable->setGeometry(TwipsRect(4320, 6840, 7560, 2340));
  InsertTable->setFont(SerifFont(11));
  for (int c = 0; c < INSERT_COLUMNS; ++c) {
    InsertTable->setHorizontalHeaderItem(c, new QTableWidgetItem(INSERT_HEADERS[c]));
  }
  InsertTable->horizontalHeader()->setFont(GothicFont(9));
  InsertTable->verticalHeader()->setDefaultSectionSize(24);
  InsertTable->verticalHeader()->setFont(GothicFont(9));
  const int widths[INSERT_COLUMNS] = {62, 62, 72, 72, 118, 92};
  for (int c = 0; c < INSERT_COLUMNS; ++c) InsertTable->setColumnWidth(c, widths[c]);

  // Some controls share one place: the diameter box, the CTDI box and the a box all sit at
  // 5280,5280, and the CTDI note overlaps the material row. These lists let UpdateShapeControls
  // show exactly one set per shape. For the cylinder, that is the diameter, density and inserts.
  // For CTDI, it is the size choice and the note, without length or material. For the racetrack,
  // it is a and b with length and material.
  racetrackOnly_ = {aLabel, PhantomABox, aUnit, bLabel, PhantomBBox, bUnit};
  diameterWidgets_ = {diameterLabel};
  cylinderOnly_ = {DiameterBox,  diameterUnit,    densityLabel,       DensityBox, densityUnit,
                   insertsLabel, AddInsertButton, RemoveInsertButton, InsertTable};
  ctdiOnly_ = {CtdiBox, ctdiNote};
  notCtdi_ = {lengthLabel, LengthBox, lengthUnit, materialLabel, MaterialBox};

  // The picture.
  Caption(this, "SectionLabel", "断面（X–Z 面）と線束", 12240, 4770);
  Section = new PhantomSection(this);
  Section->setObjectName("Section");
  Section->setGeometry(TwipsRect(12240, 5100, 3360, 4080));

  // Panel 4: the grid and the run.
  PanelNumber(this, "Label22", "④", 15960, 4800);
  Caption(this, "Label23", "線量グリッド", 16440, 4800);
  Caption(this, "CellLabel", "セル (mm)  x・y・z", 15960, 5220, 10);
  const char* cellDefaults[3] = {"2", "5", "2"};
  for (int a = 0; a < 3; ++a) {
    CellBoxes[a] =
        NumberBox(this, CELL_BOXES[a], QRect(15960 + a * 930, 5520, 840, 405), cellDefaults[a]);
  }
  MemoryLabel =
      WrappedLabel(this, "MemoryLabel", QString(), QRect(15960, 5940, 2760, 660), GothicFont(9));
  Caption(this, "Label24", "ヒストリー数 ＝", 15960, 6600);
  HistoriesBox = NumberBox(this, HISTORIES_BOX, QRect(15960, 6900, 2700, 405), "10000000");
  Caption(this, "Label27", "結果保存ファイル名 (拡張子なし)", 15960, 7380, 9);
  ResultBox = new QLineEdit(this);
  ResultBox->setObjectName(RESULT_BOX);
  ResultBox->setGeometry(TwipsRect(15960, 7650, 2700, 345));
  ResultBox->setAlignment(Qt::AlignCenter);
  ResultBox->setFont(GothicFont(11));
  Caption(this, "Label31", "使用コア数 ＝", 15960, 8160);
  CoresBox = new QSpinBox(this);
  CoresBox->setObjectName("CoresBox");
  CoresBox->setGeometry(TwipsRect(17580, 8100, 1080, 405));
  CoresBox->setFont(SerifFont(12));
  CoresBox->setAlignment(Qt::AlignCenter);
  // The range keeps at least 1 even if idealThreadCount reports less, and the default is the
  // maximum.
  CoresBox->setRange(1, std::max(1, QThread::idealThreadCount()));
  CoresBox->setValue(CoresBox->maximum());
  CoresBox->setToolTip(QStringLiteral("計算エンジンが使うコアの数。結果はコア数によらず同じです"));
  Caption(this, "SeedLabel", "乱数シード ＝", 15960, 8640);
  SeedBox = NumberBox(this, "SeedBox", QRect(17580, 8580, 1080, 405), "0");
  SeedBox->setToolTip(
      QStringLiteral("乱数シード（0 以上の整数）。別の値にすると独立な計算になります"));

  Command2 = MakeButton(this, "Command2", "前画面へ戻る", QRect(360, 9450, 2415, 495));
  Command3 =
      MakeButton(this, "Command3", "シミュレーション スタート", QRect(14760, 9450, 3975, 495));

  // The drive list starts at the working folder, and the folder and file lists follow it in turn.
  // PrepareForEntry repeats this on each entry.
  Drive1->SetVolumes(MountedVolumes(), app_.WorkingFolder());
  Dir1->SetPath(Drive1->CurrentFolder());
  File1->SetFolder(Dir1->Path());
  // A drive change moves the folder list. A folder change is remembered by the drive list for that
  // drive and reloads the file list.
  connect(Drive1, &DriveList::driveChanged, this,
          [this] { Dir1->SetPath(Drive1->CurrentFolder()); });
  connect(Dir1, &FolderList::folderChanged, this, [this] {
    Drive1->RememberFolder(Dir1->Path());
    File1->SetFolder(Dir1->Path());
  });
  connect(File1, &FileList::fileClicked, this, &PhantomSetupWindow::OnFile1Click);
  connect(Command1, &QPushButton::clicked, this, &PhantomSetupWindow::OnCommand1Click);
  connect(Command3, &QPushButton::clicked, this, [this] { Start(); });
  connect(Command2, &QPushButton::clicked, this, [this] { app_.ReturnToStart(this); });
  // UpdateShapeControls runs first, so that the racetrack's swapped material and length are
  // already in their boxes when the picture is redrawn.
  connect(ShapeBox, &QComboBox::currentIndexChanged, this, [this] {
    UpdateShapeControls();
    UpdateViews();
  });
  connect(AddInsertButton, &QPushButton::clicked, this, [this] {
    // A new insert runs the phantom's length, its usual shape; the
    // first on the axis, the next halfway out, a quarter turn apart,
    // so that they do not start on top of each other.
    const int n = InsertTable->rowCount();
    // The first insert goes on the axis (out is 0). Later ones go a quarter of the diameter out,
    // which is halfway to the surface; 8 is used when the diameter is unreadable, giving 2 cm.
    const double out = n == 0 ? 0 : ReadDecimalInput(DiameterBox->text(), nullptr).value_or(8) / 4;
    const double x[4] = {out, 0, -out, 0};
    const double z[4] = {0, out, 0, -out};
    // The index (n + 3) % 4 gives n = 0 index 3, which is (0, 0) because out is 0. With a 20 cm
    // diameter, out is 5: n = 1 gives (5, 0), n = 2 gives (0, 5), n = 3 gives (-5, 0) and n = 4
    // gives (0, -5), and the ring then repeats. The length defaults to 10 cm when the length box
    // is unreadable.
    AddInsert(x[(n + 3) % 4], z[(n + 3) % 4], 2,
              ReadDecimalInput(LengthBox->text(), nullptr).value_or(10),
              QStringLiteral("cortical_bone"));
  });
  connect(RemoveInsertButton, &QPushButton::clicked, this, [this] {
    const int row = InsertTable->currentRow();
    // Removes the selected row, or the last row when none is selected.
    InsertTable->removeRow(row >= 0 ? row : InsertTable->rowCount() - 1);
    UpdateViews();
  });
  // Only the line edits that exist at this point are connected. Insert cells are covered by
  // cellChanged below, and each row's material box by its own connection in AddInsert.
  for (QLineEdit* box : findChildren<QLineEdit*>()) {
    connect(box, &QLineEdit::textChanged, this, [this] { UpdateViews(); });
  }
  connect(MaterialBox, &QComboBox::currentIndexChanged, this, [this] { UpdateViews(); });
  connect(CtdiBox, &QComboBox::currentIndexChanged, this, [this] { UpdateViews(); });
  connect(CoresBox, &QSpinBox::valueChanged, this, [this] { UpdateViews(); });
  connect(InsertTable, &QTableWidget::cellChanged, this, [this] { UpdateViews(); });
  // The shape box's first addItem changed its index before this connection existed, so the first
  // visibility state and picture are set here explicitly.
  UpdateShapeControls();
  UpdateViews();
}

// Rereads the mounted volumes and the folder's files each time the window is entered, so that
// drives and spectrum files added meanwhile appear. The views are redrawn against the current
// working folder.
void PhantomSetupWindow::PrepareForEntry() {
  Drive1->SetVolumes(MountedVolumes(), app_.WorkingFolder());
  Dir1->SetPath(Drive1->CurrentFolder());
  File1->SetFolder(Dir1->Path());
  UpdateViews();
}

// Selects the item by its enum data. The index change runs the shape handler, which updates the
// controls and the picture.
void PhantomSetupWindow::SetShape(tsl2::PhantomShape shape) {
  ShapeBox->setCurrentIndex(ShapeBox->findData(static_cast<int>(shape)));
}

// Appends one row: four numeric items, a material combo box and a density item, where an empty
// density means the material's standard density.
void PhantomSetupWindow::AddInsert(double x, double z, double diameter, double length,
                                   const QString& material, const QString& density) {
  // Blocks the table's signals while the row is filled, so the five setItem calls do not each fire
  // cellChanged. Instead, one UpdateViews runs at the end.
  const QSignalBlocker blocker(InsertTable);
  const int row = InsertTable->rowCount();
  InsertTable->insertRow(row);
  const double numbers[4] = {x, z, diameter, length};
  for (int c = 0; c < 4; ++c) {
    auto* item = new QTableWidgetItem(QString::number(numbers[c]));
    item->setTextAlignment(Qt::AlignCenter);
    InsertTable->setItem(row, c, item);
  }
  // A choice in this box changes no table item, so it gets its own connection to UpdateViews. The
  // box is filled before the connection is made, so setting its first value triggers nothing.
  auto* materialBox = new QComboBox(InsertTable);
  materialBox->setFont(GothicFont(9));
  FillMaterialBox(materialBox, material);
  connect(materialBox, &QComboBox::currentIndexChanged, this, [this] { UpdateViews(); });
  InsertTable->setCellWidget(row, INSERT_MATERIAL, materialBox);
  auto* densityItem = new QTableWidgetItem(density);
  densityItem->setTextAlignment(Qt::AlignCenter);
  densityItem->setToolTip(QStringLiteral("空欄: 材質の標準の密度"));
  InsertTable->setItem(row, INSERT_DENSITY, densityItem);
  UpdateViews();
}

// Only the defaults still standing are swapped for the racetrack: water becomes soft tissue, and a
// length of 30 becomes 40. Any other value the user has typed or picked stays. Switching back to
// another shape restores neither default.
void PhantomSetupWindow::UpdateShapeControls() {
  const auto shape = static_cast<tsl2::PhantomShape>(ShapeBox->currentData().toInt());
  const bool racetrack = shape == tsl2::PhantomShape::Racetrack;
  const bool cylinder = shape == tsl2::PhantomShape::Cylinder;
  const bool ctdi = shape == tsl2::PhantomShape::Ctdi;
  for (QWidget* w : racetrackOnly_) w->setVisible(racetrack);
  for (QWidget* w : diameterWidgets_) w->setVisible(!racetrack);
  for (QWidget* w : cylinderOnly_) w->setVisible(cylinder);
  for (QWidget* w : ctdiOnly_) w->setVisible(ctdi);
  for (QWidget* w : notCtdi_) w->setVisible(!ctdi);
  // The racetrack's material defaults to soft tissue, the classic run's.
  if (racetrack && MaterialBox->currentData().toString() == QLatin1String("water")) {
    MaterialBox->setCurrentIndex(MaterialBox->findData(QStringLiteral("soft_tissue")));
  }
  // setText fires textChanged, so this already triggers an UpdateViews of its own.
  if (racetrack && LengthBox->text() == QLatin1String("30")) LengthBox->setText("40");
}

// Copies the raw texts of every field into PhantomSetupTexts without checking them, and includes
// the controls hidden for the current shape. The CTDI size replaces the diameter text when the
// shape is CTDI.
PhantomSetupTexts PhantomSetupWindow::Texts() const {
  PhantomSetupTexts t;
  // The job's spectrum relative to the working folder where the job lies,
  // else the whole path.
  if (!spectrumPath_.isEmpty()) {
    const QString relative = QDir(app_.WorkingFolder()).relativeFilePath(spectrumPath_);
    // For example, with working folder /w, the spectrum /w/s/a.csv becomes "s/a.csv". The spectrum
    // /x/a.csv would give "../x/a.csv", so the whole path is kept instead.
    t.Spectrum = relative.startsWith(QLatin1String("../")) ? spectrumPath_ : relative;
  }
  t.Sad = SadBox->text();
  t.BeamRotation = BeamRotationBox->text();
  t.BeamAxial = BeamAxialBox->text();
  t.Shape = static_cast<tsl2::PhantomShape>(ShapeBox->currentData().toInt());
  t.A = PhantomABox->text();
  t.B = PhantomBBox->text();
  // The CTDI size is read from the combo box's data, "32" or "16", so the checks see it as an
  // ordinary diameter text.
  t.Diameter =
      t.Shape == tsl2::PhantomShape::Ctdi ? CtdiBox->currentData().toString() : DiameterBox->text();
  t.Length = LengthBox->text();
  t.Material = MaterialBox->currentData().toString();
  t.Density = DensityBox->text();
  for (int row = 0; row < InsertTable->rowCount(); ++row) {
    t.Inserts.push_back(
        {TableText(InsertTable, row, INSERT_X), TableText(InsertTable, row, INSERT_Z),
         TableText(InsertTable, row, INSERT_DIAMETER), TableText(InsertTable, row, INSERT_LENGTH),
         TableText(InsertTable, row, INSERT_MATERIAL),
         TableText(InsertTable, row, INSERT_DENSITY)});
  }
  for (int a = 0; a < 3; ++a) t.Cell[a] = CellBoxes[a]->text();
  t.Histories = HistoriesBox->text();
  t.ResultName = ResultBox->text();
  return t;
}

// Runs the full input check on the current texts and, when there is no problem, fills the draft's
// job and its text.
std::optional<PhantomInputProblem> PhantomSetupWindow::Check(PhantomJobDraft* draft) const {
  return CheckPhantomInputs(Texts(), draft);
}

void PhantomSetupWindow::UpdateViews() {
  // The picture and the memory from what can be read so far: a spectrum and
  // a name are not needed to see the phantom.
  PhantomSetupTexts texts = Texts();
  // Placeholders stand in for a missing spectrum or result name, so that the check gets past those
  // fields and can still report the phantom's and the grid's own problems.
  if (texts.Spectrum.isEmpty()) texts.Spectrum = QStringLiteral("spectrum.csv");
  if (texts.ResultName.trimmed().isEmpty()) texts.ResultName = QStringLiteral("draft");
  PhantomJobDraft draft;
  SectionScene scene;
  // An unreadable SAD or beam width becomes 0, which the picture takes as no beam.
  scene.SadCm = ReadDecimalInput(texts.Sad, nullptr).value_or(0);
  scene.BeamRotationCm = ReadDecimalInput(texts.BeamRotation, nullptr).value_or(0);
  const auto problem = CheckPhantomInputs(texts, &draft);
  // The sketch is drawn even when the check found a problem, so a phantom can be seen before the
  // other fields are valid.
  scene.Phantom = SketchPhantom(texts);
  if (!problem) {
    const int cores = CoresBox->value();
    // An empty estimate means the grid's cell count is too large to size, and the label shows this
    // in red.
    if (const auto estimate = EstimateGrid(draft.Job, cores)) {
      const auto& cells = estimate->Grid.cells;
      QString text = QStringLiteral("%1 × %2 × %3 セル\nメモリー 約 %4（%5 コア）")
                         .arg(cells[0])
                         .arg(cells[1])
                         .arg(cells[2])
                         .arg(Megabytes(estimate->Bytes))
                         .arg(cores);
      const auto limit = tsl2::ReadMemoryLimit();
      if (limit) text += QStringLiteral("\n使用可能 %1").arg(Megabytes(limit->Bytes));
      // Red also marks an estimate above the memory limit. Without a readable limit, the label
      // shows no limit and is never red for memory.
      const bool over = limit && estimate->Bytes > limit->Bytes;
      MemoryLabel->setStyleSheet(over ? QStringLiteral("color: rgb(192, 0, 0);") : QString());
      MemoryLabel->setText(text);
    } else {
      MemoryLabel->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
      MemoryLabel->setText(QStringLiteral("セルが多すぎます"));
    }
  } else {
    MemoryLabel->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    // Shows the first problem found as field and reason, in red, in place of the memory figure.
    MemoryLabel->setText(problem->Problem.Field + QStringLiteral("：") + problem->Problem.Reason);
  }
  Section->SetScene(scene);
}

// A single click only previews the file's comment. The spectrum is loaded only by the OK button. A
// file that cannot be read shows its error and leaves the previous comment in place.
void PhantomSetupWindow::OnFile1Click() {
  const QString path = File1->FilePath();
  if (path.isEmpty()) return;
  try {
    const QString comment = ReadSpectrumComment(path);
    Text6->setText(comment);
    // Moves the cursor to the start so a long comment shows from its beginning; the tooltip holds
    // all of it.
    Text6->setCursorPosition(0);
    Text6->setToolTip(comment);
  } catch (const SpectrumFileError& error) {
    ShowMessage(this, error.Message(), MessageIcon::Exclamation);
  }
}

// Loads the selected spectrum into the shared SpectrumVariables, plots it, and records its
// absolute path for the job.
void PhantomSetupWindow::OnCommand1Click() {
  const QString path = File1->FilePath();
  if (path.isEmpty()) {
    ShowMessage(this, NO_FILE_SELECTED, MessageIcon::Exclamation);
    return;
  }
  try {
    // spectrum_ and spectrumPath_ change only after a successful read, so a failed read leaves the
    // earlier spectrum in use.
    spectrum_ = ReadSpectrumFile(path);
  } catch (const SpectrumFileError& error) {
    ShowMessage(this, error.Message(), MessageIcon::Exclamation);
    return;
  }
  spectrumPath_ = QFileInfo(path).absoluteFilePath();
  DrawSpectrumPlot(*Picture3, spectrum_);
  DrawFiltrationPlot(*Picture4, spectrum_);
  LoadedLabel->setText(QStringLiteral("計算に使うスペクトル:\n%1").arg(QFileInfo(path).fileName()));
  // An empty result name takes the file's name without its last suffix, so a.b.csv gives "a.b". A
  // name the user has typed is kept.
  if (ResultBox->text().trimmed().isEmpty()) {
    ResultBox->setText(QFileInfo(path).completeBaseName());
  }
  UpdateViews();
}

// Shows the problem's message and moves the focus to the control it names, keeping the text in
// lastProblem_.
void PhantomSetupWindow::ShowProblem(const PhantomInputProblem& problem) {
  lastProblem_ = InputErrorMessage(problem.Problem);
  ShowMessage(this, lastProblem_, MessageIcon::Exclamation);
  if (problem.Problem.Control == QLatin1String(INSERT_TABLE) && problem.Row >= 0) {
    InsertTable->setFocus();
    // A column of -1 selects the row's first cell.
    InsertTable->setCurrentCell(problem.Row, std::max(0, problem.Column));
    // The material column holds a combo box rather than an item, so only the other columns are
    // opened for editing.
    if (problem.Column >= 0 && problem.Column != INSERT_MATERIAL) {
      InsertTable->editItem(InsertTable->item(problem.Row, problem.Column));
    }
    return;
  }
  // Finds the control by the object name that the constructor gave it. Only line edits have their
  // text selected.
  if (auto* widget = findChild<QWidget*>(problem.Problem.Control)) {
    widget->setFocus();
    if (auto* box = qobject_cast<QLineEdit*>(widget)) box->selectAll();
  }
}

// Returns true when the result name is free, or when the user accepts the offered free name or
// chooses to replace the existing files.
bool PhantomSetupWindow::ConfirmResultName() {
  const QDir folder(app_.WorkingFolder());
  const QString name = ResultBox->text();
  // A name counts as taken when either its job file or its run record exists.
  auto taken = [&folder](const QString& n) {
    return QFileInfo::exists(folder.filePath(n + QStringLiteral(".json"))) ||
           QFileInfo::exists(folder.filePath(n + QStringLiteral(".run.json")));
  };
  if (!taken(name)) return true;
  QString free;
  // Tries name_2 up to name_999 and keeps the first one that is free. If all are taken, only
  // replace and cancel are offered.
  for (int n = 2; n <= 999 && free.isEmpty(); ++n) {
    const QString candidate = name + QStringLiteral("_%1").arg(n);
    if (!taken(candidate)) free = candidate;
  }
  QStringList answers;
  if (!free.isEmpty()) answers << QStringLiteral("「%1」で保存").arg(free);
  answers << QStringLiteral("置き換える") << QStringLiteral("キャンセル");
  QString text = QStringLiteral("計算「%1」（%1.json、%1.run.json）はすでにあります。\n").arg(name);
  text += free.isEmpty() ? QStringLiteral("置き換えると、前の計算条件と結果は失われます。")
                         : QStringLiteral(
                               "別の名前「%1」で保存すると、前の結果も残ります。\n"
                               "置き換えると、前の計算条件と結果は失われます。")
                               .arg(free);
  const int chosen = AskQuestion(this, text, answers);
  // Index 0 is the free name only when one was offered; without it, index 0 is replace.
  if (!free.isEmpty() && chosen == 0) {
    ResultBox->setText(free);
    return true;
  }
  // QStringList::value gives an empty string for an index out of range, so any answer that does
  // not name replace returns false.
  return answers.value(chosen) == QStringLiteral("置き換える");
}

// The checks run from cheapest to most involved, and the first failure stops with a message and
// returns false: inputs, seed, the engine's run checks, the engine folder, and the name question.
// Only then is the job written and the engine started.
bool PhantomSetupWindow::Start() {
  PhantomJobDraft draft;
  if (const auto problem = Check(&draft)) {
    ShowProblem(*problem);
    return false;
  }
  const int cores = CoresBox->value();
  QString reason;
  // The seed is read here, not by CheckPhantomInputs, so its problem is built by hand with no
  // table row or column.
  const auto seed = ReadSeed(SeedBox->text(), &reason);
  if (!seed) {
    ShowProblem({{QStringLiteral("SeedBox"), QStringLiteral("乱数シード"), reason}, -1, -1});
    return false;
  }
  // The engine's own checks before a run, on this machine's memory.
  const auto limit = tsl2::ReadMemoryLimit();
  // Without a readable limit, the run check gets 0 bytes and an empty source.
  if (const auto problem = CheckPhantomRun(draft.Job, cores, limit ? limit->Bytes : 0,
                                           limit ? limit->Source : std::string())) {
    ShowProblem(*problem);
    return false;
  }
  QString engine;
  if (!CheckEngineFolder(this, app_.WorkingFolder(), &engine)) return false;
  if (!ConfirmResultName()) return false;
  // A new name from the question: the job text anew with it.
  if (const auto problem = Check(&draft)) {
    ShowProblem(*problem);
    return false;
  }
  // The name is read after the question, because it may now be the free name that was accepted.
  const QString name = ResultBox->text();
  const QString jobFile = name + QStringLiteral(".json");
  // QSaveFile replaces name.json only on a successful commit, so a failed write leaves any earlier
  // job file as it was.
  QSaveFile file(QDir(app_.WorkingFolder()).filePath(jobFile));
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(draft.Text.data(), static_cast<qint64>(draft.Text.size())) !=
          static_cast<qint64>(draft.Text.size()) ||
      !file.commit()) {
    qWarning("%s not written: %s", qPrintable(jobFile), qPrintable(file.errorString()));
    ShowMessage(
        this, QStringLiteral("計算条件 %1 を書き込めません（%2）").arg(jobFile, file.errorString()),
        MessageIcon::Exclamation);
    return false;
  }
  // Lets pending events, such as repaints after the dialogs, run before the terminal is started.
  QCoreApplication::processEvents();

  // A job without --threads runs on every core, and one core is no classic
  // run here: the cores and the seed are always said.
  QStringList command = EngineCommandLine(qEnvironmentVariable("TESSALIN_ENGINE_LAUNCHER"), engine,
                                          1, qEnvironmentVariable("TESSALIN_ENGINE_ARGS"));
  command << QStringLiteral("--threads") << QString::number(cores);
  // A seed of 0 adds no --seed option, and the run's description leaves it out as well.
  if (*seed != 0) command << QStringLiteral("--seed") << QString::number(*seed);
  const QString recordPath =
      QDir(app_.WorkingFolder()).filePath(name + QStringLiteral(".run.json"));
  QString description = QStringLiteral("計算: %1　使用コア数: %2").arg(jobFile).arg(cores);
  if (*seed != 0) description += QStringLiteral("　乱数シード: %1").arg(*seed);
  // The progress window is created before the start because the engine needs its status-file path
  // and its process. It is deleted here if the start fails.
  auto* progress = new RunProgress(app_, recordPath, description);
  progress->ForPhantomJob();
  command << QStringLiteral("--job") << jobFile << QStringLiteral("--status-file")
          << progress->StatusFilePath();
  // The first entry is the program, and the rest become its arguments. The job file is given
  // without a folder, since the engine starts in the working folder.
  const QString program = command.takeFirst();
  if (!StartInTerminal(progress->Process(), program, command, app_.WorkingFolder(), ENGINE_PROGRAM,
                       &reason)) {
    delete progress;
    qWarning("%s not started: %s", qPrintable(ENGINE_PROGRAM), qPrintable(reason));
    ShowMessage(
        this,
        QStringLiteral("計算を始められません。\n計算エンジンの窓（端末）を開けません。\n詳細: %1")
            .arg(reason),
        MessageIcon::Exclamation);
    return false;
  }
  // After a successful start, the progress window follows the run, this window returns to the
  // start screen, and the progress window is placed on this window's screen and brought to the
  // front.
  progress->Follow();
  app_.ReturnToStart(this);
  progress->move(RunWindowPlace(screen()->availableGeometry(), progress->size()));
  progress->show();
  progress->raise();
  progress->activateWindow();
  return true;
}

// Closing the window returns to the start screen instead of ending the program.
void PhantomSetupWindow::closeEvent(QCloseEvent* event) {
  event->accept();
  app_.ReturnToStart(this);
}

}  // namespace tessalin
