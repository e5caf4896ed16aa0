// The exports: the folded grid unfolded over the whole phantom, the NRRD
// volumes as teem's own unu reads them, and the CSV planes and profile.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

#include "dose_export.h"
#include "viewer_fixture.h"
#include "viewer_geometry.h"
#include "viewer_uncertainty.h"

using namespace tessalin;

namespace {

// A value for every (component, CellX, CellY, CellZ) that no other cell
// shares, exact in a float after the scale factors used here, so that a
// mirrored, swapped or shifted axis shows as a wrong value.
double Pattern(int c, int ix, int iy, int iz) {
  return ((c + 1) * 1e6 + ix * 1e4 + iy * 1e2 + iz) * 1e-7;
}

std::unique_ptr<ViewerDose> PatternDose(double offset = 0) {
  auto dose = std::make_unique<ViewerDose>();
  for (int c = 0; c < ViewerDose::COMPONENTS; ++c)
    for (int iy = 1; iy <= ViewerDose::CELLS_Y; ++iy)
      for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz)
        for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix)
          (*dose)(c, ix, iy, iz) = Pattern(c, ix, iy, iz) + offset;
  return dose;
}

// The component a test row's ViewerDose slot holds.
DoseComponent InSlot(int slot) {
  for (const DoseComponent c :
       {DoseComponent::Total, DoseComponent::Primary, DoseComponent::Scattered})
    if (ViewerDose::Slot(c) == slot) return c;
  return DoseComponent::Total;
}

// The grid's own definition: the cell of a distance from the centre in mm is
// trunc(|d| / size) + 1. Independent of FoldedCell on purpose.
int CellOfPosition(double mm, double size) { return static_cast<int>(std::fabs(mm) / size) + 1; }

// The example scan's header as the engine writes it.
ResultHeader Header() { return fixture::WrittenHeader({.Comment = "W120kV_bowtie.csv"}); }

// unu from Debian's teem-apps (installed as teem-unu), or a plain unu.
QString Unu() {
  for (const char* name : {"teem-unu", "unu"}) {
    const QString path = QStandardPaths::findExecutable(name);
    if (!path.isEmpty()) return path;
  }
  return {};
}

// Runs a shell pipeline of unu commands ("UNU" stands for the program) and
// returns its standard output; fails the test on an error.
QByteArray RunUnu(const QString& pipeline) {
  const QString unu = Unu();
  if (unu.isEmpty()) {
    QTest::qFail("teem's unu is not installed (Debian package teem-apps; scripts/setup.sh)",
                 __FILE__, __LINE__);
    return {};
  }
  QString command = pipeline;
  command.replace("UNU", unu);
  QProcess process;
  process.start("bash", {"-o", "pipefail", "-c", command});
  process.waitForFinished(60000);
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    QTest::qFail(qPrintable("unu failed: " + command + "\n" + process.readAllStandardError()),
                 __FILE__, __LINE__);
    return {};
  }
  return process.readAllStandardOutput();
}

std::vector<double> Fields(const std::string& line) {
  std::vector<double> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ',')) fields.push_back(std::stod(field));
  return fields;
}

// The numbers of a CSV row must be what %.6g makes of the cell's values.
bool SameAsWritten(double written, double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return written == std::stod(text);
}

// What is wrong with a row's three doses (primary, scattered, total) and,
// when given, errors for the cell; empty when they are right.
QString RowProblem(const std::vector<double>& row, std::size_t first, const ViewerDose& dose,
                   const ViewerDose* errors, int ix, int iy, int iz, double factor) {
  const int order[3] = {1, 2, 0};
  const QString cell = QString("cell %1 %2 %3").arg(ix).arg(iy).arg(iz);
  if (row.size() != first + (errors != nullptr ? 6 : 3)) return cell + ": wrong number of columns";
  for (int k = 0; k < 3; ++k) {
    if (!SameAsWritten(row[first + k], factor * dose(order[k], ix, iy, iz)))
      return cell + QString(": dose %1 is %2").arg(k).arg(row[first + k]);
    if (errors != nullptr &&
        !SameAsWritten(row[first + 3 + k], 100 * (*errors)(order[k], ix, iy, iz)))
      return cell + QString(": error %1 is %2").arg(k).arg(row[first + 3 + k]);
  }
  return {};
}

}  // namespace

class DoseExportTest : public QObject {
  Q_OBJECT

 private slots:
  void foldedCell_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("cells");
    QTest::addColumn<int>("folded");
    QTest::addColumn<double>("centre");  // mm, for the cell size of the axis
    QTest::newRow("X first") << 0 << 200 << 200 << -199.5;
    QTest::newRow("X left of centre") << 199 << 200 << 1 << -0.5;
    QTest::newRow("X right of centre") << 200 << 200 << 1 << 0.5;
    QTest::newRow("X last") << 399 << 200 << 200 << 199.5;
    QTest::newRow("Y first (5 mm)") << 0 << 40 << 40 << -197.5;
    QTest::newRow("Y right of centre") << 40 << 40 << 1 << 2.5;
    QTest::newRow("Y last") << 79 << 40 << 40 << 197.5;
    QTest::newRow("Z below centre") << 98 << 100 << 2 << -1.5;
    QTest::newRow("Z last") << 199 << 100 << 100 << 99.5;
  }
  void foldedCell() {
    QFETCH(int, index);
    QFETCH(int, cells);
    QFETCH(int, folded);
    QFETCH(double, centre);
    const double size = cells == ViewerDose::CELLS_Y ? tsl2::CELL_SIZE_Y_MM : 1.0;
    QCOMPARE(FoldedCell(index, cells), folded);
    QCOMPARE(VolumeCellCentre(index, cells, size), centre);
    QCOMPARE(CellOfPosition(centre, size), folded);
  }

  void unfoldedVolumeHoldsTheStoredCells_data() {
    QTest::addColumn<int>("component");
    QTest::addColumn<double>("factor");
    QTest::newRow("total in per cent") << 0 << 100.0;
    QTest::newRow("primary in mGy") << 1 << 12.5;
    QTest::newRow("scattered in per cent") << 2 << 100.0;
  }
  void unfoldedVolumeHoldsTheStoredCells() {
    QFETCH(int, component);
    QFETCH(double, factor);
    const auto dose = PatternDose();
    const std::vector<float> volume = UnfoldVolume(*dose, InSlot(component), factor);
    QCOMPARE(volume.size(), std::size_t{400} * 80 * 200);
    const auto at = [&volume](int i, int j, int k) {
      return volume[(std::size_t(k) * VOLUME_CELLS_Y + j) * VOLUME_CELLS_X + i];
    };
    for (int k = 0; k < VOLUME_CELLS_Z; ++k) {
      const int iz = CellOfPosition(k - 99.5, 1);
      for (int j = 0; j < VOLUME_CELLS_Y; ++j) {
        const int iy = CellOfPosition((j - 39.5) * 5, 5);
        for (int i = 0; i < VOLUME_CELLS_X; ++i) {
          const int ix = CellOfPosition(i - 199.5, 1);
          const float expected = static_cast<float>(factor * (*dose)(component, ix, iy, iz));
          if (at(i, j, k) != expected) {
            QFAIL(qPrintable(QString("volume cell %1 %2 %3 is %4, not cell %5 %6 %7's %8")
                                 .arg(i)
                                 .arg(j)
                                 .arg(k)
                                 .arg(at(i, j, k))
                                 .arg(ix)
                                 .arg(iy)
                                 .arg(iz)
                                 .arg(expected)));
          }
          // The phantom's mirror symmetry about each of the three planes.
          if (at(i, j, k) != at(399 - i, j, k) || at(i, j, k) != at(i, 79 - j, k) ||
              at(i, j, k) != at(i, j, 199 - k)) {
            QFAIL(qPrintable(
                QString("volume cell %1 %2 %3 breaks the symmetry").arg(i).arg(j).arg(k)));
          }
        }
      }
    }
  }

  // teem's unu reads the file as written: sizes, spacing, origin, units and
  // labels from the header, and cells found along each axis where they lie.
  void volumeReadBackByUnu_data() {
    QTest::addColumn<int>("component");
    QTest::addColumn<double>("kerma");  // mGy, 0 for per cent
    QTest::addColumn<bool>("errors");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<QString>("unit");
    QTest::newRow("total dose in per cent") << 0 << 0.0 << false << "total dose"
                                            << "%";
    QTest::newRow("scattered dose in mGy") << 2 << 12.5 << false << "scattered dose"
                                           << "mGy";
    QTest::newRow("primary relative error") << 1 << 0.0 << true << "primary dose relative error"
                                            << "%";
  }
  void volumeReadBackByUnu() {
    QFETCH(int, component);
    QFETCH(double, kerma);
    QFETCH(bool, errors);
    QFETCH(QString, quantity);
    QFETCH(QString, unit);
    QTemporaryDir folder;
    const QString file = folder.filePath("volume.nrrd");
    const auto dose = PatternDose();
    ViewerUncertainty uncertainty;
    uncertainty.RelativeError = *PatternDose(0.25);
    const ViewerDose& values = errors ? uncertainty.RelativeError : *dose;
    const double factor = kerma > 0 ? kerma : 100;
    if (errors) {
      WriteErrorVolume(file.toStdString(), uncertainty, InSlot(component), Header());
    } else {
      WriteDoseVolume(file.toStdString(), *dose, InSlot(component), DoseScale{kerma, 0, {}},
                      Header());
    }

    const QString head = RunUnu("UNU head '" + file + "'");
    for (const QString& line :
         {QString("type: float"), QString("dimension: 3"), QString("space dimension: 3"),
          QString("sizes: 400 80 200"), QString("space directions: (1,0,0) (0,5,0) (0,0,1)"),
          QString("space origin: (-199.5,-197.5,-99.5)"),
          QString("space units: \"mm\" \"mm\" \"mm\""), QString("encoding: raw"),
          QString("endian: little"), QString("kinds: domain domain domain"),
          "quantity:=" + quantity, "unit:=" + unit, QString("spectrum:=W120kV_bowtie.csv"),
          QString("histories:=900000000")}) {
      QVERIFY2(head.split('\n').contains(line), qPrintable(line + " not in:\n" + head));
    }
    QCOMPARE(QFileInfo(file).size(), qint64(head.size()) + 1 + 400 * 80 * 200 * 4);

    // Rows of X in a few (Y, Z) places, one column of Y and one of Z, each
    // cut out by unu and compared with the stored cells.
    const struct {
      const char* Cut;  // unu slices leaving one axis
      int FixedA, FixedB;
      int Axis;  // which axis is left: 0 X, 1 Y, 2 Z
    } cuts[] = {
        {"slice -a 2 -p %2 | UNU slice -a 1 -p %1", 0, 0, 0},
        {"slice -a 2 -p %2 | UNU slice -a 1 -p %1", 79, 199, 0},
        {"slice -a 2 -p %2 | UNU slice -a 1 -p %1", 45, 97, 0},
        {"slice -a 2 -p %2 | UNU slice -a 0 -p %1", 3, 120, 1},
        {"slice -a 1 -p %2 | UNU slice -a 0 -p %1", 250, 60, 2},
    };
    for (const auto& cut : cuts) {
      const QString pipeline = "UNU " + QString(cut.Cut).arg(cut.FixedA).arg(cut.FixedB);
      const QByteArray text =
          RunUnu("UNU save -f nrrd -i '" + file + "' | " + pipeline + " | UNU save -f text");
      const QList<QByteArray> numbers = text.simplified().split(' ');
      const int n = cut.Axis == 0 ? 400 : cut.Axis == 1 ? 80 : 200;
      QCOMPARE(numbers.size(), n);
      for (int t = 0; t < n; ++t) {
        int ijk[3];
        ijk[cut.Axis] = t;
        // The two fixed indices, in axis order.
        const int other1 = cut.Axis == 0 ? 1 : 0, other2 = cut.Axis == 2 ? 1 : 2;
        ijk[other1] = cut.FixedA;
        ijk[other2] = cut.FixedB;
        const int ix = CellOfPosition(ijk[0] - 199.5, 1);
        const int iy = CellOfPosition((ijk[1] - 39.5) * 5, 5);
        const int iz = CellOfPosition(ijk[2] - 99.5, 1);
        const float expected = static_cast<float>(factor * values(component, ix, iy, iz));
        QVERIFY2(numbers[t].toFloat() == expected, qPrintable(QString("%1 at %2: %3, not %4")
                                                                  .arg(pipeline)
                                                                  .arg(t)
                                                                  .arg(numbers[t].constData())
                                                                  .arg(expected)));
      }
    }
  }

  void volumeWriteIsFast() {
    QTemporaryDir folder;
    const auto dose = PatternDose();
    QElapsedTimer timer;
    timer.start();
    WriteDoseVolume(folder.filePath("fast.nrrd").toStdString(), *dose, DoseComponent::Total,
                    DoseScale{}, Header());
    const qint64 ms = timer.elapsed();
    qInfo("one 25.6 MB volume written in %lld ms", ms);
    // Well under a second on an idle machine; the bound leaves room for a
    // busy CI runner and still catches a writer that goes value by value.
    QVERIFY2(ms < 3000, qPrintable(QString::number(ms) + " ms"));
  }

  void planeCsvs_data() {
    QTest::addColumn<QString>("view");
    QTest::addColumn<double>("kerma");
    QTest::addColumn<bool>("errors");
    QTest::newRow("axial, per cent") << "axial" << 0.0 << false;
    QTest::newRow("axial, mGy, errors") << "axial" << 7.5 << true;
    QTest::newRow("sagittal, per cent, errors") << "sagittal" << 0.0 << true;
  }
  void planeCsvs() {
    QFETCH(QString, view);
    QFETCH(double, kerma);
    QFETCH(bool, errors);
    QTemporaryDir folder;
    const QString file = folder.filePath("plane.csv");
    const auto dose = PatternDose();
    ViewerUncertainty uncertainty;
    uncertainty.RelativeError = *PatternDose(0.5);
    const ViewerUncertainty* given = errors ? &uncertainty : nullptr;
    const DoseScale scale{kerma, 0, {}};
    const int plane = 7;
    const bool axial = view == "axial";
    if (axial) {
      WriteAxialCsv(file.toStdString(), *dose, given, plane, scale);
    } else {
      WriteSagittalCsv(file.toStdString(), *dose, given, scale);
    }
    const std::vector<std::string> lines = fixture::FileLines(file.toStdString());
    const std::string unit = kerma > 0 ? "mGy" : "%";
    std::string header = std::string(axial ? "X (mm),Z (mm)" : "Y (mm),Z (mm)") +
                         ",Primary dose (" + unit + "),Scattered dose (" + unit + "),Total dose (" +
                         unit + ")";
    if (errors) {
      header +=
          ",Primary dose relative error (%),Scattered dose relative error (%),Total dose "
          "relative error (%)";
    }
    QCOMPARE(QString::fromStdString(lines.at(0)), QString::fromStdString(header));
    QCOMPARE(lines.size(), std::size_t(axial ? 400 * 200 : 80 * 200) + 1);
    double previousZ = -1e9, previousFirst = -1e9;
    for (std::size_t r = 1; r < lines.size(); ++r) {
      const std::vector<double> row = Fields(lines[r]);
      const double first = row.at(0), z = row.at(1);
      // Z outer and the other axis inner, each in steps of one cell.
      if (z != previousZ) {
        QVERIFY(z > previousZ);
        previousFirst = -1e9;
        previousZ = z;
      }
      QVERIFY(first > previousFirst);
      previousFirst = first;
      const int iz = CellOfPosition(z, 1);
      const int ix = axial ? CellOfPosition(first, 1) : 1;
      const int iy = axial ? plane : CellOfPosition(first, 5);
      const QString problem = RowProblem(
          row, 2, *dose, errors ? &uncertainty.RelativeError : nullptr, ix, iy, iz, scale.Factor());
      QVERIFY2(problem.isEmpty(), qPrintable("line " + QString::number(r) + ": " + problem));
    }
    const std::vector<double> firstRow = Fields(lines[1]), lastRow = Fields(lines.back());
    QCOMPARE(firstRow[0], axial ? -199.5 : -197.5);
    QCOMPARE(firstRow[1], -99.5);
    QCOMPARE(lastRow[0], axial ? 199.5 : 197.5);
    QCOMPARE(lastRow[1], 99.5);
  }

  // The profile's CSV holds what the viewer's profile shows: the cells its
  // curves run through (the drawing's own count), each at the place where the
  // viewer's read-out finds that cell under the pointer.
  void profileCsvMatchesTheViewersProfile_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<int>("cells");
    QTest::newRow("default phantom, the whole grid") << 20.0 << 20.0 << 200;
    QTest::newRow("15 x 10 cm") << 15.0 << 10.0 << 125;
    QTest::newRow("half a mm past a cell") << 12.5 << 12.4 << 124;
    QTest::newRow("wider than the grid") << 30.0 << 20.0 << 200;
    QTest::newRow("circle of 1 cm") << 0.0 << 1.0 << 5;
  }
  void profileCsvMatchesTheViewersProfile() {
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(int, cells);
    QTemporaryDir folder;
    const QString file = folder.filePath("profile.csv");
    const auto dose = PatternDose();
    const int plane = 23;
    WriteProfileCsv(file.toStdString(), *dose, nullptr, plane, a, b, DoseScale{});
    const double w = 5 * (a + b);
    QCOMPARE(ProfileCellCount(w), cells);
    const std::vector<std::string> lines = fixture::FileLines(file.toStdString());
    QCOMPARE(QString::fromStdString(lines.at(0)),
             QString("X (mm),Primary dose (%),Scattered dose (%),Total dose (%)"));
    QCOMPARE(lines.size(), std::size_t(2 * cells + 1));
    double previous = -1e9;
    for (std::size_t r = 1; r < lines.size(); ++r) {
      const std::vector<double> row = Fields(lines[r]);
      const double x = row.at(0);
      QVERIFY(x > previous);
      previous = x;
      // The viewer draws the cell whose centre is x at the pixel beyond it.
      const double pixel = x > 0 ? x + 0.5 : x - 0.5;
      const std::optional<int> cell = ProfileReadoutCell(pixel, w);
      QVERIFY2(cell.has_value(), qPrintable(QString("x = %1").arg(x)));
      const QString problem = RowProblem(row, 1, *dose, nullptr, *cell, plane, 1, 100);
      QVERIFY2(problem.isEmpty(), qPrintable("line " + QString::number(r) + ": " + problem));
    }
    QCOMPARE(Fields(lines[1])[0], 0.5 - cells);
    QCOMPARE(Fields(lines.back())[0], cells - 0.5);
  }

  void exportResultWritesItsFilesBesideTheResult_data() {
    QTest::addColumn<double>("kerma");
    QTest::addColumn<bool>("errors");
    QTest::addColumn<QStringList>("names");
    // Each name says its unit, so that a later export in the other unit
    // replaces nothing.
    QTest::newRow("per cent") << 0.0 << false
                              << QStringList{
                                     "run_primary_percent.nrrd", "run_scattered_percent.nrrd",
                                     "run_total_percent.nrrd",   "run_axial_plane12_percent.csv",
                                     "run_sagittal_percent.csv", "run_profile_plane12_percent.csv"};
    QTest::newRow("mGy with errors") << 3.0 << true
                                     << QStringList{"run_primary_mGy.nrrd",
                                                    "run_scattered_mGy.nrrd",
                                                    "run_total_mGy.nrrd",
                                                    "run_primary_error_percent.nrrd",
                                                    "run_scattered_error_percent.nrrd",
                                                    "run_total_error_percent.nrrd",
                                                    "run_axial_plane12_mGy.csv",
                                                    "run_sagittal_mGy.csv",
                                                    "run_profile_plane12_mGy.csv"};
  }
  void exportResultWritesItsFilesBesideTheResult() {
    QFETCH(double, kerma);
    QFETCH(bool, errors);
    QFETCH(QStringList, names);
    QTemporaryDir folder;
    const auto dose = PatternDose();
    ViewerUncertainty uncertainty;
    uncertainty.RelativeError = *PatternDose(0.5);
    const auto written =
        ExportResult(folder.filePath("run.tsl2").toStdString(), *dose,
                     errors ? &uncertainty : nullptr, Header(), 12, DoseScale{kerma, 0, {}});
    QStringList writtenNames;
    for (const auto& path : written) {
      QCOMPARE(QString::fromStdString(path.parent_path().string()), folder.path());
      writtenNames << QString::fromStdString(path.filename().string());
    }
    QCOMPARE(writtenNames, names);
    QStringList onDisk = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
    onDisk.sort();
    names.sort();
    QCOMPARE(onDisk, names);  // nothing else, no temporary file left behind
  }

  void unwritableExportSaysWhichFileAndWhy() {
    QTemporaryDir folder;
    // A plain file where the folder should be: refused even to root.
    const QString notAFolder = folder.filePath("file");
    QFile(notAFolder).open(QIODevice::WriteOnly);
    const auto dose = PatternDose();
    const std::filesystem::path result = (notAFolder + "/run.tsl2").toStdString();
    try {
      ExportResult(result, *dose, nullptr, Header(), 1, DoseScale{});
      QFAIL("no ExportError");
    } catch (const ExportError& error) {
      QCOMPARE(QString::fromStdString(error.File().string()),
               notAFolder + "/run_primary_percent.nrrd");
      QCOMPARE(QString::fromStdString(error.Reason()), QString("Not a directory"));
      QVERIFY(QString(error.what()).startsWith(notAFolder + "/run_primary_percent.nrrd: "));
    }
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"file"});
  }
};

QTEST_GUILESS_MAIN(DoseExportTest)
#include "dose_export_test.moc"
