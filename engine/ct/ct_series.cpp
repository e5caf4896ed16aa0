#include "ct_series.h"

#include <gdcmDataElement.h>
#include <gdcmFile.h>
#include <gdcmExplicitDataElement.h>
#include <gdcmImage.h>
#include <gdcmImplicitDataElement.h>
#include <gdcmImageReader.h>
#include <gdcmReader.h>
#include <gdcmStringFilter.h>
#include <gdcmTag.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "file_error.h"
#include "sha256.h"

namespace tsl2 {
namespace fs = std::filesystem;

namespace {

const gdcm::Tag SOP_CLASS_UID(0x0008, 0x0016);
const gdcm::Tag MODALITY(0x0008, 0x0060);
const gdcm::Tag SLICE_THICKNESS(0x0018, 0x0050);
const gdcm::Tag SPACING_BETWEEN_SLICES(0x0018, 0x0088);
const gdcm::Tag GANTRY_TILT(0x0018, 0x1120);
const gdcm::Tag SERIES_UID(0x0020, 0x000E);
const gdcm::Tag IMAGE_POSITION(0x0020, 0x0032);
const gdcm::Tag IMAGE_ORIENTATION(0x0020, 0x0037);
const gdcm::Tag FRAME_OF_REFERENCE_UID(0x0020, 0x0052);
const gdcm::Tag SAMPLES_PER_PIXEL(0x0028, 0x0002);
const gdcm::Tag NUMBER_OF_FRAMES(0x0028, 0x0008);
const gdcm::Tag ROWS(0x0028, 0x0010);
const gdcm::Tag COLUMNS(0x0028, 0x0011);
const gdcm::Tag PIXEL_SPACING(0x0028, 0x0030);
const gdcm::Tag RESCALE_INTERCEPT(0x0028, 0x1052);
const gdcm::Tag RESCALE_SLOPE(0x0028, 0x1053);
const gdcm::Tag PIXEL_DATA(0x7FE0, 0x0010);

constexpr char CT_IMAGE_STORAGE[] = "1.2.840.10008.5.1.4.1.1.2";

// Orientations and positions agree when they differ by less than these:
// scanners write them with six decimals or fewer.
constexpr double SAME_DIRECTION = 1e-4;
constexpr double SAME_POSITION_MM = 0.01;
constexpr double MOST_MM = 1000;
constexpr double MOST_POSITION_MM = 1e6;
constexpr double MOST_SLOPE = 1e4;
constexpr double MOST_INTERCEPT = 1e6;

[[noreturn]] void Refuse(const fs::path& where, const std::string& reason) {
  throw FileError(FailedOperation::Input, where.string(), reason);
}

std::string Trim(std::string text) {
  // DICOM pads with blanks and, in UIDs, with a zero byte.
  const auto keep = [](char c) { return c != ' ' && c != '\0'; };
  const auto first = std::find_if(text.begin(), text.end(), keep);
  const auto last = std::find_if(text.rbegin(), text.rend(), keep).base();
  return first < last ? std::string(first, last) : std::string();
}

// The numbers of a multi-valued text (DS, IS): locale-free.
std::optional<std::vector<double>> Numbers(const std::string& text) {
  std::vector<double> values;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\\', start);
    const std::string part = Trim(text.substr(start, end - start));
    double v = 0;
    const char* b = part.data();
    const char* e = b + part.size();
    if (!part.empty() && *b == '+') ++b;
    const auto [ptr, ec] = std::from_chars(b, e, v);
    if (part.empty() || ec != std::errc() || ptr != e || !std::isfinite(v)) return std::nullopt;
    values.push_back(v);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return values;
}

// What one image says about itself, before its pixels are read.
struct ImageHeader {
  fs::path file;
  std::string modality;
  std::string seriesUid;
  std::string frameUid;
  int rows = 0;
  int columns = 0;
  std::array<double, 2> pixelSpacing{0, 0};  // between rows, between columns
  std::array<double, 6> orientation{};
  std::array<double, 3> position{};
  std::optional<double> sliceThickness;
  std::optional<double> spacingBetweenSlices;
  double tilt = 0;
  double intercept = 0;
  double slope = 1;
  double along = 0;  // position on the slice normal
};

class HeaderReader {
 public:
  HeaderReader(const gdcm::File& file, const fs::path& path) : path_(path) {
    filter_.SetFile(file);
    dataSet_ = &file.GetDataSet();
  }
  bool Has(const gdcm::Tag& tag) const {
    return dataSet_->FindDataElement(tag) && !dataSet_->GetDataElement(tag).IsEmpty();
  }
  std::string Text(const gdcm::Tag& tag) const {
    return Has(tag) ? Trim(filter_.ToString(tag)) : std::string();
  }
  std::vector<double> Required(const gdcm::Tag& tag, const char* name, std::size_t count) const {
    if (!Has(tag)) Refuse(path_, std::string("no ") + name);
    const auto values = Numbers(Text(tag));
    if (!values || values->size() != count) {
      Refuse(path_, std::string(name) + " \"" + Text(tag) + "\" is not " + std::to_string(count) +
                        (count == 1 ? " number" : " numbers"));
    }
    return *values;
  }
  std::optional<double> Optional(const gdcm::Tag& tag, const char* name) const {
    if (!Has(tag)) return std::nullopt;
    return Required(tag, name, 1)[0];
  }

 private:
  gdcm::StringFilter filter_;
  const gdcm::DataSet* dataSet_ = nullptr;
  fs::path path_;
};

enum class Start { NotDicom, Dicom, CutInMeta };

// Whether a file starts as DICOM (the preamble's "DICM"), and whether it
// holds the whole file meta group its first element announces: the
// library stops the program on a file cut inside that group.
Start StartOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[144];
  if (!in.read(reinterpret_cast<char*>(head), 132)) return Start::NotDicom;
  if (std::memcmp(head + 128, "DICM", 4) != 0) return Start::NotDicom;
  if (!in.read(reinterpret_cast<char*>(head + 132), 12)) return Start::CutInMeta;
  // (0002,0000) UL, 4: the length of the rest of the group, little-endian.
  const unsigned char groupLength[8] = {0x02, 0x00, 0x00, 0x00, 'U', 'L', 0x04, 0x00};
  if (std::memcmp(head + 132, groupLength, 8) != 0) return Start::Dicom;
  const std::uint64_t rest = head[140] | (head[141] << 8) | (head[142] << 16) |
                             (static_cast<std::uint64_t>(head[143]) << 24);
  std::error_code error;
  const std::uint64_t size = fs::file_size(path, error);
  return !error && size < 144 + rest ? Start::CutInMeta : Start::Dicom;
}

// Whether every element before the pixel data lies whole within the file:
// the library stops the program on a file cut inside an element, so the
// elements' tags and lengths are walked first (into sequences and items of
// undefined length, whose ends are found only by walking them). Nothing is
// interpreted: this only measures. The byte where the file falls short, or
// nothing when the header is whole or in an encoding it does not walk (big
// endian, deflated), which the library then reads alone.
class HeaderExtent {
 public:
  explicit HeaderExtent(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code error;
    size_ = fs::file_size(path, error);
    if (error) size_ = 0;
  }

  std::optional<std::uint64_t> Shortfall() {
    pos_ = 132;  // after the preamble and "DICM"
    std::string syntax;
    // The file meta group: always explicit little endian.
    for (;;) {
      std::uint8_t tag[4];
      // A file that ends with its meta group holds no data set.
      if (!Peek(tag, 4)) return pos_;
      if (Word(tag) != 0x0002) break;
      const std::uint64_t start = pos_;
      if (!Element(true, 0)) return pos_;
      if (Word(tag + 2) == 0x0010) syntax = ValueText(start, pos_);
    }
    if (syntax == "1.2.840.10008.1.2.2" || syntax == "1.2.840.10008.1.2.1.99") return std::nullopt;
    const bool explicitVr = syntax != "1.2.840.10008.1.2";
    for (;;) {
      std::uint8_t tag[4];
      if (pos_ == size_) return std::nullopt;
      if (!Peek(tag, 4)) return pos_;
      if (Word(tag) == 0x7FE0 && Word(tag + 2) == 0x0010) return std::nullopt;
      if (!Element(explicitVr, 0)) return pos_;
    }
  }

 private:
  // A sequence nested deeper than this is no CT header.
  static constexpr int MOST_DEPTH = 32;

  static std::uint32_t Word(const std::uint8_t* b) { return b[0] | (b[1] << 8); }
  static std::uint32_t Long(const std::uint8_t* b) {
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  bool Peek(std::uint8_t* bytes, std::uint64_t n) {
    if (pos_ + n > size_) return false;
    in_.seekg(static_cast<std::streamoff>(pos_));
    return static_cast<bool>(
        in_.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(n)));
  }
  bool Take(std::uint8_t* bytes, std::uint64_t n) {
    if (!Peek(bytes, n)) return false;
    pos_ += n;
    return true;
  }
  bool Skip(std::uint64_t n) {
    if (pos_ + n > size_) return false;
    pos_ += n;
    return true;
  }
  // The value of the element from start to end (a short text: a UID).
  std::string ValueText(std::uint64_t start, std::uint64_t end) {
    const std::uint64_t first = start + 8;
    if (end <= first || end - first > 64) return {};
    std::string text(end - first, '\0');
    in_.seekg(static_cast<std::streamoff>(first));
    in_.read(text.data(), static_cast<std::streamsize>(text.size()));
    return Trim(text);
  }
  // One data element, its value skipped or, of undefined length, walked.
  bool Element(bool explicitVr, int depth) {
    std::uint8_t head[8];
    if (!Take(head, 8)) return false;
    std::uint32_t length = Long(head + 4);
    bool nestedExplicit = explicitVr;
    if (explicitVr) {
      const std::string vr(reinterpret_cast<const char*>(head + 4), 2);
      static const char* LONG_FORMS[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                         "SV", "UC", "UN", "UR", "UT", "UV"};
      const bool longForm = std::any_of(std::begin(LONG_FORMS), std::end(LONG_FORMS),
                                        [&](const char* v) { return vr == v; });
      if (longForm) {
        std::uint8_t more[4];
        if (!Take(more, 4)) return false;
        length = Long(more);
      } else {
        length = Word(head + 6);
      }
      // An unknown value of undefined length holds implicit VR inside.
      if (vr == "UN") nestedExplicit = false;
    }
    if (length != 0xFFFFFFFFu) return Skip(length);
    return Sequence(nestedExplicit, depth + 1);
  }
  // Items up to the sequence's delimiter.
  bool Sequence(bool explicitVr, int depth) {
    if (depth > MOST_DEPTH) return false;
    for (;;) {
      std::uint8_t head[8];
      if (!Take(head, 8)) return false;
      if (Word(head) != 0xFFFE) return false;
      const std::uint32_t element = Word(head + 2);
      const std::uint32_t length = Long(head + 4);
      if (element == 0xE0DD) return true;
      if (element != 0xE000) return false;
      if (length != 0xFFFFFFFFu) {
        if (!Skip(length)) return false;
        continue;
      }
      // An item of undefined length: elements up to its delimiter.
      for (;;) {
        std::uint8_t tag[4];
        if (!Peek(tag, 4)) return false;
        if (Word(tag) == 0xFFFE && Word(tag + 2) == 0xE00D) {
          if (!Skip(8)) return false;
          break;
        }
        if (!Element(explicitVr, depth)) return false;
      }
    }
  }

  std::ifstream in_;
  std::uint64_t size_ = 0;
  std::uint64_t pos_ = 0;
};

// The header of a file, or nothing when it is no DICOM image (a text file,
// a DICOMDIR). A file that starts as DICOM but cannot be read is refused.
std::optional<ImageHeader> ReadHeader(const fs::path& path) {
  const Start start = StartOf(path);
  if (start == Start::CutInMeta) Refuse(path, "an unreadable or truncated DICOM file");
  const bool dicom = start == Start::Dicom;
  if (dicom) {
    if (const auto cut = HeaderExtent(path).Shortfall()) {
      Refuse(path,
             "an unreadable or truncated DICOM file: its header runs past the end of the "
             "file (at byte " +
                 std::to_string(*cut) + ")");
    }
  }
  gdcm::Reader reader;
  reader.SetFileName(path.c_str());
  if (!reader.ReadUpToTag(PIXEL_DATA)) {
    if (dicom) Refuse(path, "an unreadable or truncated DICOM file");
    return std::nullopt;
  }
  const HeaderReader h(reader.GetFile(), path);
  if (!h.Has(SERIES_UID) || !h.Has(ROWS)) {
    // A CT image that stops short of its series or its size was cut short
    // between two elements.
    if (dicom && h.Has(SOP_CLASS_UID) && h.Text(SOP_CLASS_UID) == CT_IMAGE_STORAGE) {
      Refuse(path, "an unreadable or truncated DICOM file: a CT image without its series or size");
    }
    if (dicom && h.Has(SERIES_UID)) Refuse(path, "a DICOM file without an image");
    return std::nullopt;
  }
  ImageHeader image;
  image.file = path;
  image.modality = h.Text(MODALITY);
  image.seriesUid = h.Text(SERIES_UID);
  image.frameUid = h.Text(FRAME_OF_REFERENCE_UID);
  if (image.modality != "CT") return image;  // refused if it is the series asked for
  image.rows = static_cast<int>(h.Required(ROWS, "Rows", 1)[0]);
  image.columns = static_cast<int>(h.Required(COLUMNS, "Columns", 1)[0]);
  if (image.rows < 1 || image.columns < 1) Refuse(path, "an image of no pixels");
  if (h.Has(SAMPLES_PER_PIXEL) && h.Required(SAMPLES_PER_PIXEL, "Samples per Pixel", 1)[0] != 1) {
    Refuse(path, "not a grey-scale image (Samples per Pixel is not 1)");
  }
  if (h.Has(NUMBER_OF_FRAMES) && h.Required(NUMBER_OF_FRAMES, "Number of Frames", 1)[0] != 1) {
    Refuse(path, "an image of several frames; the series must hold one slice per file");
  }
  const auto spacing = h.Required(PIXEL_SPACING, "Pixel Spacing", 2);
  image.pixelSpacing = {spacing[0], spacing[1]};
  if (!(spacing[0] > 0 && spacing[1] > 0)) Refuse(path, "Pixel Spacing is not positive");
  const auto orientation = h.Required(IMAGE_ORIENTATION, "Image Orientation (Patient)", 6);
  std::copy(orientation.begin(), orientation.end(), image.orientation.begin());
  const auto position = h.Required(IMAGE_POSITION, "Image Position (Patient)", 3);
  std::copy(position.begin(), position.end(), image.position.begin());
  image.sliceThickness = h.Optional(SLICE_THICKNESS, "Slice Thickness");
  image.spacingBetweenSlices = h.Optional(SPACING_BETWEEN_SLICES, "Spacing Between Slices");
  image.tilt = h.Optional(GANTRY_TILT, "Gantry/Detector Tilt").value_or(0.0);
  image.intercept = h.Optional(RESCALE_INTERCEPT, "Rescale Intercept").value_or(0.0);
  image.slope = h.Optional(RESCALE_SLOPE, "Rescale Slope").value_or(1.0);
  // Beyond these no scanner goes, and the products of the geometry and the
  // units stay far from overflowing.
  if (!(spacing[0] <= MOST_MM && spacing[1] <= MOST_MM)) {
    Refuse(path, "Pixel Spacing beyond " + std::to_string(static_cast<int>(MOST_MM)) + " mm");
  }
  for (const double p : image.position) {
    if (!(std::fabs(p) <= MOST_POSITION_MM)) {
      Refuse(path, "Image Position (Patient) beyond a kilometre from the origin");
    }
  }
  if (!(image.slope != 0 && std::fabs(image.slope) <= MOST_SLOPE &&
        std::fabs(image.intercept) <= MOST_INTERCEPT)) {
    Refuse(path, "Rescale Slope or Intercept out of any CT's range");
  }
  return image;
}

std::array<double, 3> Unit(double x, double y, double z, const fs::path& file) {
  const double n = std::sqrt(x * x + y * y + z * z);
  if (!(n > 0.5 && n < 1.5)) Refuse(file, "Image Orientation (Patient) is not two unit vectors");
  return {x / n, y / n, z / n};
}

std::string Mm(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text.precision(6);
  text << value;
  return text.str();
}

// The pixels of one image in Hounsfield units, into out (rows x columns).
void ReadPixels(const ImageHeader& header, float* out) {
  gdcm::ImageReader reader;
  reader.SetFileName(header.file.c_str());
  if (!reader.Read()) Refuse(header.file, "an unreadable or truncated DICOM file");
  const gdcm::Image& image = reader.GetImage();
  const gdcm::PixelFormat format = image.GetPixelFormat();
  const std::size_t count =
      static_cast<std::size_t>(header.rows) * static_cast<std::size_t>(header.columns);
  if (image.GetDimension(0) != static_cast<unsigned>(header.columns) ||
      image.GetDimension(1) != static_cast<unsigned>(header.rows)) {
    Refuse(header.file, "its pixel data do not match its Rows and Columns");
  }
  if (format.GetSamplesPerPixel() != 1) {
    Refuse(header.file, "not a grey-scale image (Samples per Pixel is not 1)");
  }
  const unsigned long length = image.GetBufferLength();
  // The library reads a file cut short in its pixel data with a warning
  // only, the missing bytes as zeros: the file must be as long as what it
  // holds.
  {
    const gdcm::File& file = reader.GetFile();
    const gdcm::FileMetaInformation& meta = file.GetHeader();
    const std::uint64_t encoded =
        meta.GetFullLength() + (meta.GetDataSetTransferSyntax().IsImplicit()
                                    ? file.GetDataSet().GetLength<gdcm::ImplicitDataElement>()
                                    : file.GetDataSet().GetLength<gdcm::ExplicitDataElement>());
    std::error_code error;
    const std::uint64_t size = fs::file_size(header.file, error);
    if (!error && size < encoded) {
      Refuse(header.file, "a truncated DICOM file: " + std::to_string(size) + " bytes of the " +
                              std::to_string(encoded) + " it announces");
    }
  }
  std::vector<char> buffer(length);
  if (length == 0 || !image.GetBuffer(buffer.data())) {
    const char* syntax =
        gdcm::TransferSyntax::GetTSString(reader.GetFile().GetHeader().GetDataSetTransferSyntax());
    Refuse(header.file, std::string("pixel data in a transfer syntax that cannot be decoded (") +
                            (syntax != nullptr ? syntax : "unknown") + ") or cut short");
  }
  auto convert = [&](auto sample) {
    using T = decltype(sample);
    if (buffer.size() < count * sizeof(T)) Refuse(header.file, "its pixel data are cut short");
    for (std::size_t k = 0; k < count; ++k) {
      T v;
      std::memcpy(&v, buffer.data() + k * sizeof(T), sizeof(T));
      out[k] = static_cast<float>(static_cast<double>(v) * header.slope + header.intercept);
    }
  };
  switch (format.GetScalarType()) {
    case gdcm::PixelFormat::INT16:
      convert(std::int16_t{});
      break;
    case gdcm::PixelFormat::UINT16:
      convert(std::uint16_t{});
      break;
    case gdcm::PixelFormat::INT8:
      convert(std::int8_t{});
      break;
    case gdcm::PixelFormat::UINT8:
      convert(std::uint8_t{});
      break;
    case gdcm::PixelFormat::INT32:
      convert(std::int32_t{});
      break;
    case gdcm::PixelFormat::UINT32:
      convert(std::uint32_t{});
      break;
    default:
      Refuse(header.file, std::string("pixels of a type a CT image does not hold (") +
                              format.GetScalarTypeAsString() + ")");
  }
}

}  // namespace

CtSeries ReadCtSeries(const fs::path& folder, const std::string& seriesUid,
                      std::uint64_t memoryLimit) {
  // The library's warnings go to the console; every problem that matters
  // here is reported as a refusal of its own.
  gdcm::Trace::WarningOff();
  gdcm::Trace::DebugOff();
  std::error_code error;
  if (!fs::is_directory(folder, error)) Refuse(folder, "not a folder");
  std::vector<fs::path> paths;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (it->is_regular_file(error)) paths.push_back(it->path());
  }
  if (error) Refuse(folder, "cannot be listed: " + error.message());
  std::sort(paths.begin(), paths.end());

  std::vector<ImageHeader> headers;
  for (const fs::path& path : paths) {
    if (auto header = ReadHeader(path)) headers.push_back(std::move(*header));
  }
  // The series, each with its images and their modality.
  std::map<std::string, std::vector<const ImageHeader*>> series;
  for (const ImageHeader& h : headers) series[h.seriesUid].push_back(&h);
  if (series.empty()) Refuse(folder, "holds no DICOM image");
  std::string chosen = seriesUid;
  if (chosen.empty()) {
    if (series.size() > 1) {
      std::string list;
      for (const auto& [uid, images] : series) {
        list += (list.empty() ? "" : "; ") + uid + " (" + images.front()->modality + ", " +
                std::to_string(images.size()) + (images.size() == 1 ? " image)" : " images)");
      }
      Refuse(folder, "holds " + std::to_string(series.size()) +
                         " series; name one with \"series_uid\": " + list);
    }
    chosen = series.begin()->first;
  } else if (series.count(chosen) == 0) {
    Refuse(folder, "holds no series of UID " + chosen);
  }
  std::vector<ImageHeader> images;
  for (const ImageHeader* h : series[chosen]) {
    if (h->modality != "CT") {
      Refuse(h->file, "modality " + (h->modality.empty() ? std::string("unstated") : h->modality) +
                          ", not CT");
    }
    images.push_back(*h);
  }

  // One size, one spacing, one orientation, no tilt.
  const ImageHeader first = images.front();
  const std::array<double, 3> row =
      Unit(first.orientation[0], first.orientation[1], first.orientation[2], first.file);
  const std::array<double, 3> column =
      Unit(first.orientation[3], first.orientation[4], first.orientation[5], first.file);
  if (std::fabs(row[0] * column[0] + row[1] * column[1] + row[2] * column[2]) > SAME_DIRECTION) {
    Refuse(first.file, "Image Orientation (Patient) is not two perpendicular directions");
  }
  const std::array<double, 3> normal = {row[1] * column[2] - row[2] * column[1],
                                        row[2] * column[0] - row[0] * column[2],
                                        row[0] * column[1] - row[1] * column[0]};
  for (ImageHeader& h : images) {
    h.along = h.position[0] * normal[0] + h.position[1] * normal[1] + h.position[2] * normal[2];
  }
  // Sorted first, so that a refusal names the image that breaks the run of
  // the slices below it; ties keep the files' order.
  std::stable_sort(images.begin(), images.end(),
                   [](const ImageHeader& a, const ImageHeader& b) { return a.along < b.along; });
  const ImageHeader& lowest = images.front();
  for (const ImageHeader& h : images) {
    if (h.rows != lowest.rows || h.columns != lowest.columns) {
      Refuse(h.file, "an image of " + std::to_string(h.columns) + " x " + std::to_string(h.rows) +
                         " pixels in a series of " + std::to_string(lowest.columns) + " x " +
                         std::to_string(lowest.rows));
    }
    if (std::fabs(h.pixelSpacing[0] - lowest.pixelSpacing[0]) > 1e-6 * lowest.pixelSpacing[0] ||
        std::fabs(h.pixelSpacing[1] - lowest.pixelSpacing[1]) > 1e-6 * lowest.pixelSpacing[1]) {
      Refuse(h.file, "Pixel Spacing differs from the series' lowest image (" +
                         lowest.file.filename().string() + ")");
    }
    for (int k = 0; k < 6; ++k) {
      if (std::fabs(h.orientation[static_cast<std::size_t>(k)] -
                    lowest.orientation[static_cast<std::size_t>(k)]) > SAME_DIRECTION) {
        Refuse(h.file, "Image Orientation (Patient) differs from the series' lowest image (" +
                           lowest.file.filename().string() + ")");
      }
    }
    if (std::fabs(h.tilt) > SAME_DIRECTION) {
      Refuse(h.file, "a tilted gantry (" + Mm(h.tilt) + " degrees)");
    }
  }

  // The slices along the normal: each one's position must be the first's
  // moved along the normal (else the gantry was tilted), at equal steps.
  double spacing = 0;
  if (images.size() == 1) {
    spacing = first.spacingBetweenSlices.value_or(first.sliceThickness.value_or(0.0));
    if (!(spacing > 0 && spacing <= MOST_MM)) {
      Refuse(first.file, "a single image without a Slice Thickness to give its depth");
    }
  } else {
    double smallest = images[1].along - images[0].along;
    for (std::size_t k = 1; k < images.size(); ++k) {
      smallest = std::min(smallest, images[k].along - images[k - 1].along);
    }
    for (std::size_t k = 1; k < images.size(); ++k) {
      const ImageHeader& a = images[k - 1];
      const ImageHeader& b = images[k];
      const double gap = b.along - a.along;
      if (gap < SAME_POSITION_MM) {
        Refuse(b.file, "at the same position as " + a.file.filename().string() + " (" +
                           Mm(b.along) + " mm along the slice normal)");
      }
      for (int c = 0; c < 3; ++c) {
        const auto u = static_cast<std::size_t>(c);
        const double off = b.position[u] - a.position[u] - gap * normal[u];
        if (std::fabs(off) > SAME_POSITION_MM + 1e-3 * gap) {
          Refuse(b.file,
                 "a tilted gantry: its Image Position (Patient) is not along the slice "
                 "normal from " +
                     a.file.filename().string() + "'s");
        }
      }
    }
    const double tolerance = std::max(SAME_POSITION_MM, 0.01 * smallest);
    for (std::size_t k = 1; k < images.size(); ++k) {
      const double gap = images[k].along - images[k - 1].along;
      if (std::fabs(gap - smallest) <= tolerance) continue;
      const double steps = gap / smallest;
      const std::string where = " between " + Mm(images[k - 1].along) + " mm (" +
                                images[k - 1].file.filename().string() + ") and " +
                                Mm(images[k].along) + " mm (" + images[k].file.filename().string() +
                                ") along the slice normal";
      if (std::fabs(steps - std::round(steps)) * smallest <= tolerance) {
        const long missing = std::lround(steps) - 1;
        Refuse(folder, std::to_string(missing) + (missing == 1 ? " slice is" : " slices are") +
                           " missing" + where);
      }
      Refuse(folder, "unequal slice spacing: " + Mm(gap) + " mm" + where + ", " + Mm(smallest) +
                         " mm elsewhere");
    }
    spacing = (images.back().along - images.front().along) / static_cast<double>(images.size() - 1);
  }

  const int slices = static_cast<int>(images.size());
  const std::uint64_t need = CtSeriesMemoryNeed(first.columns, first.rows, slices);
  if (memoryLimit > 0 && need > memoryLimit) {
    Refuse(folder, "the series of " + std::to_string(first.columns) + " x " +
                       std::to_string(first.rows) + " x " + std::to_string(slices) +
                       " voxels needs " + std::to_string(need >> 20) + " MiB, more than the " +
                       std::to_string(memoryLimit >> 20) + " MiB this run may use");
  }

  CtSeries ct;
  ct.size = {first.columns, first.rows, slices};
  // Pixel Spacing is (between rows, between columns): along a row the
  // step is the second.
  ct.spacingMm = {first.pixelSpacing[1], first.pixelSpacing[0], spacing};
  ct.direction = {row, column, normal};
  ct.originMm = images.front().position;
  ct.seriesUid = chosen;
  ct.frameOfReferenceUid = first.frameUid;
  ct.hu.resize(ct.VoxelCount());
  const std::size_t perSlice =
      static_cast<std::size_t>(first.rows) * static_cast<std::size_t>(first.columns);
  Sha256 hash;
  std::vector<char> bytes;
  for (std::size_t k = 0; k < images.size(); ++k) {
    ReadPixels(images[k], ct.hu.data() + k * perSlice);
    std::ifstream in(images[k].file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    hash.Add(bytes.data(), bytes.size());
    ct.files.push_back(images[k].file);
  }
  ct.sha256 = hash.Hex();
  return ct;
}

}  // namespace tsl2
