/*
 * Checks the NRRD volume writers FloatVolumeBytes and LabelVolumeBytes by loading their bytes with
 * teem's own reader. They must give back geometry, content, key/values and data bit for bit, in
 * raw and gzip encodings. Further tests cover how header values are escaped onto one line and
 * which keys and grids are refused with std::invalid_argument. One checks that the bytes do not
 * change under a decimal-comma locale. The last checks the shared reader ReadVolumeFile and the
 * stricter ReadFloatVolume. Load, KeyValues, HeaderOf, ExpectGeometry and DistinctValues serve all
 * of these.
 */
#include "volume_file.h"
#include "volume_reader.h"

#include <gtest/gtest.h>
#include <teem/nrrd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine_test_files.h"

namespace {

using namespace tsl2;
using tsl2::testing::TempFolder;
using tsl2::testing::WriteFile;

using LoadedNrrd = std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)>;

// The file as teem's reader sees it; null (and a failure) if it refuses it.
LoadedNrrd Load(const std::string& bytes) {
  // nrrdLoad reads from a path, so the bytes go to a file that only has to last through the load,
  // which reads the data into the Nrrd.
  const TempFolder folder;
  const auto file = folder.path() / "volume.nrrd";
  WriteFile(file, bytes);
  LoadedNrrd nrrd(nrrdNew(), nrrdNuke);
  if (nrrdLoad(nrrd.get(), file.c_str(), nullptr) != 0) {
    // biffGetDone hands back a malloc'd message and clears teem's NRRD error, so it is freed here.
    char* why = biffGetDone(NRRD);
    ADD_FAILURE() << "teem cannot read the volume: " << why;
    std::free(why);
    // An empty pointer lets the caller's ASSERT_TRUE stop the test.
    nrrd.reset();
  }
  return nrrd;
}

// nrrdKeyValueIndex gives out copies of key and value, freed once they are in std::string.
std::vector<std::pair<std::string, std::string>> KeyValues(const Nrrd& nrrd) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (unsigned int i = 0; i < nrrdKeyValueSize(&nrrd); ++i) {
    char* key = nullptr;
    char* value = nullptr;
    nrrdKeyValueIndex(&nrrd, &key, &value, i);
    pairs.emplace_back(key, value);
    std::free(key);
    std::free(value);
  }
  return pairs;
}

// The header ends at its first blank line, and both newlines are kept. Without one the result is
// empty, which the callers assert against.
std::string HeaderOf(const std::string& bytes) {
  const std::size_t end = bytes.find("\n\n");
  return end == std::string::npos ? std::string() : bytes.substr(0, end + 2);
}

// Everything a reader needs to place the cells: sizes, the unnamed 3D space
// in mm, cell sizes on the diagonal, the first cell's centre as the origin.
void ExpectGeometry(const Nrrd& nrrd, const VolumeGrid& grid, int type) {
  // No named space; each axis's direction holds that axis's cell size on the diagonal. The origin
  // is the first cell's centre: origin -3.75 with 2.5 mm cells gives -2.5, as the locale test
  // checks.
  EXPECT_EQ(nrrd.type, type);
  ASSERT_EQ(nrrd.dim, 3u);
  EXPECT_EQ(nrrd.space, nrrdSpaceUnknown);
  ASSERT_EQ(nrrd.spaceDim, 3u);
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE("axis " + std::to_string(axis));
    const NrrdAxisInfo& info = nrrd.axis[axis];
    EXPECT_EQ(info.size, static_cast<std::size_t>(grid.cells[axis]));
    for (int other = 0; other < 3; ++other) {
      EXPECT_EQ(info.spaceDirection[other], other == axis ? grid.cellMm[axis] : 0.0);
    }
    EXPECT_EQ(nrrd.spaceOrigin[axis], grid.originMm[axis] + 0.5 * grid.cellMm[axis]);
    EXPECT_EQ(info.center, nrrdCenterCell);
    EXPECT_EQ(info.kind, nrrdKindDomain);
    ASSERT_NE(nrrd.spaceUnits[axis], nullptr);
    EXPECT_STREQ(nrrd.spaceUnits[axis], "mm");
  }
}

// Values that tell every cell and every axis apart, with the awkward ones
// a careless copy or conversion would change.
std::vector<float> DistinctValues(const VolumeGrid& grid) {
  std::vector<float> values(grid.CellCount());
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Mostly a generator's bits, so that deflate cannot shrink a large
    // volume much and has to hand back its output in several parts.
    state = state * 1664525u + 1013904223u;
    // Every fourth cell gets 0.25 i - 7, which a float holds exactly; the rest get the generator's
    // state scaled by 1e-6.
    values[i] = i % 4 == 0 ? 0.25f * static_cast<float>(i) - 7 : static_cast<float>(state) * 1e-6f;
  }
  // Cells 1 to 3 get negative zero, the smallest denormal and the largest float. A one-cell grid
  // has no room and skips them.
  if (values.size() > 3) {
    values[1] = -0.0f;
    values[2] = std::numeric_limits<float>::denorm_min();
    values[3] = std::numeric_limits<float>::max();
  }
  return values;
}

struct FloatCase {
  const char* name;
  VolumeGrid grid;
  VolumeEncoding encoding;
};

// The large grid has 101 x 97 x 53 = 519241 cells, about 2.08 MB of floats. Its origin is minus
// half its extent on each axis, so the grid is centred on 0.
const FloatCase FLOAT_CASES[] = {
    {"raw, uneven axes and cells",
     {{3, 4, 5}, {2.5, 5, 0.1}, {-3.75, -10, 0.35}},
     VolumeEncoding::Raw},
    {"gzip, uneven axes and cells",
     {{3, 4, 5}, {2.5, 5, 0.1}, {-3.75, -10, 0.35}},
     VolumeEncoding::Gzip},
    {"raw, one cell", {{1, 1, 1}, {0.5, 0.5, 0.5}, {0, 0, 0}}, VolumeEncoding::Raw},
    {"gzip, one cell", {{1, 1, 1}, {0.5, 0.5, 0.5}, {0, 0, 0}}, VolumeEncoding::Gzip},
    // About 2 MB of data: more than one round of the deflate loop.
    {"gzip, large", {{101, 97, 53}, {2, 5, 2}, {-101, -242.5, -53}}, VolumeEncoding::Gzip},
    {"raw, octant grid", OCTANT_GRID, VolumeEncoding::Raw},
};

TEST(VolumeFile, FloatVolumeReadsBackCellForCell) {
  const std::vector<VolumeKeyValue> keys = {{"quantity", "total dose"}, {"unit", "mGy"}};
  for (const FloatCase& c : FLOAT_CASES) {
    SCOPED_TRACE(c.name);
    const std::vector<float> values = DistinctValues(c.grid);
    const std::string bytes =
        FloatVolumeBytes(c.grid, values.data(), "total dose (mGy)", keys, c.encoding);
    const std::string header = HeaderOf(bytes);
    ASSERT_FALSE(header.empty());
    EXPECT_NE(header.find("\nendian: little\n"), std::string::npos);
    if (c.encoding == VolumeEncoding::Raw) {
      EXPECT_NE(header.find("\nencoding: raw\n"), std::string::npos);
      // Raw data is exactly four bytes a cell right after the header, with nothing after it.
      EXPECT_EQ(bytes.size(), header.size() + values.size() * sizeof(float));
    } else {
      EXPECT_NE(header.find("\nencoding: gzip\n"), std::string::npos);
      // A gzip member (RFC 1952), not zlib's own wrapper.
      ASSERT_GT(bytes.size(), header.size() + 2);
      // 0x1f 0x8b opens a gzip member.
      EXPECT_EQ(static_cast<unsigned char>(bytes[header.size()]), 0x1f);
      EXPECT_EQ(static_cast<unsigned char>(bytes[header.size() + 1]), 0x8b);
    }
    // The data follows the header in the same file.
    EXPECT_EQ(header.find("data file"), std::string::npos);

    const LoadedNrrd nrrd = Load(bytes);
    ASSERT_TRUE(nrrd);
    ExpectGeometry(*nrrd, c.grid, nrrdTypeFloat);
    ASSERT_NE(nrrd->content, nullptr);
    EXPECT_STREQ(nrrd->content, "total dose (mGy)");
    EXPECT_EQ(KeyValues(*nrrd), (std::vector<std::pair<std::string, std::string>>{
                                    {"quantity", "total dose"}, {"unit", "mGy"}}));
    // Bit for bit: -0 and the denormal must survive.
    EXPECT_EQ(std::memcmp(nrrd->data, values.data(), values.size() * sizeof(float)), 0);
  }
}

TEST(VolumeFile, LabelVolumeNamesEveryLabel) {
  const VolumeGrid grid{{4, 3, 2}, {2, 5, 2}, {-4, -7.5, -2}};
  std::vector<std::uint8_t> labels(grid.CellCount());
  // Labels cycle 0, 1, 2, and names[n] is the name of label n.
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = static_cast<std::uint8_t>(i % 3);
  const std::vector<std::string> names = {"air", "soft tissue", "PMMA"};
  for (const VolumeEncoding encoding : {VolumeEncoding::Raw, VolumeEncoding::Gzip}) {
    SCOPED_TRACE(encoding == VolumeEncoding::Raw ? "raw" : "gzip");
    const std::string bytes =
        LabelVolumeBytes(grid, labels.data(), "materials", names, {{"job", "head.json"}}, encoding);
    // One byte per cell has no byte order to state.
    EXPECT_EQ(HeaderOf(bytes).find("endian"), std::string::npos);
    const LoadedNrrd nrrd = Load(bytes);
    ASSERT_TRUE(nrrd);
    ExpectGeometry(*nrrd, grid, nrrdTypeUChar);
    EXPECT_STREQ(nrrd->content, "materials");
    // The label names come first as label.N, then the caller's keys in their order.
    EXPECT_EQ(KeyValues(*nrrd),
              (std::vector<std::pair<std::string, std::string>>{{"label.0", "air"},
                                                                {"label.1", "soft tissue"},
                                                                {"label.2", "PMMA"},
                                                                {"job", "head.json"}}));
    EXPECT_EQ(std::memcmp(nrrd->data, labels.data(), labels.size()), 0);
  }
}

// A value may hold anything and still be one header line that comes back.
TEST(VolumeFile, ValuesStayOnOneLineAndComeBack) {
  struct Case {
    const char* value;
    const char* inHeader;  // the line's text after "note:="
    const char* readBack;
  };
  // Newline and backslash are backslash-escaped and come back as they were. Tab, CR and bytes
  // above ASCII become %XX, and teem hands those back in their percent form. A lone "%" and ":="
  // in a value are written as they are, and an empty value works.
  const Case cases[] = {
      {"two\nlines", "two\\nlines", "two\nlines"},
      {"back\\slash", "back\\\\slash", "back\\slash"},
      {"x:=y", "x:=y", "x:=y"},
      {"5 %", "5 %", "5 %"},
      {"tab\there", "tab%09here", "tab%09here"},
      {"cr\rhere", "cr%0Dhere", "cr%0Dhere"},
      {"\xe6\xb0\xb4", "%E6%B0%B4", "%E6%B0%B4"},  // UTF-8 of a Japanese name
      {"", "", ""},
  };
  const VolumeGrid grid{{2, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  const float values[2] = {1, 2};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inHeader);
    const std::string bytes = FloatVolumeBytes(
        grid, values, "dose", {{"note", c.value}, {"after", "end"}}, VolumeEncoding::Raw);
    const std::string header = HeaderOf(bytes);
    // The following "after:=end" line shows the value did not spill onto another line.
    EXPECT_NE(header.find("\nnote:=" + std::string(c.inHeader) + "\nafter:=end\n"),
              std::string::npos)
        << header;
    const LoadedNrrd nrrd = Load(bytes);
    ASSERT_TRUE(nrrd);
    EXPECT_EQ(KeyValues(*nrrd), (std::vector<std::pair<std::string, std::string>>{
                                    {"note", c.readBack}, {"after", "end"}}));
  }
  // The content line has no escape of its own.
  const std::string bytes =
      FloatVolumeBytes(grid, values, "dose\n\xe6\xb0\xb4", {}, VolumeEncoding::Raw);
  // Newline and non-ASCII in the content line are percent-encoded.
  EXPECT_NE(bytes.find("\ncontent: dose%0A%E6%B0%B4\n"), std::string::npos);
}

TEST(VolumeFile, RefusesKeysAReaderWouldMisread) {
  const VolumeGrid grid{{1, 1, 1}, {1, 1, 1}, {0, 0, 0}};
  const float value = 1;
  const std::uint8_t label = 0;
  // An empty key, one holding :=, one with a newline, a non-ASCII one and a repeated key must each
  // be refused by both writers.
  const std::vector<std::vector<VolumeKeyValue>> cases = {
      {{"", "empty key"}},
      {{"a:=b", "a reader would cut the key at :="}},
      {{"two\nlines", "x"}},
      {{"\xe6\xb0\xb4", "not ASCII"}},
      {{"unit", "mGy"}, {"unit", "%"}},
  };
  for (const auto& keys : cases) {
    SCOPED_TRACE(keys.front().value);
    EXPECT_THROW(FloatVolumeBytes(grid, &value, "", keys, VolumeEncoding::Raw),
                 std::invalid_argument);
    EXPECT_THROW(LabelVolumeBytes(grid, &label, "", {"air"}, keys, VolumeEncoding::Raw),
                 std::invalid_argument);
  }
  // A key of the caller's may not take a label name's place.
  EXPECT_THROW(LabelVolumeBytes(grid, &label, "", {"air", "water"}, {{"label.1", "bone"}},
                                VolumeEncoding::Raw),
               std::invalid_argument);
  // Labels are one byte, 0 to 255, so 257 names are one too many.
  EXPECT_THROW(LabelVolumeBytes(grid, &label, "", std::vector<std::string>(257, "x"), {},
                                VolumeEncoding::Raw),
               std::invalid_argument);
}

TEST(VolumeFile, RefusesGridsThatPlaceNoCells) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A zero or negative cell count, a zero, negative or infinite cell size, and a NaN or infinite
  // origin are each refused.
  const VolumeGrid cases[] = {
      {{0, 1, 1}, {1, 1, 1}, {0, 0, 0}},    {{1, 1, -2}, {1, 1, 1}, {0, 0, 0}},
      {{1, 1, 1}, {1, 0, 1}, {0, 0, 0}},    {{1, 1, 1}, {1, 1, -1}, {0, 0, 0}},
      {{1, 1, 1}, {inf, 1, 1}, {0, 0, 0}},  {{1, 1, 1}, {1, 1, 1}, {0, nan, 0}},
      {{1, 1, 1}, {1, 1, 1}, {0, 0, -inf}},
  };
  const float values[1] = {1};
  for (const VolumeGrid& grid : cases) {
    SCOPED_TRACE(::testing::PrintToString(grid.cells) + " " +
                 ::testing::PrintToString(grid.cellMm) + " " +
                 ::testing::PrintToString(grid.originMm));
    EXPECT_THROW(FloatVolumeBytes(grid, values, "", {}, VolumeEncoding::Raw),
                 std::invalid_argument);
  }
}

// Restores the program's locale (C and C++) at the end of a test.
class LocaleGuard {
 public:
  // setlocale's string is copied at once, since later setlocale calls may overwrite it; cpp_
  // copies the global C++ locale as constructed.
  LocaleGuard() : c_(std::setlocale(LC_ALL, nullptr)) {}
  ~LocaleGuard() {
    // locale::global also sets the C locale when the locale has a name, so the C locale is
    // restored after it to end exactly as it began.
    std::locale::global(cpp_);
    std::setlocale(LC_ALL, c_.c_str());
  }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  std::string c_;
  std::locale cpp_;
};

TEST(VolumeFile, BytesDoNotDependOnTheLocale) {
  const VolumeGrid grid{{3, 2, 2}, {2.5, 0.1, 1.5}, {-3.75, 1e-3, -1.5}};
  const std::vector<float> values = DistinctValues(grid);
  const std::vector<std::string> names = {"air", "soft tissue"};
  const std::vector<std::uint8_t> labels(grid.CellCount(), 1);
  const std::vector<VolumeKeyValue> keys = {{"histories", "1e+07"}};
  std::vector<std::string> inC;
  for (const VolumeEncoding encoding : {VolumeEncoding::Raw, VolumeEncoding::Gzip}) {
    inC.push_back(FloatVolumeBytes(grid, values.data(), "dose", keys, encoding));
    inC.push_back(LabelVolumeBytes(grid, labels.data(), "materials", names, keys, encoding));
  }
  std::vector<std::string> inComma;
  {
    const LocaleGuard guard;
    try {
      // The constructor throws runtime_error when the locale is missing.
      std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
      GTEST_SKIP() << "the de_DE.UTF-8 locale is not installed (scripts/setup.sh makes it)";
    }
    // The test tests nothing unless printf now writes a decimal comma.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%g", 2.5);
    ASSERT_STREQ(probe, "2,5");
    for (const VolumeEncoding encoding : {VolumeEncoding::Raw, VolumeEncoding::Gzip}) {
      inComma.push_back(FloatVolumeBytes(grid, values.data(), "dose", keys, encoding));
      inComma.push_back(LabelVolumeBytes(grid, labels.data(), "materials", names, keys, encoding));
    }
  }
  ASSERT_EQ(inComma.size(), inC.size());
  for (std::size_t i = 0; i < inC.size(); ++i) {
    SCOPED_TRACE("volume " + std::to_string(i));
    // The headers are compared with EXPECT_EQ, so a difference prints as text; the whole bytes,
    // binary data included, are compared as a bool.
    EXPECT_EQ(HeaderOf(inComma[i]), HeaderOf(inC[i]));
    EXPECT_TRUE(inComma[i] == inC[i]);
  }
  const std::string header = HeaderOf(inComma[0]);
  // 2.5 still written with a point under the comma locale.
  EXPECT_NE(header.find("space directions: (2.5,0,0) "), std::string::npos) << header;
  EXPECT_NE(header.find("space origin: (-2.5,"), std::string::npos) << header;
  // teem reads numbers by the locale too, so the files are read back in "C".
  const LoadedNrrd nrrd = Load(inComma[0]);
  ASSERT_TRUE(nrrd);
  ExpectGeometry(*nrrd, grid, nrrdTypeFloat);
}

// The shared reader gives back what the writer was given, in the engine's
// space and in a patient's (a CT job's: axes turned, the same cell sizes).
TEST(VolumeFile, ReaderGivesBackGridValuesLabelsAndKeys) {
  const VolumeGrid grid{{3, 2, 4}, {2, 5, 1.5}, {-3, -5, -3}};
  std::vector<float> values(grid.CellCount());
  std::vector<std::uint8_t> labels(grid.CellCount());
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = 0.25f * static_cast<float>(i) - 1;
    labels[i] = static_cast<std::uint8_t>(i % 2);
  }
  PatientPlacement patient;
  patient.axis = {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}};  // body axis superior, Z posterior
  patient.originMm = {10, -120, 300};
  const TempFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    bool ownAxes;
    const char* space;
  };
  // The first two are written on the engine's own axes. The third is placed in the patient, so it
  // reads back in left-posterior-superior rather than on its own axes, and its origin is not
  // checked against the grid's.
  const Case cases[] = {
      {"dose", FloatVolumeBytes(grid, values.data(), "dose", {{"unit", "%"}}, VolumeEncoding::Gzip),
       true, ""},
      {"labels",
       LabelVolumeBytes(grid, labels.data(), "materials", {"outside", "water"}, {},
                        VolumeEncoding::Raw),
       true, ""},
      {"ct dose", FloatVolumeBytes(grid, values.data(), "dose", {}, VolumeEncoding::Raw, &patient),
       false, "left-posterior-superior"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = folder.path() / (std::string(c.name) + ".nrrd");
    WriteFile(file, c.bytes);
    const VolumeFileData read = ReadVolumeFile(file);
    EXPECT_EQ(read.OnOwnAxes, c.ownAxes);
    EXPECT_EQ(read.Space, c.space);
    for (std::size_t a = 0; a < 3; ++a) {
      EXPECT_EQ(read.Cells[a], grid.cells[a]);
      EXPECT_NEAR(read.CellMm[a], grid.cellMm[a], 1e-12);
      // Grid() is checked only for volumes on their own axes.
      if (c.ownAxes) EXPECT_NEAR(read.Grid().originMm[a], grid.originMm[a], 1e-12);
    }
    if (std::string(c.name) == "labels") {
      EXPECT_EQ(read.Labels, labels);
      EXPECT_TRUE(read.Values.empty());
      EXPECT_EQ(read.Key("label.1"), "water");
    } else {
      EXPECT_EQ(read.Values, values);
    }
    if (std::string(c.name) == "dose") EXPECT_EQ(read.Key("unit"), "%");
  }
  // The checks' float reader keeps to the engine's own axes.
  EXPECT_THROW(ReadFloatVolume(folder.path() / "ct dose.nrrd"), VolumeReadError);
  EXPECT_THROW(ReadFloatVolume(folder.path() / "labels.nrrd"), VolumeReadError);
  try {
    ReadVolumeFile(folder.path() / "gone.nrrd");
    ADD_FAILURE() << "a missing file was read";
  } catch (const VolumeReadError& error) {
    // The error message names the missing file.
    EXPECT_NE(std::string(error.what()).find("gone.nrrd"), std::string::npos);
  }
}

}  // namespace
