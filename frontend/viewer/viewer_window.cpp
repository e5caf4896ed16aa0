#include "viewer_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <new>

#include "appearance.h"
#include "canvas.h"
#include "dose_views.h"
#include "kerma_export_strip.h"
#include "message_box.h"
#include "number_input.h"
#include "number_pattern.h"
#include "picture_widget.h"
#include "pictures.h"
#include "window_moves.h"
#include "text_codec.h"
#include "viewer_geometry.h"
#include "viewer_messages.h"
#include "run_conditions.h"
#include "uncertainty_views.h"
#include "viewer_summary.h"

namespace tessalin {
namespace {

constexpr int BORDER = 2;  // pixels of every canvas's sunken frame

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                 int left, int top, const QColor& color = Qt::black, int width = 0,
                 int height = 0) {
  QLabel* label = MakeLabel(parent, name, text, left, top, width > 0 ? width : -1,
                            height > 0 ? height : -1, color, font);
  // Labels lie over the canvases: the pointer must reach the canvas below.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

// The numbers of a map's ticks at +-100 mm: under the horizontal axis, and
// left of the vertical one, where y grows downwards, so that the tick at
// y = -100 is the height Z = 100. Those of the vertical axis stand off the
// tick, away from the centre, so that the outline of a 20 cm thick phantom,
// which runs through the ticks, does not cross them.
void AddTickNumbers(Canvas& canvas, double verticalTickHalfLength) {
  const QFont font = SerifFont(9);
  const auto pixel = [&canvas](double x, double y) {
    const QPointF p = canvas.Scale().ToPixel(x, y);
    return QPoint(static_cast<int>(std::lround(p.x())) + BORDER,
                  static_cast<int>(std::lround(p.y())) + BORDER);
  };
  for (const double at : {-100.0, 100.0}) {
    QLabel* below = AddLabel(&canvas, QString(), QString::number(at), font, 0, 0);
    below->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QPoint tick = pixel(at, 5);
    below->move(tick.x() - below->width() / 2, tick.y() + 1);
    QLabel* beside = AddLabel(&canvas, QString(), QString::number(-at), font, 0, 0);
    const bool above = at < 0;
    beside->setAlignment(Qt::AlignRight | (above ? Qt::AlignBottom : Qt::AlignTop));
    const QPoint level = pixel(-verticalTickHalfLength, at);
    beside->move(level.x() - 2 - beside->width(), above ? level.y() - beside->height() : level.y());
  }
}

// An axis letter with its unit, "X (mm)": at the right end of the horizontal
// axis it ends where the canvas does, so that the unit is not cut.
QLabel* AddAxisName(Canvas& canvas, const QString& text, const QFont& font, int left, int top,
                    bool atRightEnd) {
  QLabel* label = AddLabel(&canvas, QString(), text, font, left, top);
  if (atRightEnd) {
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->move(std::min(label->x(), canvas.width() - BORDER - 3 - label->width()), label->y());
  }
  return label;
}

// A label that reads upwards, as a scale's name stands beside its bar.
class UpwardLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {metrics.height(), metrics.horizontalAdvance(text()) + 2};
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.translate(0, height());
    painter.rotate(-90);
    painter.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, text());
  }
};

// The back button's face: an arrow pointing up and to the left.
QIcon BackArrowIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0, 128, 0), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(26, 26), QPointF(8, 8));
  QPainterPath head;
  head.moveTo(4, 4);
  head.lineTo(18, 6);
  head.lineTo(6, 18);
  head.closeSubpath();
  painter.fillPath(head, QColor(0, 128, 0));
  return QIcon(pixmap);
}

// A plain bar of one colour, as a line control drawn on the window itself.
QWidget* AddBar(QWidget* parent, const QString& name, const QRect& place, const QColor& color) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(name);
  bar->setGeometry(place);
  bar->setAutoFillBackground(true);
  QPalette palette = bar->palette();
  palette.setColor(QPalette::Window, color);
  bar->setPalette(palette);
  return bar;
}

QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QString Form2::ProfileLegendText(bool milliGray) {
  return QStringLiteral(
             "<span style='color:#ff0000'>\u2501</span> Primary&nbsp; "
             "<span style='color:#0000ff'>\u2501</span> Scattered&nbsp; "
             "<span style='color:#000000'>\u2501</span> Total&nbsp;&nbsp; (%1)")
      .arg(milliGray ? QStringLiteral("mGy") : QStringLiteral("% of air kerma"));
}

namespace {

void SetPoints(CanvasLine& line, const Segment& segment) {
  line.SetPoints(segment.X1, segment.Y1, segment.X2, segment.Y2);
}

// The pointer's place to the whole mm. At the layout's full size a pixel is
// 1 mm and nothing changes; on a scaled layout a pixel spans a little more,
// and the place is still read out, and looked up, to the mm (not as
// -37.36263736). Adding 0 turns a -0 into 0.
double WholeMm(double position) { return std::round(position) + 0.0; }

}  // namespace

Form2::Form2(WindowMoves& app) : QWidget(nullptr), app_(app) {
  setObjectName("Form2");
  setWindowTitle(WINDOW_TITLE);
  // The layout keeps its size and places where the window has the room; a
  // smaller window (a small screen) shows all of it scaled down to fit, so
  // that every control stays in sight without scrolling.
  layout_ = new QWidget(this);
  layout_->setObjectName("ViewerLayout");
  layout_->setGeometry(QRect(QPoint(0, 0), DesignSize()));
  setMaximumSize(DesignSize());
  setMinimumSize(ScaledRect(QRect(QPoint(0, 0), DesignSize()), LayoutFit::MIN_FACTOR).size());
  resize(DesignSize());

  BuildFileColumn();
  BuildMaps();
  BuildReadouts();
  BuildDefinitionBox();
  BuildUncertaintyControls();
  BuildExportStrip();
  // Every control's place and typeface as built is the design the window
  // scales from.
  fit_.Record(
      {layout_, Picture1, Picture2, Picture3, Picture4, Picture5, Picture6, Picture7, strip_});

  // Creation: the legend, hidden marker lines, nothing loaded.
  Picture7->Clear();
  DrawLegend(*Picture7);
  for (CanvasLine* line : {Line10, Line27, Line28, Line29, Line30, Line31, Line32, Line33}) {
    line->SetVisible(false);
  }
  RereadFileList();
}

QSize Form2::DesignSize() { return {Twips(LAYOUT_WIDTH), Twips(LAYOUT_HEIGHT + STRIP_HEIGHT)}; }

Form2::~Form2() {
  // Deleting the children moves the focus, and a kerma box losing it reports
  // an edit: it must not reach this window once its members are gone.
  strip_->disconnect(this);
}

Canvas* Form2::AddCanvas(const QString& name, int left, int top, int width, int height) {
  auto* canvas = new Canvas(layout_);
  canvas->setObjectName(name);
  canvas->setGeometry(TwipsRect(left, top, width, height));
  canvas->SetBackground(Qt::white);
  canvas->SetBorderWidth(BORDER);  // also sizes the drawing to the new geometry
  canvas->setFont(SerifFont(10));
  canvas->Clear();
  return canvas;
}

void Form2::BuildFileColumn() {
  const QFont gothic = GothicFont(11);
  AddLabel(layout_, "Label6", "ファイルを選択", GothicFont(12), 300, 240, TEXT_BLUE, 1695, 360);
  File1 = new QListWidget(layout_);
  File1->setObjectName("File1");
  File1->setGeometry(TwipsRect(120, 600, 2895, 4170));
  File1->setFont(gothic);
  AddLabel(layout_, "Label7", "このファイルデータ", GothicFont(12), 240, 4920, TEXT_BLUE, 2175,
           360);

  Picture4 = AddCanvas("Picture4", 120, 5280, 2895, 2535);
  Picture4->SetBackground(BUTTON_FACE);
  Picture4->setFont(gothic);
  Picture4->Clear();
  // In the gap above "OK": what the run record of the picked result says.
  RunRecordLabel = AddLabel(layout_, "RunRecordLabel", QString(), GothicFont(9), 120, 7815,
                            Qt::black, 2895, 225);

  Command14 = MakeButton(layout_, "Command14", "OK", QRect(120, 8040, 2895, 855), SerifFont(16));
  Label32 = AddLabel(layout_, "Label32", "Axial 線量分布画像上で", GothicFont(11), 480, 9120,
                     TEXT_BLUE, 2400, 345);
  Label33 = AddLabel(layout_, "Label33", "マウスを動かすと", GothicFont(11), 480, 9480, TEXT_BLUE,
                     1800, 345);
  Label36 = AddLabel(layout_, "Label36", "線量が表示されます", GothicFont(11), 480, 9840, TEXT_BLUE,
                     2025, 345);

  Command6 = MakeButton(layout_, "Command6", QString(), QRect(480, 10560, 495, 495));
  Command6->setIcon(BackArrowIcon());
  Command6->setIconSize(QSize(28, 28));
  Command1 = MakeButton(layout_, "Command1", "Reset", QRect(1560, 10560, 1335, 495), SerifFont(12));

  // A pick is a change of the selection, by mouse or keyboard; a click on the
  // name already picked shows its summary again. Focus alone picks nothing.
  File1->setSelectionMode(QAbstractItemView::SingleSelection);
  File1->viewport()->installEventFilter(this);
  connect(File1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!File1->selectedItems().isEmpty()) ShowSummary();
  });
  connect(File1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (item == pickedAtPress_) ShowSummary();
  });
  // A double click opens the result, as a pick and "OK" do; a name whose
  // summary could not be read stays unopened (its message has been shown).
  connect(File1, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
    if (item->isSelected() && item->text() == summaryName_ && Command14->isEnabled()) LoadPicked();
  });
  connect(Command14, &QPushButton::clicked, this, &Form2::LoadPicked);
  connect(Command1, &QPushButton::clicked, this, &Form2::ResetViewer);
  connect(Command6, &QPushButton::clicked, this, &Form2::GoBack);
}

void Form2::BuildMaps() {
  const QFont caption = SerifFont(12);
  Picture1 = AddCanvas("Picture1", 3240, 120, 6135, 5415);
  Picture2 = AddCanvas("Picture2", 9480, 120, 6135, 5415);
  Picture3 = AddCanvas("Picture3", 15720, 120, 6135, 5415);
  Picture6 = AddCanvas("Picture6", 3240, 5640, 6255, 5415);
  Picture5 = AddCanvas("Picture5", 15720, 5640, 6135, 3855);
  Picture7 = AddCanvas("Picture7", 9960, 6840, 1455, 4095);

  struct MapControls {
    Canvas* canvas;
    AxialMap map;
    const char* label;
    const char* caption;
    const char* horizontal;
    const char* vertical;
    CanvasLine** horizontalLine;
    CanvasLine** verticalLine;
  };
  const MapControls maps[] = {
      {Picture1, AxialMap::Primary, "Label13", "Primary dose", "Line27", "Line31", &Line27,
       &Line31},
      {Picture2, AxialMap::Scattered, "Label21", "Scattered dose", "Line28", "Line32", &Line28,
       &Line32},
      {Picture3, AxialMap::Total, "Label22", "Total dose", "Line29", "Line33", &Line29, &Line33},
  };
  for (const MapControls& map : maps) {
    Canvas* canvas = map.canvas;
    const auto& e = AXIAL_MAP_EDGES;
    canvas->SetScale(e.Left, e.Top, e.Right, e.Bottom);
    AddLabel(canvas, map.label, map.caption, caption, 120, 0);
    AddAxisName(*canvas, "Z (mm)", caption, 3120, 120, false);
    AddAxisName(*canvas, "X (mm)", caption, 5760, 2400, true);
    AddTickNumbers(*canvas, 10);
    // Fixed axes and ticks, above the drawing and kept when it is cleared.
    canvas->AddLine(QString())->SetPoints(e.Left, 0, e.Right, 0);
    canvas->AddLine(QString())->SetPoints(0, -170, 0, 170);
    for (const double at : {-100.0, 100.0}) {
      canvas->AddLine(QString())->SetPoints(at, -5, at, 5);
      canvas->AddLine(QString())->SetPoints(-10, at, 10, at);
    }
    *map.horizontalLine = canvas->AddLine(map.horizontal);
    SetPoints(**map.horizontalLine, HorizontalCrossHair(map.map, 0));
    *map.verticalLine = canvas->AddLine(map.vertical);
    SetPoints(**map.verticalLine, VerticalCrossHair(0));
    connect(canvas, &Canvas::mouseMoved, this, [this](Qt::MouseButtons, double x, double y) {
      ShowMapReadout(WholeMm(x), WholeMm(y));
    });
  }

  {
    const auto& e = SAGITTAL_MAP_EDGES;
    Picture6->SetScale(e.Left, e.Top, e.Right, e.Bottom);
    AddLabel(Picture6, "Label23", "Total dose (sagittal plane)", caption, 120, 0);
    AddAxisName(*Picture6, "Z (mm)", caption, 3120, 240, false);
    AddAxisName(*Picture6, "Y (mm)", caption, 5880, 2400, true);
    AddTickNumbers(*Picture6, 5);
    Picture6->AddLine(QString())->SetPoints(e.Left, 0, e.Right, 0);
    SetPoints(*Picture6->AddLine(QString()), PlaneMarker(0));
    for (const double at : {-100.0, 100.0}) {
      Picture6->AddLine(QString())->SetPoints(at, -5, at, 5);
      Picture6->AddLine(QString())->SetPoints(-5, at, 5, at);
    }
    Line10 = Picture6->AddLine("Line10");
    SetPoints(*Line10, PlaneMarker(0));
    connect(Picture6, &Canvas::mousePressed, this,
            [this](Qt::MouseButton, double x, double) { SelectPlaneAt(WholeMm(x)); });
    connect(Picture6, &Canvas::mouseMoved, this,
            [this](Qt::MouseButtons, double x, double) { ShowDistance(WholeMm(x)); });
  }

  {
    const auto& e = PROFILE_EDGES;
    Picture5->SetScale(e.Left, e.Top, e.Right, e.Bottom);
    AddLabel(Picture5, "Label42", "Z = 0", caption, 120, 0);
    // What the three curves are and their unit, in the band above the frame
    // that the graph leaves free left of its "100"; X is in mm as on the
    // maps above.
    ProfileLegend =
        AddLabel(Picture5, "ProfileLegend", ProfileLegendText(false), SerifFont(9), 1020, 45);
    Line30 = Picture5->AddLine("Line30");
    SetPoints(*Line30, ProfileMarker(0));
    connect(Picture5, &Canvas::mouseMoved, this,
            [this](Qt::MouseButtons, double x, double) { ShowProfileReadout(WholeMm(x)); });
  }

  for (CanvasLine* line : {Line10, Line27, Line28, Line29, Line30, Line31, Line32, Line33}) {
    line->SetColor(TEXT_BLUE);
  }

  {
    const auto& e = LEGEND_EDGES;
    Picture7->SetScale(e.Left, e.Top, e.Right, e.Bottom);
    const QFont legendFont = SerifFont(11);
    const struct {
      const char* text;
      int left, top;
    } ticks[] = {{"100", 960, 0},    {"90", 1080, 360},  {"80", 1080, 720},  {"70", 1080, 1080},
                 {"60", 1080, 1500}, {"50", 1080, 1875}, {"40", 1080, 2280}, {"30", 1080, 2640},
                 {"20", 1080, 3000}, {"10", 1080, 3420}, {"0", 1200, 3720}};
    std::size_t k = 0;
    for (const auto& tick : ticks) {
      QLabel* label = AddLabel(Picture7, QString(), tick.text, legendFont, tick.left, tick.top);
      label->resize(label->width(), Twips(285));
      legendLabels_[k++] = label;
    }
    Label24 = AddLabel(layout_, "Label24", "%", legendFont, 11160, 10920, Qt::black, 240, 315);
    // What the numbers are, along the bar in the gap the sagittal map leaves:
    // the per cent of the dose and of its error are not the same per cent.
    LegendUnit = new UpwardLabel(DOSE_LEGEND_UNIT, layout_);
    LegendUnit->setObjectName("LegendUnit");
    LegendUnit->setFont(legendFont);
    LegendUnit->setAlignment(Qt::AlignCenter);
    LegendUnit->setAttribute(Qt::WA_TransparentForMouseEvents);
    const QPoint inside(BORDER, BORDER);
    const QPoint barTop =
        Picture7->mapTo(layout_, inside + Picture7->Scale().ToPixel(0, 255).toPoint());
    const QPoint barFoot =
        Picture7->mapTo(layout_, inside + Picture7->Scale().ToPixel(0, 0).toPoint());
    const int gapCentre = (Twips(3240 + 6255) + Picture7->x()) / 2;
    const QSize size(LegendUnit->sizeHint().width(), barFoot.y() - barTop.y());
    LegendUnit->setGeometry(QRect(QPoint(gapCentre - size.width() / 2, barTop.y()), size));
  }

  Label35 = AddLabel(layout_, "Label35",
                     "中央より\u3000\u3000\u3000 \u3000mm    クリックで Axial plane を決定",
                     // Fixed-pitch: its blanks leave the gap in which Text6 sits.
                     FixedGothicFont(11), 3840, 11100, Qt::black, 5745, 345);
  Text6 = MakeTextBox(layout_, "Text6", TwipsRect(4800, 11040, 855, 450));
  Text6->raise();
  // A distance typed here chooses its plane, as a click at it does.
  Text6->setToolTip(QStringLiteral(
      "中央からの距離（mm、-200〜200）を入力して Enter でも Axial plane を決定できます"));
  connect(Text6, &QLineEdit::returnPressed, this, &Form2::SelectTypedPlane);
}

void Form2::BuildReadouts() {
  // The layout leaves room for a narrow serif face; the faces at hand run
  // wider, so the English texts are set a little smaller than its 14 and 16 pt.
  const QFont serif = SerifFont(12);
  const QFont big = SerifFont(13);
  AddLabel(layout_, "Label29", "Axial plane Y =", serif, 10920, 6000);
  Text4 = MakeTextBox(layout_, "Text4", TwipsRect(12720, 5925, 1695, 450));
  AddLabel(layout_, "Label30", "mm", serif, 14520, 6000);
  AddLabel(layout_, "Label28", "X =", serif, 13200, 6840);
  Text5 = MakeTextBox(layout_, "Text5", TwipsRect(13800, 6840, 855, 450));
  AddLabel(layout_, "Label31", "mm", serif, 14760, 6840);
  AddLabel(layout_, "Label37", "Z =", serif, 13200, 7440);
  Text7 = MakeTextBox(layout_, "Text7", TwipsRect(13800, 7440, 855, 450));
  AddLabel(layout_, "Label38", "mm", serif, 14760, 7440);

  const QFont percent = SerifFont(11);
  AddLabel(layout_, "Label3", "Primary dose", big, 12000, 8040);
  Text1 = MakeTextBox(layout_, "Text1", TwipsRect(13800, 8040, 1095, 345), TEXT_RED);
  AddLabel(layout_, "Label1", "%", percent, 15000, 8040);
  AddLabel(layout_, "Label4", "Scattered dose", big, 11880, 8520);
  Text2 = MakeTextBox(layout_, "Text2", TwipsRect(13800, 8520, 1095, 345), TEXT_BLUE);
  AddLabel(layout_, "Label2", "%", percent, 15000, 8520);
  AddLabel(layout_, "Label5", "Total dose", big, 12360, 9000);
  Text3 = MakeTextBox(layout_, "Text3", TwipsRect(13800, 9000, 1095, 375), Qt::black);
  AddLabel(layout_, "Label8", "%", percent, 15000, 9000);
}

void Form2::BuildDefinitionBox() {
  MakeShape(layout_, "Shape1", TwipsRect(12120, 9720, 7935, 1575), Qt::black, true);
  const QFont gothic = GothicFont(11);
  AddLabel(layout_, "Label25", "ここで表示される線量（％）は、次式で定義した相対値です", gothic,
           12360, 9840, TEXT_BLUE);
  QLabel* numerator =
      AddLabel(layout_, "Label26", "軟部組織吸収線量", gothic, 12360, 10320, TEXT_BLUE);
  AddBar(layout_, "Line1", QRect(Twips(12360), Twips(10680) - 1, Twips(18240) - Twips(12360), 2),
         TEXT_BLUE);
  QLabel* denominator =
      AddLabel(layout_, "Label27", "ファントムなしの時の、回転中心における空気カーマ", gothic,
               12360, 10770, TEXT_BLUE);
  // The fraction's two terms stand centred on its bar.
  const int barCentre = (Twips(12360) + Twips(18240)) / 2;
  numerator->move(barCentre - numerator->width() / 2, numerator->y());
  denominator->move(barCentre - denominator->width() / 2, denominator->y());
  AddLabel(layout_, "Label34", "× 100 （％）", gothic, 18360, 10515, TEXT_BLUE);

  // Three short decorative lines and the small icon right of the box.
  for (int i = 0; i < 3; ++i) {
    AddBar(layout_, QString(),
           QRect(Twips(20160), Twips(10500) + 8 * i, Twips(20760) - Twips(20160), 1),
           QColor(128, 128, 128));
  }
  auto* icon = new PictureWidget(layout_, "Picture8", DrawDogIcon);
  icon->setGeometry(TwipsRect(20880, 10440, 480, 480));
}

void Form2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitLayout();
}

void Form2::FitLayout() {
  const bool changed = fit_.Apply(LayoutFit::FactorFor(DesignSize(), size()));
  // A window of another shape than the layout's leaves a margin: shared on
  // both sides, so that the layout stands in the middle.
  const QSize shown = fit_.Scaled(QRect(QPoint(0, 0), DesignSize())).size();
  layout_->setGeometry(QRect(QPoint(std::max(0, (width() - shown.width()) / 2),
                                    std::max(0, (height() - shown.height()) / 2)),
                             shown));
  if (changed) RedrawAfterFit();
}

void Form2::RedrawAfterFit() {
  // The canvases kept their old drawing at their new size: everything on
  // them is drawn again, as it was.
  ShowLegend(ErrorMapsCheck->isChecked());
  if (summaryName_.isEmpty()) {
    Picture4->Clear();
  } else {
    DrawSummary(summaryHeader_, QDir(app_.WorkingFolder()).filePath(summaryName_));
  }
  ClearViews();
  if (ResultLoaded()) {
    if (!axialViewsBlank_) DrawAxialViews();
    DrawSagittal();
  }
  RefreshReadouts();
  ShowMilliGrayReadouts();
  // The note beside the kerma, cut to its new size (the kerma box keeps
  // whatever is being typed in it).
  const std::optional<KermaScale> kerma = Kerma();
  strip_->ShowNote(kerma.has_value(), loaded_ ? loaded_->StoredKermaNote : QString(),
                   kerma ? QString::fromStdString(kerma->Source) : QString());
}

bool Form2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == File1->viewport() && event->type() == QEvent::MouseButtonPress) {
    pickedAtPress_ = File1->selectedItems().isEmpty() ? nullptr : File1->selectedItems().first();
  }
  return QWidget::eventFilter(watched, event);
}

void Form2::RereadFileList() {
  // Refreshing the list is not a pick, and nothing stays picked: a name
  // highlighted while "OK" is disabled would look ready to load.
  const QSignalBlocker blocker(File1);
  File1->clear();
  const QStringList names =
      QDir(app_.WorkingFolder())
          .entryList({"*.tsl2"}, QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
  File1->addItems(names);
  // A name wider than the list can still be read whole.
  for (int i = 0; i < File1->count(); ++i) File1->item(i)->setToolTip(File1->item(i)->text());
  File1->setCurrentRow(-1);
  File1->clearSelection();
  pickedAtPress_ = nullptr;
}

void Form2::ShowSummary() {
  if (File1->selectedItems().isEmpty()) return;
  QListWidgetItem* item = File1->selectedItems().first();
  const QString path = QDir(app_.WorkingFolder()).filePath(item->text());
  ResultHeader header;
  try {
    header = ReadResultHeader(QFile::encodeName(path).toStdString());
  } catch (const ResultFileError& error) {
    // The highlight goes back to the file whose summary is still shown.
    HighlightInList(summaryName_);
    ShowMessage(this, ResultErrorMessage(error.Problem()), MessageIcon::Exclamation);
    return;
  }
  DrawSummary(header, path);
  summaryName_ = item->text();
  summaryHeader_ = header;
  Command14->setEnabled(true);
}

void Form2::DrawSummary(const ResultHeader& header, const QString& path) {
  Picture4->Clear();
  const auto lines = SummaryLines(header, FromCp932(header.ConditionComment).toStdString());
  const int lineHeight = QFontMetrics(Picture4->font()).height();
  QStringList whole;
  for (int i = 0; i < SUMMARY_LINE_COUNT; ++i) {
    const QString line = Text(lines[static_cast<std::size_t>(i)]);
    Picture4->Text(0, i * lineHeight, line, Qt::black);
    if (!line.trimmed().isEmpty()) whole << line.trimmed();
  }
  // The run record, when it belongs to this very result; any other is no
  // record at all, and the summary stands as the header gives it.
  const std::optional<tsl2::RunRecord> record =
      tsl2::ReadRunRecordFor(QFile::encodeName(path).toStdString());
  RunRecordLabel->setText(RecordSummaryLine(record));
  const QString details = RecordDetails(record);
  if (!details.isEmpty()) whole << QString() << details;
  // A long spectrum name runs past the canvas: the tooltip shows it whole.
  Picture4->setToolTip(whole.join(QLatin1Char('\n')));
}

void Form2::HighlightInList(const QString& name) {
  // Not a pick: the summary is already that of name.
  const QSignalBlocker blocker(File1);
  const auto items =
      name.isEmpty() ? QList<QListWidgetItem*>() : File1->findItems(name, Qt::MatchExactly);
  if (items.isEmpty()) {
    File1->setCurrentRow(-1);
    File1->clearSelection();
  } else {
    File1->setCurrentItem(items.first());
  }
  pickedAtPress_ = items.isEmpty() ? nullptr : items.first();
}

void Form2::LoadPicked() {
  if (File1->selectedItems().isEmpty()) return;
  if (LoadResult(File1->selectedItems().first()->text())) return;
  // The file cannot be shown: the list and the summary go back to the file
  // that is (or to nothing), so that none of them names another file.
  if (ResultLoaded()) {
    HighlightInList(loaded_->Name);
    DrawSummary(loaded_->Header, QDir(app_.WorkingFolder()).filePath(loaded_->Name));
    summaryName_ = loaded_->Name;
    summaryHeader_ = loaded_->Header;
  } else {
    HighlightInList(QString());
    Picture4->Clear();
    Picture4->setToolTip(QString());
    summaryName_.clear();
  }
  Command14->setEnabled(false);
}

bool Form2::LoadResult(const QString& fileName) {
  // A second "OK" while the first load yields is ignored.
  if (loading_) return false;
  loading_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loading_};

  // Everything is read before anything changes, so a bad file leaves the
  // viewer as it was.
  const QString path = QDir(app_.WorkingFolder()).filePath(fileName);
  ResultHeader header;
  std::unique_ptr<ViewerDose> dose;
  UncertaintyReader sidecarReader(QFile::encodeName(path).toStdString());
  UncertaintyLoad sidecar;
  try {
    dose = ReadResultFile(QFile::encodeName(path).toStdString(), header);
    sidecar = sidecarReader.Finish(header);
  } catch (const ResultFileError& error) {
    ShowMessage(this, ResultErrorMessage(error.Problem()), MessageIcon::Exclamation);
    return false;
  } catch (const std::bad_alloc&) {
    ResultFileProblem problem;
    problem.Problem = ResultProblem::OutOfMemory;
    problem.File = QFile::encodeName(path).toStdString();
    ShowMessage(this, ResultErrorMessage(problem), MessageIcon::Exclamation);
    return false;
  }
  // Let the window repaint; the mouse is not looked at until the load ends.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

  ClearViews();
  SetPoints(*Line10, PlaneMarker(0));
  // From here on the viewer shows the new result; its kerma is read below.
  LoadedResult next;
  next.File = QFile::encodeName(path).toStdString();
  next.Name = fileName;
  next.Header = header;
  next.Dose = std::move(dose);
  next.Uncertainty = std::move(sidecar.Uncertainty);
  next.UncertaintyRefusal = UncertaintyRefusalLine(sidecar);
  loaded_ = std::move(next);
  axialPlane_ = 1;
  axialViewsBlank_ = false;
  ShowUncertaintyState();
  DrawMaps();  // with the error legend's numbers for this result's plane
  Text4->setText(" 0 -  5");
  DrawSagittal();
  profileHalfWidth_ = DrawProfile(*Picture5, *loaded_->Dose, axialPlane_, loaded_->Header.PhantomA,
                                  loaded_->Header.PhantomB);
  Line10->SetVisible(true);
  for (QLabel* hint : {Label32, Label33, Label35, Label36}) hint->setVisible(true);
  Command14->setEnabled(false);
  setWindowTitle(QString(WINDOW_TITLE) + " - " + QFileInfo(path).fileName());
  ShowStoredAirKerma();
  ShowExportState();
  // Read-outs of the earlier result would pass for this one's: they show
  // this result at the same place (or nothing, when it is outside this
  // phantom).
  RefreshReadouts();
  // The dose stays shown behind the message.
  if (!sidecar.Refusal.isEmpty()) ShowMessage(this, sidecar.Refusal, MessageIcon::Exclamation);
  return true;
}

void Form2::DrawAxialViews() {
  DrawMaps();
  profileHalfWidth_ = DrawProfile(*Picture5, *loaded_->Dose, axialPlane_, loaded_->Header.PhantomA,
                                  loaded_->Header.PhantomB, AirKerma());
}

void Form2::ClearViews() {
  for (Canvas* canvas : {Picture1, Picture2, Picture3, Picture5, Picture6}) canvas->Clear();
}

void Form2::EmptyReadouts() {
  for (QLineEdit* box : {Text4, Text5, Text6, Text7}) box->clear();
  EmptyDoseReadouts();
  readoutPoint_.reset();
}

void Form2::EmptyDoseReadouts() {
  for (QLineEdit* box : {Text1, Text2, Text3}) {
    box->clear();
    box->setToolTip(QString());
  }
  shownDoses_.reset();
  EmptyMilliGrayReadouts();
}

void Form2::RefreshReadouts() {
  if (!ResultLoaded() || !readoutPoint_) return;
  const ReadoutPoint point = *readoutPoint_;
  if (point.Source == ReadoutSource::Map) {
    ShowMapReadout(point.X, point.Y);
  } else if (ProfileReadoutCell(point.X, profileHalfWidth_)) {
    ShowProfileReadout(point.X);
  } else {
    // Beyond this profile's ends: the place has no cell any more.
    for (CanvasLine* line : {Line31, Line32, Line33, Line30}) line->SetVisible(false);
    for (QLineEdit* box : {Text5, Text7}) box->clear();
    EmptyDoseReadouts();
    readoutPoint_.reset();
  }
}

void Form2::ReturnToEmpty() {
  EmptyReadouts();
  ClearViews();
  Picture4->Clear();
  Picture4->setToolTip(QString());
  RunRecordLabel->clear();
  summaryName_.clear();
  setWindowTitle(WINDOW_TITLE);
  SetPoints(*Line10, PlaneMarker(0));
  Line10->SetVisible(false);
  HideCrossHairs();
  Command14->setEnabled(false);
  // The kerma is the loaded result's: with none loaded there is none to show.
  loaded_.reset();
  ShowUncertaintyState();
  ShowAirKerma();
  ShowExportState();
}

void Form2::ResetViewer() {
  ReturnToEmpty();
  // Nothing is picked any more ("OK" is off until a file is picked again),
  // so the list shows no name as picked either.
  File1->clearSelection();
  File1->setCurrentItem(nullptr);
}

void Form2::PrepareForEntry() {
  RereadFileList();
  ReturnToEmpty();
  for (QLabel* hint : {Label32, Label33, Label35, Label36}) hint->setVisible(false);
}

void Form2::GoBack() { app_.ReturnToStart(this); }

void Form2::closeEvent(QCloseEvent* event) {
  // A kerma typed but not yet confirmed is kept as Enter would keep it; one
  // that is refused keeps the window open beside its message, so that what
  // was typed is never dropped unseen.
  if (ResultLoaded() && strip_->AirKermaBox->isModified() &&
      !EnterAirKerma(strip_->AirKermaBox->text())) {
    event->ignore();
    return;
  }
  event->accept();
  app_.ViewerClosed();
}

void Form2::SelectPlaneAt(double x) {
  if (!ResultLoaded()) return;
  // A distance typed into Text6 has been taken (or a click replaced it): the
  // box follows the pointer again.
  Text6->setModified(false);
  for (Canvas* canvas : {Picture1, Picture2, Picture3, Picture5}) canvas->Clear();
  const auto choice = ChoosePlane(x);
  if (!choice) {
    // Beyond the phantom's length: the views stay blank.
    axialViewsBlank_ = true;
    return;
  }
  SetPoints(*Line10, PlaneMarker(choice->MarkerX));
  axialPlane_ = choice->AxialPlane;
  Text4->setText(Text(PlaneRangeText(axialPlane_, choice->MarkerX)));
  axialViewsBlank_ = false;
  DrawAxialViews();
  Line10->SetVisible(true);
  RefreshReadouts();
}

void Form2::SelectTypedPlane() {
  if (!ResultLoaded()) return;
  QString reason;
  const std::optional<double> x = ReadDecimalInput(Text6->text(), &reason);
  if (!x || *x < -200 || *x > 200) {
    if (x) reason = QStringLiteral("ファントムの長さ（-200〜200 mm）の外です");
    ShowMessage(this,
                QStringLiteral("*** 中央からの距離に誤りがあります ***\n\n"
                               "-200 から 200 までの数値（mm）を入力してください\n"
                               "%1\n入力：「%2」")
                    .arg(reason, PrintableForMessage(Text6->text())),
                MessageIcon::Exclamation);
    return;
  }
  SelectPlaneAt(*x);
}

void Form2::ShowPlane(int axialPlane) {
  if (axialPlane < 1 || axialPlane > ViewerDose::CELLS_Y) return;
  SelectPlaneAt(PlaneLowerBound(axialPlane) + 2.5);
}

void Form2::ShowDistance(double x) {
  if (!ResultLoaded()) return;
  // A distance being typed stays until Enter takes it.
  if (Text6->isModified()) return;
  if (x >= -200 && x <= 200) {
    Text6->setText(Text(PlainNumberText(x)));
  } else {
    Text6->setText(Text(PlainNumberText(axialPlane_)));
  }
}

void Form2::ShowDoses(int cellX, int cellZ) {
  ShowDoseReadout(Text1, DoseComponent::Primary, cellX, cellZ);
  ShowDoseReadout(Text2, DoseComponent::Scattered, cellX, cellZ);
  ShowDoseReadout(Text3, DoseComponent::Total, cellX, cellZ);
  std::array<ShownDose, 3> doses{};
  const DoseComponent components[] = {DoseComponent::Primary, DoseComponent::Scattered,
                                      DoseComponent::Total};
  for (std::size_t k = 0; k < doses.size(); ++k) {
    const DoseComponent c = components[k];
    doses[k].Fraction = (*loaded_->Dose)(c, cellX, axialPlane_, cellZ);
    doses[k].RelativeError =
        Uncertainty() ? Uncertainty()->RelativeError(c, cellX, axialPlane_, cellZ) : 0.0;
  }
  shownDoses_ = doses;
  ShowMilliGrayReadouts();
}

void Form2::MoveVerticalCrossHairs(double x, bool visible) {
  for (CanvasLine* line : {Line31, Line32, Line33}) {
    SetPoints(*line, VerticalCrossHair(x));
    line->SetVisible(visible);
  }
  SetPoints(*Line30, ProfileMarker(x));
  Line30->SetVisible(visible);
}

void Form2::HideCrossHairs() {
  for (CanvasLine* line : {Line27, Line28, Line29, Line30, Line31, Line32, Line33}) {
    line->SetVisible(false);
  }
}

void Form2::ShowMapReadout(double x, double y) {
  if (!ResultLoaded()) return;
  const auto cell = MapReadoutCell(x, y, loaded_->Header.PhantomA, loaded_->Header.PhantomB);
  if (!cell) {
    HideCrossHairs();
    for (QLineEdit* box : {Text5, Text7}) box->clear();
    EmptyDoseReadouts();
    readoutPoint_.reset();
    return;
  }
  SetPoints(*Line27, HorizontalCrossHair(AxialMap::Primary, y));
  SetPoints(*Line28, HorizontalCrossHair(AxialMap::Scattered, y));
  SetPoints(*Line29, HorizontalCrossHair(AxialMap::Total, y));
  for (CanvasLine* line : {Line27, Line28, Line29}) line->SetVisible(true);
  MoveVerticalCrossHairs(x, true);
  Text5->setText(Text(PlainNumberText(x)));
  Text7->setText(Text(PlainNumberText(-y)));
  readoutPoint_ = ReadoutPoint{ReadoutSource::Map, x, y};
  // In a corner of the rectangle beyond the racetrack there is no phantom:
  // its cells hold no dose, and a "0.0" there would read as a cold spot.
  if (!CellTouchesPhantom(cell->CellX, cell->CellZ, loaded_->Header.PhantomA,
                          loaded_->Header.PhantomB)) {
    EmptyDoseReadouts();
    return;
  }
  ShowDoses(cell->CellX, cell->CellZ);
}

void Form2::ShowProfileReadout(double x) {
  if (!ResultLoaded()) return;
  const auto cellX = ProfileReadoutCell(x, profileHalfWidth_);
  if (!cellX) {
    for (CanvasLine* line : {Line31, Line32, Line33, Line30}) line->SetVisible(false);
    return;
  }
  MoveVerticalCrossHairs(x, true);
  Text5->setText(Text(PlainNumberText(std::fabs(x))));
  Text7->setText("0");
  readoutPoint_ = ReadoutPoint{ReadoutSource::Profile, x, 0};
  ShowDoses(*cellX, 1);
}

}  // namespace tessalin
