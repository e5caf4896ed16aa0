// The phantom viewer and its command lines on a hand-made result: a record
// naming five small volumes and a CTDI file by their SHA-256, on a grid of
// odd and even counts and unequal cells. Loading and refusal, the slice
// arithmetic, the read-out texts, the window's picking and units, the
// export and the picture.
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <fstream>
#include <sstream>

#include "canvas.h"
#include "ctdi_fixture.h"
#include "ctdivol_box.h"
#include "export_command.h"
#include "phantom_readout.h"
#include "phantom_result.h"
#include "phantom_slices.h"
#include "phantom_viewer.h"
#include "render_picture.h"
#include "scratch_folder.h"
#include "sha256.h"
#include "volume_file.h"
#include "volume_reader.h"

using namespace tessalin;
namespace fs = std::filesystem;

namespace {

// 5 x 4 x 3 cells of 2 x 5 x 1.5 mm, centred on the rotation centre.
const tsl2::VolumeGrid GRID{{5, 4, 3}, {2, 5, 1.5}, {-5, -10, -2.25}, tsl2::GridFold::None};

// Total dose of cell c in per cent: c + 1; primary 60 % of it, scattered
// 40 %; the total's error 2 %; cell 0 outside the phantom (no dose, no
// error), the column X = 4 of bone, the rest water.
struct Fixture {
  tsl2::testing::ScratchFolder folder{"phantom_viewer_test"};
  fs::path record = folder / "tiny.run.json";

  // The beam of withJob's job: what a CTDI result must share to calibrate it.
  static inline const ScanBeam BEAM{"W120kV_body.csv", 60, 40, 1};

  // patient: the volumes in a patient's space, as a CT job writes them;
  // withJob: the record names its job (of BEAM), as the engine's do.
  explicit Fixture(bool patient = false, bool withJob = false) {
    tsl2::PatientPlacement placement;
    placement.axis = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};
    placement.originMm = {10, -120, 300};
    const tsl2::PatientPlacement* space = patient ? &placement : nullptr;
    const std::size_t n = GRID.CellCount();
    std::vector<float> primary(n), scattered(n), total(n), error(n);
    std::vector<std::uint8_t> material(n);
    for (std::size_t c = 0; c < n; ++c) {
      total[c] = c == 0 ? 0.0f : static_cast<float>(c + 1);
      primary[c] = 0.6f * total[c];
      scattered[c] = total[c] - primary[c];
      error[c] = c == 0 ? 0.0f : 2.0f;
      material[c] = c == 0 ? 0 : (c % 5 == 4 ? 2 : 1);
    }
    std::string files = "[";
    auto put = [&](const std::string& name, const std::string& bytes) {
      std::ofstream(folder / name, std::ios::binary) << bytes;
      files += std::string(files.size() > 1 ? "," : "") + "{\"file\":\"" + name +
               "\",\"sha256\":\"" + tsl2::Sha256Hex(bytes) + "\"}";
    };
    const auto gz = tsl2::VolumeEncoding::Gzip;
    put("tiny_primary.nrrd",
        tsl2::FloatVolumeBytes(GRID, primary.data(), "primary dose", {}, gz, space));
    put("tiny_scattered.nrrd",
        tsl2::FloatVolumeBytes(GRID, scattered.data(), "scattered dose", {}, gz, space));
    put("tiny_total.nrrd", tsl2::FloatVolumeBytes(GRID, total.data(), "total dose", {}, gz, space));
    put("tiny_total_error.nrrd",
        tsl2::FloatVolumeBytes(GRID, error.data(), "error", {}, gz, space));
    put("tiny_material.nrrd",
        tsl2::LabelVolumeBytes(GRID, material.data(), "material",
                               {"outside", "water", "cortical_bone"}, {}, gz, space));
    auto figure = [](double v, double s) {
      std::ostringstream out;
      out << "{\"value\":" << v << ",\"sigma\":" << s << "}";
      return out.str();
    };
    put("tiny.ctdi.json",
        "{\"format\":\"tessalin-ctdi\",\"phantom_diameter_cm\":32,"
        "\"beam_width_axial_cm\":1,\"ctdi100_centre\":" +
            figure(0.25, 0.01) + ",\"ctdi100_hole_0deg\":" + figure(0.5, 0.02) +
            ",\"ctdi100_hole_90deg\":" + figure(0.5, 0.02) + ",\"ctdi100_hole_180deg\":" +
            figure(0.5, 0.02) + ",\"ctdi100_hole_270deg\":" + figure(0.5, 0.02) +
            ",\"ctdi100_periphery\":" + figure(0.5, 0.01) + ",\"ctdi_w\":" + figure(0.4, 0.008) +
            ",\"ctdi100_air\":" + figure(1.0, 0.005) + "}");
    files += "]";
    std::string job;
    if (withJob) {
      const std::string text = CtdiJobText("tiny", BEAM, 32, 1e4);
      std::ofstream(folder / "tiny.json", std::ios::binary) << text;
      job =
          ",{\"role\":\"job\",\"file\":\"tiny.json\",\"sha256\":\"" + tsl2::Sha256Hex(text) + "\"}";
    }
    std::ofstream(record) << "{\"format\":\"tessalin-run-record\",\"format_version\":2,"
                             "\"kind\":\"phantom\",\"files\":"
                          << files
                          << ",\"grid\":{\"cells\":[5,4,3],\"cell_mm\":[2,5,1.5],"
                             "\"origin_mm\":[-5,-10,-2.25]},\"inputs\":[{\"role\":\"spectrum\","
                             "\"file\":\"W120kV_body.csv\",\"sha256\":\"00\"}"
                          << job
                          << "],"
                             "\"histories_simulated\":2000,\"estimator\":\"track-length\","
                             "\"median_relative_error_total\":0.02"
                          << (patient ? ",\"ct\":{\"space\":\"left-posterior-superior\"}}" : "}");
  }
};

// Runs the export's command line in the process.
int Export(std::vector<std::string> arguments, std::string& error) {
  arguments.insert(arguments.begin(), "--export");
  std::string output, warning;
  return ExportCommand(arguments, output, error, warning);
}

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class PhantomViewerTest : public QObject {
  Q_OBJECT
 private slots:
  void LoadsEveryVolumeOfTheRecord();
  void RefusesAResultNamingTheFile_data();
  void RefusesAResultNamingTheFile();
  void CellOfAPosition_data();
  void CellOfAPosition();
  void PositionTexts();
  void ProfileCrossesTheCells();
  void ReadoutTexts();
  void ViewerPicksAndReadsOut();
  void CommandLineExportAndPicture();
  void ConsoleCtdiVolScalesTheResult();
};

void PhantomViewerTest::LoadsEveryVolumeOfTheRecord() {
  const Fixture f;
  const PhantomResult r = LoadPhantomResult(f.record);
  QCOMPARE(r.Name, std::string("tiny"));
  QCOMPARE(r.Grid.cells, GRID.cells);
  QCOMPARE(r.Total.size(), GRID.CellCount());
  QCOMPARE(r.Total[17], 18.0f);
  QCOMPARE(r.Scattered[17], 18.0f - 0.6f * 18.0f);
  QCOMPARE(r.MaterialOf(0), std::string("outside"));
  QCOMPARE(r.MaterialOf(9), std::string("cortical_bone"));
  QVERIFY(r.Ctdi);
  QCOMPARE(r.Ctdi->Weighted.Value, 0.4);
  // The largest dose among cells of matter: the last cell, X 4, Y 3, Z 2.
  QCOMPARE(MaximumDoseCell(r), (std::array<int, 3>{4, 3, 2}));
  QVERIFY(!r.PatientSpace);
  // A CT job's volumes lie in the patient's space on the same cells: the
  // viewer places them by the record's grid on the engine's axes.
  const Fixture ct(true);
  const PhantomResult p = LoadPhantomResult(ct.record);
  QVERIFY(p.PatientSpace);
  QCOMPARE(p.Grid.originMm, GRID.originMm);
  QCOMPARE(p.Total, r.Total);
  QCOMPARE(p.Material, r.Material);
}

void PhantomViewerTest::RefusesAResultNamingTheFile_data() {
  QTest::addColumn<QString>("file");
  QTest::addColumn<int>("change");  // 0 remove, 1 change a byte, 2 not a phantom record
  QTest::addColumn<int>("problem");
  QTest::newRow("volume missing") << "tiny_scattered.nrrd" << 0 << int(PhantomProblem::FileMissing);
  QTest::newRow("volume changed") << "tiny_material.nrrd" << 1 << int(PhantomProblem::FileChanged);
  QTest::newRow("ctdi changed") << "tiny.ctdi.json" << 1 << int(PhantomProblem::FileChanged);
  QTest::newRow("record of a classic run")
      << "tiny.run.json" << 2 << int(PhantomProblem::RecordUnreadable);
}

void PhantomViewerTest::RefusesAResultNamingTheFile() {
  QFETCH(QString, file);
  QFETCH(int, change);
  QFETCH(int, problem);
  const Fixture f;
  const fs::path path = f.folder / file.toStdString();
  if (change == 0) {
    fs::remove(path);
  } else if (change == 1) {
    std::string bytes = ReadText(path);
    bytes.back() = static_cast<char>(bytes.back() ^ 1);
    std::ofstream(path, std::ios::binary) << bytes;
  } else {
    std::string text = ReadText(path);
    text.replace(text.find("\"phantom\""), 9, "\"classic\"");
    std::ofstream(path) << text;
  }
  try {
    LoadPhantomResult(f.record);
    QFAIL("the result was taken");
  } catch (const PhantomResultError& e) {
    QCOMPARE(int(e.Problem()), problem);
    const QString message = QString::fromStdString(PhantomProblemMessage(e));
    QVERIFY2(message.contains(file), qPrintable(message));
  }
  // The window keeps nothing of a refused result and says why.
  PhantomViewer viewer;
  QVERIFY(viewer.Open(QString::fromStdString(f.record.string())).contains(file));
  QVERIFY(viewer.Result() == nullptr);
}

void PhantomViewerTest::CellOfAPosition_data() {
  QTest::addColumn<int>("axis");
  QTest::addColumn<double>("mm");
  QTest::addColumn<int>("cell");  // -1: outside
  QTest::addColumn<int>("nearest");
  // X: 5 cells of 2 mm from -5 (odd: the centre cell straddles 0).
  QTest::newRow("X centre") << 0 << 0.0 << 2 << 2;
  QTest::newRow("X low edge") << 0 << -5.0 << 0 << 0;
  QTest::newRow("X inner edge") << 0 << -1.0 << 2 << 2;
  QTest::newRow("X far edge") << 0 << 5.0 << 4 << 4;
  QTest::newRow("X past it") << 0 << 5.01 << -1 << 4;
  // Y: 4 cells of 5 mm from -10 (even: 0 is an edge, the upper cell's).
  QTest::newRow("Y zero") << 1 << 0.0 << 2 << 2;
  QTest::newRow("Y just below") << 1 << -0.001 << 1 << 1;
  QTest::newRow("Y before") << 1 << -10.5 << -1 << 0;
  // Z: 3 cells of 1.5 mm from -2.25.
  QTest::newRow("Z top cell") << 2 << 1.0 << 2 << 2;
  QTest::newRow("Z bottom") << 2 << -2.0 << 0 << 0;
}

void PhantomViewerTest::CellOfAPosition() {
  QFETCH(int, axis);
  QFETCH(double, mm);
  QFETCH(int, cell);
  QFETCH(int, nearest);
  QCOMPARE(CellIndexAt(GRID, axis, mm).value_or(-1), cell);
  QCOMPARE(NearestCellIndex(GRID, axis, mm), nearest);
  if (cell >= 0) {
    // Every cell's centre comes back to that cell.
    QCOMPARE(CellIndexAt(GRID, axis, GRID.CentreMm(axis, cell)).value_or(-1), cell);
  }
}

void PhantomViewerTest::PositionTexts() {
  struct Case {
    const char* text;
    std::optional<std::array<double, 3>> mm;
  };
  const Case cases[] = {{"12.5,-3,0", std::array<double, 3>{12.5, -3, 0}},
                        {" 1 , +2 ,-0.5 ", std::array<double, 3>{1, 2, -0.5}},
                        {"1,5,2,5,0", std::nullopt},  // decimal commas
                        {"1,2", std::nullopt},
                        {"1,2,x", std::nullopt},
                        {"1,2,inf", std::nullopt}};
  for (const Case& c : cases) QCOMPARE(ParsePositionMm(c.text), c.mm);
  // The slices' axes: axial shows X across and Z down, the others Y up.
  QCOMPARE(AxesOf(SliceOrientation::Axial).Normal, 1);
  QCOMPARE(AxesOf(SliceOrientation::Coronal).Normal, 2);
  QCOMPARE(AxesOf(SliceOrientation::Sagittal).Horizontal, 2);
  QVERIFY(!AxesOf(SliceOrientation::Axial).VerticalUp);
}

void PhantomViewerTest::ProfileCrossesTheCells() {
  // Across X on the axial slice Y cell 1 at Z = 0: every cell of the row,
  // one point every 0.75 mm (half the smaller cell size, Z's 1.5 mm), the
  // ends included.
  const std::vector<ProfilePoint> points =
      ProfilePoints(GRID, SliceOrientation::Axial, 1, -5, 0, 5, 0);
  QCOMPARE(points.size(), std::size_t{15});  // ceil(10 / 0.75) + 1
  QCOMPARE(points.front().Cell, GRID.Index(0, 1, 1));
  QCOMPARE(points.back().Cell, GRID.Index(4, 1, 1));
  QCOMPARE(points.back().DistanceMm, 10.0);
  // A line that leaves the grid keeps only its points inside.
  const std::vector<ProfilePoint> out =
      ProfilePoints(GRID, SliceOrientation::Sagittal, 0, 0, -20, 0, 20);
  QVERIFY(!out.empty());
  for (const ProfilePoint& p : out) QVERIFY(p.DistanceMm >= 10 - 1e-9 && p.DistanceMm <= 30 + 1e-9);
}

void PhantomViewerTest::ReadoutTexts() {
  const std::optional<KermaScale> none;
  const std::optional<KermaScale> kerma = KermaScale{20, 0.03, "CTDIvol"};
  struct Case {
    double percent, error;
    bool mgy;
    std::string first;
  };
  const Case cases[] = {
      {52.1, 0.0153, false, "52.1 \u00b1 0.8"},  // 0.797 % of the air kerma
      {52.1, 0, false, "52.1"},
      // 10.42 mGy; sqrt(0.04² + 0.03²) = 5 % of it, 0.52 mGy.
      {52.1, 0.04, true, "10.42 \u00b1 0.52"},
      // No dose: the kerma's error alone claims none.
      {0, 0, true, "0.00"},
  };
  for (const Case& c : cases) {
    QCOMPARE(PhantomDoseTexts(c.percent, c.error, c.mgy ? kerma : none).front(), c.first);
  }
  QCOMPARE(PositionText({-1, 12.25, 0}), std::string("X -1.0 mm, Y 12.3 mm, Z 0.0 mm"));
  QCOMPARE(MaterialText("cortical_bone"), std::string("皮質骨 (cortical_bone)"));
  QCOMPARE(DoseFullScalePercent(37, none), 50.0);
  QCOMPARE(DoseFullScalePercent(100, none), 100.0);
  QCOMPARE(DoseFullScalePercent(101, none), 200.0);
  QCOMPARE(DoseFullScalePercent(0.3, none), 0.5);
  // Round in mGy: 37 % of 20 mGy is 7.4 mGy, shown to 10 mGy = 50 %; of
  // 33.66 mGy 12.5 mGy, to 20 mGy.
  QCOMPARE(DoseFullScalePercent(37, kerma), 50.0);
  QCOMPARE(DoseFullScalePercent(37, KermaScale{33.66, 0, ""}), 2000 / 33.66);
  QCOMPARE(DoseScaleLabels(50, none).front(), std::string("50"));
  QCOMPARE(DoseScaleLabels(50, none)[9], std::string("5"));
  QCOMPARE(DoseScaleLabels(50, kerma).front(), std::string("10"));  // 50 % of 20 mGy
  QCOMPARE(DoseScaleLabels(50, kerma)[9], std::string("1"));
  QCOMPARE(DoseScaleLabels(2, kerma)[9], std::string("0.04"));
  CtdiFigures ctdi;
  ctdi.Weighted = {0.4, 0.008};
  const std::vector<CtdiRow> rows = CtdiTableRows(ctdi, kerma);
  QCOMPARE(rows[6].Label, std::string("CTDIw"));
  QCOMPARE(rows[6].PerKerma, std::string("0.4000 \u00b1 0.0080"));
  // 8 mGy; sqrt(0.02² + 0.03²) = 3.6 % of it.
  QCOMPARE(rows[6].MilliGray, std::string("8.00 \u00b1 0.29"));
  QVERIFY(CtdiTableRows(ctdi, none)[6].MilliGray.empty());
  // A CTDI result calibrated by its own CTDIvol: 12 mGy / 0.4 = 30 mGy of
  // air kerma, known to CTDIw's 2 %; the CTDIw row then reads 12 mGy back.
  ctdi.PhantomDiameterCm = 32;
  const std::optional<KermaScale> own = KermaFromCtdiVol(12, ctdi, "body32");
  QVERIFY(own);
  QCOMPARE(own->MilliGray, 30.0);
  QCOMPARE(own->RelativeSigma, 0.02);
  QCOMPARE(own->Source, std::string("CTDIvol 12 mGy (32 cm), from body32"));
  QCOMPARE(CtdiTableRows(ctdi, own)[6].MilliGray.substr(0, 8), std::string("12.00 \u00b1"));
  ctdi.Weighted.Value = 0;
  QVERIFY(!KermaFromCtdiVol(12, ctdi, "body32"));
}

void PhantomViewerTest::ViewerPicksAndReadsOut() {
  // Numbers keep their point under a decimal-comma locale.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  const Fixture f;
  PhantomViewer viewer;
  viewer.resize(1366, 768);
  viewer.show();
  QVERIFY(viewer.Open(QString::fromStdString(f.record.string())).isEmpty());
  QCOMPARE(viewer.CurrentCell(), (std::array<int, 3>{4, 3, 2}));
  QCOMPARE(viewer.PositionY->text(), QStringLiteral("7.5"));
  // A click on the axial view at X = 0, Z = -2 moves the coronal and
  // sagittal slices there; the axial's own Y stays.
  viewer.PickOn(SliceOrientation::Axial, 0.0, -2.0);
  QCOMPARE(viewer.CurrentCell(), (std::array<int, 3>{2, 3, 0}));
  QCOMPARE(viewer.SagittalTitle->text(), QStringLiteral("Sagittal（X = 0.0 mm）"));
  // A typed position, outside the grid along Z: the nearest cell.
  viewer.MoveTo({-4.5, -10, 9});
  QCOMPARE(viewer.CurrentCell(), (std::array<int, 3>{0, 0, 2}));
  // The read-outs of cell (1, 2, 0) = 11, under the pointer on the
  // coronal view (X across, Y up) through the current cell's Z.
  viewer.MoveTo({0, 0, -2});
  viewer.PointAt(SliceOrientation::Coronal, -2.5, 2.5);
  const std::size_t c = GRID.Index(1, 2, 0);  // 11: total 12 %
  QCOMPARE(c, std::size_t{11});
  QCOMPARE(viewer.ReadoutPosition->text(), QStringLiteral("X -2.0 mm, Y 2.5 mm, Z -1.5 mm"));
  QCOMPARE(viewer.ReadoutMaterial->text(), QStringLiteral("水 (water)"));
  QCOMPARE(viewer.ReadoutTotal->text(), QStringLiteral("12.0 \u00b1 0.2 % of air kerma"));
  QCOMPARE(viewer.ReadoutPrimary->text(), QStringLiteral("7.2 % of air kerma"));
  QVERIFY(viewer.CtdiGroup->isVisibleTo(&viewer));
  QCOMPARE(viewer.CtdiTable->columnCount(), 2);
  // In mGy: the read-outs, the table and the unit follow.
  viewer.SetKermaScale(KermaScale{10, 0.05, "CTDIvol 12.3 mGy (32 cm), from body32"});
  viewer.PointAt(SliceOrientation::Coronal, -2.5, 2.5);
  // 1.2 mGy; sqrt(0.02² + 0.05²) = 5.4 % of it: 0.06 mGy.
  QCOMPARE(viewer.ReadoutTotal->text(), QStringLiteral("1.20 \u00b1 0.06 mGy"));
  QCOMPARE(viewer.CtdiTable->columnCount(), 3);
  QCOMPARE(viewer.CtdiTable->item(6, 2)->text(), QStringLiteral("4.00 \u00b1 0.22"));
  QVERIFY(viewer.KermaSourceLabel->text().contains(QStringLiteral("from body32")));
  // The uncertainty map has the total's error only.
  viewer.MapChoice->setCurrentIndex(1);
  QVERIFY(!viewer.ComponentChoice->isEnabled());
  // A profile drawn across the axial slice, exported with the rest.
  viewer.DrawProfileLine(SliceOrientation::Axial, -5, -1, 5, -1);
  QCOMPARE(viewer.Profile().size(), std::size_t{15});
  const std::vector<fs::path> files = viewer.ExportFiles();
  QCOMPARE(files.size(), std::size_t{8});
  QCOMPARE(files.back().filename().string(), std::string("tiny_profile_mGy.csv"));
  const std::string csv = ReadText(files.back());
  QVERIFY2(csv.find("\n0,-4,2.5,-1.5,") != std::string::npos, csv.c_str());
  QLocale::setDefault(QLocale::c());
  std::setlocale(LC_ALL, before.c_str());
}

void PhantomViewerTest::CommandLineExportAndPicture() {
  const Fixture f;
  const std::string record = f.record.string();
  const std::string out = (f.folder / "out.nrrd").string();
  std::string error;
  // The scattered dose in mGy for 20 mGy: 0.4 x (c + 1) % of 20 mGy.
  QCOMPARE(Export({record, out, "--component", "scattered", "--air-kerma", "20"}, error), 0);
  const tsl2::VolumeFileData volume = tsl2::ReadVolumeFile(out);
  QCOMPARE(volume.Cells, GRID.cells);
  QVERIFY(volume.OnOwnAxes);
  QVERIFY(std::fabs(volume.Values[17] - 0.4 * 18 * 0.2) < 1e-5);
  QCOMPARE(volume.Key("unit"), std::string("mGy"));
  // A table of the coronal slice through a point.
  const std::string table = (f.folder / "coronal.csv").string();
  QCOMPARE(Export({record, table, "--view", "coronal", "--at", "0,0,1"}, error), 0);
  const std::string csv = ReadText(table);
  QVERIFY(csv.find("X (mm),Y (mm),Primary dose (%),Scattered dose (%),Total dose (%),"
                   "Total dose relative error (%)\n") != std::string::npos);
  // Cell (2, 2, 2) = 52: total 53 %.
  QVERIFY2(csv.find("\n0,2.5,31.8,21.2,53,2\n") != std::string::npos, csv.c_str());
  // Refusals, each with its reason and nothing written.
  struct Refusal {
    std::vector<std::string> arguments;
    const char* says;
  };
  const Refusal refusals[] = {
      {{record, table, "--at", "0,0,9"}, "--at：Z"},
      {{record, table, "--at", "0;0;0"}, "--at："},
      {{record, out, "--view", "axial"}, "--view"},
      {{record, out, "--unit", "mGy"}, "--air-kerma"},
      {{record, (f.folder / "tiny_total.nrrd").string()}, "置き換えて"},
  };
  fs::remove(table);
  for (const Refusal& r : refusals) {
    error.clear();
    QCOMPARE(Export(r.arguments, error), 1);
    QVERIFY2(error.find(r.says) != std::string::npos, error.c_str());
  }
  QVERIFY(!fs::exists(table));
  // The picture: the viewer drawn off screen through the point.
  const QString picture = QString::fromStdString((f.folder / "tiny.png").string());
  QString renderError;
  QCOMPARE(RenderPicture({"--render", QString::fromStdString(record), picture, "--at", "0,0,0",
                          "--uncertainty"},
                         renderError),
           0);
  const QImage image(picture);
  QCOMPARE(image.size(), QSize(1400, 860));
  QCOMPARE(RenderPicture({"--render", QString::fromStdString(record), picture, "--at", "0,99,0"},
                         renderError),
           1);
  QVERIFY2(renderError.contains("--at"), qPrintable(renderError));
  // A changed volume: refused with its name.
  std::string bytes = ReadText(f.folder / "tiny_total.nrrd");
  bytes.back() = static_cast<char>(bytes.back() ^ 1);
  std::ofstream(f.folder / "tiny_total_error.nrrd", std::ios::binary) << bytes;
  QCOMPARE(Export({record, table}, error), 1);
  QVERIFY2(error.find("tiny_total_error.nrrd") != std::string::npos, error.c_str());
}

// The console's CTDIvol through a CTDI result of the result's own beam: the
// kerma is CTDIvol x pitch / CTDIw, and the viewer shows it. A record that
// names no job leaves the beam unknown and the entry off.
void PhantomViewerTest::ConsoleCtdiVolScalesTheResult() {
  {
    const Fixture f;
    PhantomViewer viewer;
    QVERIFY(viewer.Open(QString::fromStdString(f.record.string())).isEmpty());
    QVERIFY(!viewer.ConsoleCtdiVol->isEnabled());
  }
  const Fixture f(false, true);
  fixture::CtdiFixture ctdi;
  ctdi.Name = "body32";
  ctdi.Beam = Fixture::BEAM;
  fixture::WriteCtdiResult(f.folder.path(), ctdi);
  PhantomViewer viewer;
  QVERIFY(viewer.Open(QString::fromStdString(f.record.string())).isEmpty());
  QVERIFY2(viewer.ConsoleCtdiVol->isEnabled(), qPrintable(viewer.ConsoleCtdiVol->toolTip()));
  viewer.ConsoleCtdiVol->CtdiVolEdit->setText("12.3");
  viewer.ConsoleCtdiVol->PhantomChoice->setCurrentIndex(
      viewer.ConsoleCtdiVol->PhantomChoice->findText("32 cm"));
  viewer.ConsoleCtdiVol->PitchEdit->setText("1");
  const CtdiVolOutcome outcome = viewer.ConsoleCtdiVol->Apply();
  QVERIFY2(outcome.Scale.has_value(), qPrintable(outcome.Problem));
  QCOMPARE(outcome.Scale->MilliGray, 12.3 / 0.125);
  QVERIFY2(viewer.KermaSourceLabel->text().startsWith(QStringLiteral("空気カーマ 98.400 mGy")),
           qPrintable(viewer.KermaSourceLabel->text()));
  QVERIFY(viewer.KermaSourceLabel->text().contains(QStringLiteral("from body32")));
  // Kept beside the record: the result opens in mGy again, the entry filled.
  QVERIFY(fs::exists(f.folder / "tiny.run.airkerma"));
  {
    PhantomViewer again;
    QVERIFY(again.Open(QString::fromStdString(f.record.string())).isEmpty());
    QVERIFY2(again.KermaSourceLabel->text().startsWith(QStringLiteral("空気カーマ 98.400 mGy")),
             qPrintable(again.KermaSourceLabel->text()));
    QCOMPARE(again.ConsoleCtdiVol->CtdiVolEdit->text(), QStringLiteral("12.3"));
  }

  // The CTDI job offered names a spectrum the engine will find: where the
  // result's job found it, else beside the jobs or in their spectra folder;
  // with none there, nothing is offered.
  ScanBeam beam = ScanBeamOfRunRecord(f.record);
  QCOMPARE(beam.SpectrumFile, std::string("W120kV_body.csv"));
  QVERIFY(!SpectrumFileFor(f.folder.path(), beam).has_value());
  fs::create_directory(f.folder / "spectra");
  std::ofstream(f.folder / "spectra/W120kV_body.csv") << "spectrum";
  beam.SpectrumFile = SpectrumFileFor(f.folder.path(), beam).value_or("");
  QCOMPARE(beam.SpectrumFile, std::string("spectra/W120kV_body.csv"));
  QVERIFY(CtdiJobText("ctdi32", beam, 32, 1e6).find("\"spectrum\": \"spectra/W120kV_body.csv\"") !=
          std::string::npos);
}

QTEST_MAIN(PhantomViewerTest)
#include "phantom_viewer_test.moc"
