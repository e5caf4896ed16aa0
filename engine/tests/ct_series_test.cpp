/*
 * Tests ReadCtSeries by writing small synthetic CT series into temporary folders with
 * WriteCtSeries and reading them back. Each series starts from RampSeries, whose HU values encode
 * each voxel's position, so comparing At(i, j, k) with Ramp at PositionMm(i, j, k) checks
 * geometry, slice order and rescaling in one pass. An edit callback changes single slices and the
 * Refusal table spoils whole specs; each refusal must throw a FileError that gives both a reason
 * and the file or folder at fault. Further tests cover several series in one folder, truncated
 * files, undecodable pixel data, a memory limit and, when it is installed, a real scanner's image.
 */
#include "ct_series.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ct_series_writer.h"
#include "engine_test_files.h"
#include "file_error.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;
using testing::CtImageSpec;
using testing::CtSeriesSpec;
using testing::TempFolder;
using testing::WriteCtSeries;

// HU from the position, so that a voxel's value says where it was.
double Ramp(double x, double y, double z) { return x + 10 * y + 100 * z; }

// Four slices of 4 x 3 pixels at z -4, -1.5, 1 and 3.5 mm. The expectations below put slice k,
// counted upward from firstZ, in img00(4-k): k = 0 is img004 and k = 3 is img001, which is how
// each refusal case's file name follows from its k.
CtSeriesSpec RampSeries() {
  CtSeriesSpec spec;
  spec.image.position = {-3, 5, 0};
  spec.firstZ = -4;
  spec.spacing = 2.5;
  spec.slices = 4;
  spec.huAt = Ramp;
  return spec;
}

TEST(CtSeries, ReadsTheSlicesInOrderOfPositionWithTheirGeometryAndUnits) {
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  // A slope and an intercept that differ from slice to slice.
  spec.edit = [](int k, CtImageSpec& s) {
    // Slice 2 (img002) is stored at half slope and slice 1 (img003) with intercept -1000, so the
    // 0.5 HU tolerance below holds only if each slice's own pair is applied.
    s.slope = k == 2 ? 0.5 : 1.0;
    s.intercept = k == 1 ? -1000 : -1024;
  };
  WriteCtSeries(folder.path(), spec);
  // A file that is not DICOM must be skipped, not refused.
  testing::WriteFile(folder.path() / "notes.txt", "not an image\n");

  // An empty UID picks the folder's only series; the third argument 0 is accepted for these small
  // series.
  const CtSeries ct = ReadCtSeries(folder.path(), "", 0);
  // Columns, rows, slices.
  EXPECT_EQ(ct.size, (std::array<int, 3>{4, 3, 4}));
  EXPECT_DOUBLE_EQ(ct.spacingMm[0], 1.25);  // along a row: the second Pixel Spacing
  EXPECT_DOUBLE_EQ(ct.spacingMm[1], 1.5);
  EXPECT_DOUBLE_EQ(ct.spacingMm[2], 2.5);
  EXPECT_EQ(ct.direction[2], (std::array<double, 3>{0, 0, 1}));
  // z comes from the lowest slice, -4, even though that slice is in img004, the last file by name.
  EXPECT_EQ(ct.originMm, (std::array<double, 3>{-3, 5, -4}));
  EXPECT_EQ(ct.seriesUid, "2.25.2002");
  // A SHA-256 digest in hex has 64 characters.
  EXPECT_EQ(ct.sha256.size(), 64u);
  for (int k = 0; k < 4; ++k) {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 4; ++i) {
        const auto p = ct.PositionMm(i, j, k);
        // Checked at every voxel, so a misplaced slice, a swapped axis or a wrong rescale shows up
        // as a value off by at least 1 HU.
        EXPECT_NEAR(ct.At(i, j, k), Ramp(p[0], p[1], p[2]), 0.5) << i << ' ' << j << ' ' << k;
      }
    }
  }
  // The file names run against the slices.
  EXPECT_EQ(ct.files.front().filename(), "img004.dcm");
}

TEST(CtSeries, KeepsAnOrientationThatIsNotTheAxesOwn) {
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  // Rows towards the patient's right, columns towards anterior: the normal
  // is still +z, and the slices run along it.
  spec.image.orientation = {-1, 0, 0, 0, -1, 0};
  WriteCtSeries(folder.path(), spec);
  const CtSeries ct = ReadCtSeries(folder.path(), "", 0);
  // Row {-1, 0, 0} crossed with column {0, -1, 0} gives (0, 0, (-1)(-1) - 0) = {0, 0, 1}, so the
  // slices still run along +z.
  EXPECT_EQ(ct.direction[0], (std::array<double, 3>{-1, 0, 0}));
  EXPECT_EQ(ct.direction[2], (std::array<double, 3>{0, 0, 1}));
  const auto p = ct.PositionMm(3, 2, 1);
  EXPECT_NEAR(ct.At(3, 2, 1), Ramp(p[0], p[1], p[2]), 0.5);
}

// One way a series must be refused: spoil changes a valid spec, message must occur in what(), and
// where is compared with the error's file().
struct Refusal {
  const char* name;
  std::function<void(CtSeriesSpec&)> spoil;
  const char* message;  // a part of the reason
  const char* where;    // the file or folder named (empty: the folder)
};

// Lets gtest print a case by its name rather than by its raw bytes.
void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class CtSeriesRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CtSeriesRefusal, NamesWhatAndWhere) {
  const Refusal& r = GetParam();
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  r.spoil(spec);
  WriteCtSeries(folder.path(), spec);
  try {
    ReadCtSeries(folder.path(), "", 0);
    FAIL() << "read a series that should be refused";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
    // An empty where means the folder itself; the unequal-spacing and missing-slice faults lie
    // between two files, so no single file is named.
    const fs::path where = *r.where ? folder.path() / r.where : folder.path();
    EXPECT_EQ(fs::path(e.file()), where) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CtSeriesRefusal,
    ::testing::Values(Refusal{"AnotherModality", [](CtSeriesSpec& s) { s.image.modality = "MR"; },
                              "modality MR, not CT", "img001.dcm"},
                      Refusal{"MixedSizes",
                              [](CtSeriesSpec& s) {
                                // Only img002 is 5 pixels wide.
                                s.edit = [](int k, CtImageSpec& i) { i.columns = k == 2 ? 5 : 4; };
                              },
                              "an image of 5 x 3 pixels in a series of 4 x 3", "img002.dcm"},
                      Refusal{"MixedOrientations",
                              [](CtSeriesSpec& s) {
                                s.edit = [](int k, CtImageSpec& i) {
                                  // Only img003 gets a row direction turned slightly in the x-y
                                  // plane.
                                  if (k == 1) i.orientation = {0.98, 0.2, 0, -0.2, 0.98, 0};
                                };
                              },
                              "Image Orientation (Patient) differs", "img003.dcm"},
                      Refusal{"MixedSpacings",
                              [](CtSeriesSpec& s) {
                                s.edit = [](int k, CtImageSpec& i) {
                                  // Only img001 has a different spacing.
                                  if (k == 3) i.pixelSpacing = {1.5, 1.3};
                                };
                              },
                              "Pixel Spacing differs", "img001.dcm"},
                      Refusal{"TiltStated", [](CtSeriesSpec& s) { s.image.tilt = 15.0; },
                              "a tilted gantry (15 degrees)", "img004.dcm"},
                      Refusal{"TiltInThePositions",
                              [](CtSeriesSpec& s) {
                                // Each slice drifts 0.8 mm further in y, so the positions step off
                                // the normal while no tilt is stated; img003 (k = 1) is the first
                                // off the line.
                                s.edit = [](int k, CtImageSpec& i) { i.position[1] += 0.8 * k; };
                              },
                              "a tilted gantry", "img003.dcm"},
                      Refusal{"UnequalSpacing",
                              [](CtSeriesSpec& s) {
                                s.edit = [](int k, CtImageSpec& i) {
                                  // Moves img001 from 3.5 to 4.5 mm, so the steps become 2.5, 2.5
                                  // and 3.5 mm.
                                  if (k == 3) i.position[2] += 1.0;
                                };
                              },
                              "unequal slice spacing: 3.5 mm between 1 mm (img002.dcm) and 4.5 mm",
                              ""},
                      Refusal{"MissingSlice",
                              [](CtSeriesSpec& s) {
                                s.edit = [](int k, CtImageSpec& i) {
                                  // Moves img002 and img001 to 3.5 and 6 mm, which leaves a 5 mm
                                  // step up from -1.5 mm: twice the 2.5 mm spacing, hence one
                                  // missing slice.
                                  if (k >= 2) i.position[2] += 2.5;
                                };
                              },
                              "1 slice is missing between -1.5 mm (img003.dcm) and 3.5 mm", ""},
                      Refusal{"TwoAtOnePosition",
                              [](CtSeriesSpec& s) {
                                s.edit = [](int k, CtImageSpec& i) {
                                  // Moves img002 from 1 to -1.5 mm, onto img003.
                                  if (k == 2) i.position[2] -= 2.5;
                                };
                              },
                              "at the same position as img002.dcm (-1.5 mm along the slice normal)",
                              "img003.dcm"},
                      Refusal{"SlopeOutOfRange", [](CtSeriesSpec& s) { s.image.slope = 1e5; },
                              "Rescale Slope or Intercept out of any CT's range", "img001.dcm"},
                      Refusal{"NoSliceThicknessForOneImage",
                              [](CtSeriesSpec& s) {
                                // With one slice there is no gap between positions to measure, so
                                // the third spacing has to come from Slice Thickness.
                                s.slices = 1;
                                s.image.sliceThickness = 0;
                              },
                              "a single image without a Slice Thickness", "img001.dcm"}));

TEST(CtSeries, RefusesAFolderWithoutImagesAndListsSeveralSeries) {
  TempFolder folder;
  testing::WriteFile(folder.path() / "readme.txt", "nothing here\n");
  try {
    ReadCtSeries(folder.path(), "", 0);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "holds no DICOM image");
  }
  CtSeriesSpec a = RampSeries();
  CtSeriesSpec b = RampSeries();
  // A second UID with fewer slices, and a prefix so its files do not overwrite the first series'
  // files.
  b.image.seriesUid = "2.25.9009";
  b.slices = 2;
  b.prefix = "other";
  WriteCtSeries(folder.path(), a);
  WriteCtSeries(folder.path(), b);
  try {
    ReadCtSeries(folder.path(), "", 0);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(),
                 "holds 2 series; name one with \"series_uid\": 2.25.2002 (CT, 4 images); "
                 "2.25.9009 (CT, 2 images)");
  }
  // Naming a UID picks that series even while another lies beside it.
  EXPECT_EQ(ReadCtSeries(folder.path(), "2.25.9009", 0).size[2], 2);
  try {
    ReadCtSeries(folder.path(), "2.25.1", 0);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(), "holds no series of UID 2.25.1");
  }
}

TEST(CtSeries, RefusesATruncatedFileByName) {
  TempFolder folder;
  WriteCtSeries(folder.path(), RampSeries());
  const fs::path victim = folder.path() / "img002.dcm";
  const auto size = fs::file_size(victim);
  // Cut in the pixel data (where a copy cut short ends: they are nearly
  // all of an image's bytes), and in the file's meta group.
  for (const auto cut : {size - 9, std::uintmax_t{200}}) {
    fs::resize_file(victim, cut);
    try {
      ReadCtSeries(folder.path(), "", 0);
      FAIL() << "read a file cut at " << cut << " bytes";
    } catch (const FileError& e) {
      EXPECT_EQ(fs::path(e.file()), victim) << e.what();
      EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();
    }
  }
}

// A file cut anywhere in its header, meta group or data set, inside a tag,
// a value representation, a length or a value, is refused by name; the
// library alone would stop the program on nearly all of these cuts.
TEST(CtSeries, RefusesAFileCutAnywhereInItsHeaderByName) {
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  spec.slices = 1;
  WriteCtSeries(folder.path(), spec);
  const fs::path victim = folder.path() / "img001.dcm";
  std::string bytes;
  {
    std::ifstream in(victim, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The first place these bytes occur bounds the part of the file that is cut below.
  const std::size_t pixelData = bytes.find(std::string("\xE0\x7F\x10\x00OW", 6));
  ASSERT_NE(pixelData, std::string::npos);
  // Every length from 133 bytes up to that offset is tried, with one read each.
  for (std::size_t cut = 133; cut < pixelData; ++cut) {
    testing::WriteFile(victim, bytes.substr(0, cut));
    try {
      ReadCtSeries(folder.path(), "", 0);
      // ADD_FAILURE rather than FAIL, so that one accepted cut does not stop the remaining cuts
      // from being tried.
      ADD_FAILURE() << "read a file cut at " << cut << " bytes";
    } catch (const FileError& e) {
      // Cut between two elements, the file may read as one without them
      // ("no Pixel Spacing"): still named.
      EXPECT_EQ(fs::path(e.file()), victim) << cut << ": " << e.what();
    }
  }
  // Restoring the whole file shows the refusals came from the cuts alone.
  testing::WriteFile(victim, bytes);
  EXPECT_EQ(ReadCtSeries(folder.path(), "", 0).size[2], 1);
}

TEST(CtSeries, RefusesPixelDataTheLibraryCannotDecode) {
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  spec.edit = [](int k, CtImageSpec& s) {
    // Only img003 (k = 1) gets the fragment; the error must name that file and quote the UID it
    // gives.
    if (k == 1) s.videoFragment = std::string(24, '\x5A');
  };
  WriteCtSeries(folder.path(), spec);
  try {
    ReadCtSeries(folder.path(), "", 0);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(fs::path(e.file()), folder.path() / "img003.dcm") << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot be decoded (1.2.840.10008.1.2.4.100)"),
              std::string::npos)
        << e.what();
  }
}

TEST(CtSeries, RefusesASeriesLargerThanTheMemoryWithBothFigures) {
  TempFolder folder;
  CtSeriesSpec spec = RampSeries();
  // 512 x 512 x 2 = 524288 voxels at 4 bytes each is 2 MiB, over the 1 MiB limit passed below but
  // under the 4 MiB one.
  spec.image.columns = 512;
  spec.image.rows = 512;
  spec.slices = 2;
  WriteCtSeries(folder.path(), spec);
  try {
    ReadCtSeries(folder.path(), "", 1 << 20);
    FAIL();
  } catch (const FileError& e) {
    EXPECT_STREQ(e.what(),
                 "the series of 512 x 512 x 2 voxels needs 2 MiB, more than the 1 MiB this run "
                 "may use");
  }
  EXPECT_EQ(ReadCtSeries(folder.path(), "", 4 << 20).size[0], 512);
}

// A real scanner's image, as the Python DICOM library ships it for its own
// tests.
TEST(CtSeries, ReadsARealScannersImage) {
  const fs::path real = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
  // Skips rather than fails where the package's test files are absent.
  if (!fs::exists(real)) GTEST_SKIP() << "python3-pydicom's test files are not installed";
  TempFolder folder;
  fs::copy_file(real, folder.path() / "CT_small.dcm");
  const CtSeries ct = ReadCtSeries(folder.path(), "", 0);
  EXPECT_EQ(ct.size, (std::array<int, 3>{128, 128, 1}));
  EXPECT_DOUBLE_EQ(ct.spacingMm[0], 0.661468);
  EXPECT_DOUBLE_EQ(ct.spacingMm[1], 0.661468);
  // A single image gives no gap between positions, so the third spacing falls back to Slice
  // Thickness.
  EXPECT_DOUBLE_EQ(ct.spacingMm[2], 5.0);  // its Slice Thickness
  EXPECT_EQ(ct.originMm, (std::array<double, 3>{-158.135803, -179.035797, -75.699997}));
  // Stored 175, 1928 and 185 at these pixels, intercept -1024.
  EXPECT_FLOAT_EQ(ct.At(0, 0, 0), -849.0f);
  EXPECT_FLOAT_EQ(ct.At(64, 64, 0), 904.0f);
  EXPECT_FLOAT_EQ(ct.At(20, 10, 0), -839.0f);
}

}  // namespace
}  // namespace tsl2
