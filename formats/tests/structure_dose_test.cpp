#include "structure_dose.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine_test_files.h"
#include "file_error.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A label map as 3D Slicer writes one: 16-bit labels, raw, the space and
// its directions, segment names in the key/values.
void WriteLabelMap(const fs::path& file, const std::string& space, const std::string& directions,
                   const std::string& origin, const std::vector<short>& labels,
                   const std::string& sizes, const std::string& extra = "") {
  std::ofstream out(file, std::ios::binary);
  out << "NRRD0004\ntype: short\ndimension: 3\nspace: " << space << "\nsizes: " << sizes
      << "\nspace directions: " << directions << "\nkinds: domain domain domain\n"
      << "endian: little\nencoding: raw\nspace origin: " << origin << "\n"
      << extra << "\n";
  out.write(reinterpret_cast<const char*>(labels.data()),
            static_cast<std::streamsize>(labels.size() * sizeof(short)));
}

// The engine's axes on the patient's as a CT job lays them: X along x, Y
// along z, Z along y; the rotation centre at (10, 20, 30) mm.
PatientPlacement CtPlacement() {
  PatientPlacement p;
  p.axis = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  p.originMm = {10, 20, 30};
  return p;
}

// 3 x 2 x 2 cells of 2 x 5 x 1 mm (X, Y, Z); the first cell's centre at
// the rotation centre + (1, 2.5, 0.5): in the patient (11, 20.5, 32.5).
VolumeGrid SmallGrid() {
  VolumeGrid g;
  g.cells = {3, 2, 2};
  g.cellMm = {2, 5, 1};
  g.originMm = {0, 0, 0};
  return g;
}

TEST(StructureDose, LaysALabelMapOnTheDoseGridWhicheverWayItsAxesRun) {
  TempFolder folder;
  const VolumeGrid grid = SmallGrid();
  // The label of patient voxel (i along x, j along y, k along z) is
  // 1 + i + 3 j + 6 k, so every cell says which voxel landed on it.
  struct Case {
    const char* name;
    std::string space, directions, origin;
    bool flipX;
  } cases[] = {
      {"LPS as the series", "left-posterior-superior", "(2,0,0) (0,1,0) (0,0,5)", "(11,20.5,32.5)",
       false},
      {"x running right to left", "left-posterior-superior", "(-2,0,0) (0,1,0) (0,0,5)",
       "(15,20.5,32.5)", true},
      {"RAS, as Slicer may", "right-anterior-superior", "(-2,0,0) (0,-1,0) (0,0,5)",
       "(-11,-20.5,32.5)", false},
  };
  for (const Case& c : cases) {
    std::vector<short> labels;
    for (int k = 0; k < 2; ++k)
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
          labels.push_back(static_cast<short>(1 + (c.flipX ? 2 - i : i) + 3 * j + 6 * k));
    const fs::path file = folder.path() / "labels.nrrd";
    WriteLabelMap(file, c.space, c.directions, c.origin, labels, "3 2 2");
    const LabelMap map = ReadLabelMap(file);
    const auto cells = LabelsOnGrid(map, grid, CtPlacement(), file);
    for (int z = 0; z < 2; ++z)      // patient y
      for (int y = 0; y < 2; ++y)    // patient z
        for (int x = 0; x < 3; ++x)  // patient x
          EXPECT_EQ(cells[grid.Index(x, y, z)], 1 + x + 3 * z + 6 * y) << c.name;
  }
}

TEST(StructureDose, RefusesALabelMapOfAnotherGridNamingBoth) {
  TempFolder folder;
  const fs::path file = folder.path() / "labels.nrrd";
  const std::vector<short> labels(12, 1);
  struct Case {
    const char* name;
    std::string directions, origin, sizes;
  } cases[] = {
      {"other spacing", "(2,0,0) (0,1.5,0) (0,0,5)", "(11,20.5,32.5)", "3 2 2"},
      {"shifted by a cell", "(2,0,0) (0,1,0) (0,0,5)", "(13,20.5,32.5)", "3 2 2"},
      {"other counts", "(2,0,0) (0,1,0) (0,0,5)", "(11,20.5,32.5)", "2 3 2"},
      {"oblique", "(1.6,1.2,0) (-0.6,0.8,0) (0,0,5)", "(11,20.5,32.5)", "3 2 2"},
  };
  for (const Case& c : cases) {
    WriteLabelMap(file, "left-posterior-superior", c.directions, c.origin, labels, c.sizes);
    try {
      LabelsOnGrid(ReadLabelMap(file), SmallGrid(), CtPlacement(), file);
      ADD_FAILURE() << c.name;
    } catch (const FileError& e) {
      EXPECT_EQ(fs::path(e.file()), file);
      const std::string what = e.what();
      EXPECT_NE(what.find("is not the dose grid (3 x 2 x 2 cells of 2 x 1 x 5 mm along x, y, z, "
                          "the first at (11, 20.5, 32.5) mm)"),
                std::string::npos)
          << c.name << ": " << what;
    }
  }
  WriteLabelMap(file, "left-posterior-superior", "(2,0,0) (0,1,0) (0,0,5)", "(0,0,0)", labels,
                "3 2 2");
  {
    std::ofstream out(file);
    out << "NRRD0004\ntype: float\ndimension: 3\nsizes: 1 1 1\nencoding: ascii\n\n0\n";
  }
  EXPECT_THROW(ReadLabelMap(file), FileError);
}

TEST(StructureDose, MeanIsEnergyOverMassAndTheDosesToTwoAndNinetyEightPerCent) {
  // Doses 1 .. 100 Gy-like: 2 % of the cells (99 and 100) have 99 or more,
  // 98 % have 3 or more.
  std::vector<float> doses;
  for (int d = 1; d <= 100; ++d) doses.push_back(static_cast<float>(d));
  EXPECT_EQ(DoseToVolumePercent(doses, 2), 99);
  EXPECT_EQ(DoseToVolumePercent(doses, 98), 3);
  EXPECT_EQ(DoseToVolumePercent({7}, 2), 7);

  // Two structures: label 4 named, label 9 not; label 0 is none.
  const std::vector<std::int64_t> labels = {0, 4, 4, 9, 9, 9};
  const float dose[] = {50, 10, 20, 1, 2, 3};
  const double mass[] = {1, 1, 3, 1, 1, 2};
  const float error[] = {0, 10, 10, 0, 0, 0};
  const auto rows = StructureDoses(labels, {{4, "Liver, left lobe"}}, dose, mass, 0.5, error);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "Liver, left lobe");
  EXPECT_EQ(rows[0].cells, 2u);
  EXPECT_DOUBLE_EQ(rows[0].volumeCm3, 1.0);
  EXPECT_DOUBLE_EQ(rows[0].mean, (10 * 1 + 20 * 3) / 4.0);
  EXPECT_DOUBLE_EQ(rows[0].meanSigma, std::hypot(1.0, 6.0) / 4);
  EXPECT_EQ(rows[1].name, "label 9");
  EXPECT_DOUBLE_EQ(rows[1].mean, (1 + 2 + 3 * 2) / 4.0);
  EXPECT_EQ(rows[1].d2, 3);
  EXPECT_EQ(rows[1].d98, 1);

  const std::string csv = StructureDoseCsv(rows, {{"percent", 1, 0}, {"mGy", 2, 0.1}});
  EXPECT_EQ(csv.substr(0, csv.find('\n')),
            "label,name,voxels,volume_cm3,mass_g,mean_percent,mean_sigma_percent,d2_percent,"
            "d98_percent,mean_mGy,mean_sigma_mGy,d2_mGy,d98_mGy");
  // The mGy error: the cells' and the calibration's in quadrature.
  // The mGy error: the cells' (2 x 1.52069) and the calibration's (10 % of
  // 35) in quadrature.
  EXPECT_NE(csv.find("\n4,\"Liver, left lobe\",2,1,4,17.5,1.52069,20,10,35,4.63681,40,20\n"),
            std::string::npos)
      << csv;
}

}  // namespace
}  // namespace tsl2
