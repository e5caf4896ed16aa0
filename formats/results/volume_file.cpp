#include "classic_numbers.h"
#include "volume_file.h"

#include <locale.h>
#include <teem/nrrd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <set>
#include <stdexcept>

namespace tsl2 {
namespace {

// teem writes "endian:" as this machine's order and the values follow as
// they lie in memory; the files are promised little-endian IEEE floats.
static_assert(std::endian::native == std::endian::little, "volume files are little-endian");
static_assert(sizeof(float) == 4 && std::numeric_limits<float>::is_iec559);

bool PrintableAscii(unsigned char byte) { return byte >= 0x20 && byte < 0x7f; }

// Header text in plain ASCII, other bytes as %XX. keepLineBreaks for
// key/values, whose breaks teem writes as NRRD's "\n"; the content line has
// no escape (teem would make its break a blank), so there a break is %0A.
std::string AsciiText(std::string_view text, bool keepLineBreaks) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (PrintableAscii(byte) || (keepLineBreaks && c == '\n')) {
      out += c;
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      out += escaped;
    }
  }
  return out;
}

void CheckGrid(const VolumeGrid& grid) {
  for (int axis = 0; axis < 3; ++axis) {
    if (grid.cells[axis] < 1 || !std::isfinite(grid.cellMm[axis]) || grid.cellMm[axis] <= 0 ||
        !std::isfinite(grid.originMm[axis])) {
      throw std::invalid_argument("volume file: axis " + std::to_string(axis) +
                                  " of the grid has no cells, or a size or origin that is not a "
                                  "finite number");
    }
  }
}

// A reader splits a key/value line at its first ":=", so a key holding one
// would come back cut; teem itself refuses only the empty key.
void CheckKeys(const std::vector<VolumeKeyValue>& keys) {
  std::set<std::string_view> seen;
  for (const auto& [key, value] : keys) {
    const bool printable = std::all_of(key.begin(), key.end(), [](char c) {
      return PrintableAscii(static_cast<unsigned char>(c));
    });
    if (key.empty() || !printable || key.find(":=") != std::string::npos) {
      throw std::invalid_argument("volume file: the key \"" + AsciiText(key, false) +
                                  "\" is empty, holds \":=\" or is not printable ASCII");
    }
    // teem would keep only the last value of a repeated key, without a word.
    if (!seen.insert(key).second) {
      throw std::invalid_argument("volume file: the key \"" + key + "\" is given twice");
    }
  }
}

std::runtime_error TeemFailure(const char* step) {
  char* why = biffGetDone(NRRD);
  std::string reason =
      std::string("volume file: ") + step + ": " + (why != nullptr ? why : "unknown");
  std::free(why);
  return std::runtime_error(reason);
}

// The header, up to and with the empty line after which the data starts.
// teem's state (biff) is process-wide: one thread at a time writes headers.
std::string Header(const VolumeGrid& grid, int type, const void* data, std::string_view content,
                   const std::vector<VolumeKeyValue>& keys, VolumeEncoding encoding,
                   const PatientPlacement* patient) {
  // nrrdNix frees the struct, its axis and key/value texts, never the data.
  const std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNix);
  const std::unique_ptr<NrrdIoState, NrrdIoState* (*)(NrrdIoState*)> io(nrrdIoStateNew(),
                                                                        nrrdIoStateNix);
  if (!nrrd || !io) throw std::runtime_error("volume file: not enough memory");
  // teem wants the data to describe; it only reads it to write it, which it
  // is told not to do (the data is appended below).
  if (nrrdWrap_va(nrrd.get(), const_cast<void*>(data), type, 3,
                  static_cast<std::size_t>(grid.cells[0]), static_cast<std::size_t>(grid.cells[1]),
                  static_cast<std::size_t>(grid.cells[2])) != 0) {
    throw TeemFailure("the volume's layout");
  }
  // "space dimension: 3" and no named space, as the front end's volumes: a
  // phantom has no patient orientation, and left-posterior-superior would
  // claim that the body axis Y runs front to back. Directions on the axes
  // with the cell sizes, and the origin at the centre of the first cell,
  // since NRRD places each sample at its cell's centre.
  double directions[3][NRRD_SPACE_DIM_MAX] = {};
  double origin[3];
  for (int axis = 0; axis < 3; ++axis) {
    directions[axis][axis] = grid.cellMm[axis];
    origin[axis] = grid.CentreMm(axis, 0);
  }
  if (patient != nullptr) {
    // A patient's grid: each axis along its direction in the patient, the
    // origin moved with them.
    for (int axis = 0; axis < 3; ++axis) {
      const auto a = static_cast<std::size_t>(axis);
      origin[axis] = patient->originMm[a];
    }
    for (int axis = 0; axis < 3; ++axis) {
      const auto a = static_cast<std::size_t>(axis);
      for (int c = 0; c < 3; ++c) {
        const auto u = static_cast<std::size_t>(c);
        directions[axis][c] = patient->axis[a][u] * grid.cellMm[a];
        origin[c] += patient->axis[a][u] * grid.CentreMm(axis, 0);
      }
    }
    if (nrrdSpaceSet(nrrd.get(), nrrdSpaceLeftPosteriorSuperior) != 0 ||
        nrrdSpaceOriginSet(nrrd.get(), origin) != 0) {
      throw TeemFailure("the volume's space");
    }
  } else if (nrrdSpaceDimensionSet(nrrd.get(), 3) != 0 ||
             nrrdSpaceOriginSet(nrrd.get(), origin) != 0) {
    throw TeemFailure("the volume's space");
  }
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoSpaceDirection, directions[0], directions[1],
                     directions[2]);
  // Each value stands for a whole cell, not a sample at a point.
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoCenter, nrrdCenterCell, nrrdCenterCell,
                     nrrdCenterCell);
  nrrdAxisInfoSet_va(nrrd.get(), nrrdAxisInfoKind, nrrdKindDomain, nrrdKindDomain, nrrdKindDomain);
  for (int axis = 0; axis < 3; ++axis) nrrd->spaceUnits[axis] = airStrdup("mm");
  if (!content.empty()) nrrd->content = airStrdup(AsciiText(content, false).c_str());
  for (const auto& [key, value] : keys) {
    if (nrrdKeyValueAdd(nrrd.get(), key.c_str(), AsciiText(value, true).c_str()) != 0) {
      throw TeemFailure("a key/value");
    }
  }
  // The encoding only names itself in the header here.
  nrrdIoStateEncodingSet(io.get(),
                         encoding == VolumeEncoding::Gzip ? nrrdEncodingGzip : nrrdEncodingRaw);
  nrrdIoStateSet(io.get(), nrrdIoStateSkipData, 1);
  char* text = nullptr;
  int written;
  {
    const ClassicNumbers classic;
    written = nrrdStringWrite(&text, nrrd.get(), io.get());
  }
  if (written != 0) throw TeemFailure("the header");
  std::string header(text);
  std::free(text);
  header += '\n';
  return header;
}

// Appends data as one gzip member (RFC 1952): what NRRD's "encoding: gzip"
// means, not zlib's own wrapper.
void AppendGzip(std::string& out, const unsigned char* data, std::size_t size) {
  z_stream stream{};
  constexpr int GZIP_WINDOW_BITS = 15 + 16;  // the largest window, with a gzip header
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GZIP_WINDOW_BITS, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("volume file: zlib cannot start compressing");
  }
  const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&stream, deflateEnd);
  out.reserve(out.size() + deflateBound(&stream, size));
  // zlib counts in unsigned int: a volume past 4 GiB goes in slices.
  constexpr std::size_t SLICE = std::size_t{1} << 30;        // bytes
  constexpr std::size_t OUTPUT_STEP = std::size_t{1} << 20;  // bytes
  std::size_t left = size;
  stream.next_in = const_cast<unsigned char*>(data);
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (stream.avail_in == 0 && left > 0) {
      stream.avail_in = static_cast<uInt>(std::min(left, SLICE));
      left -= stream.avail_in;
    }
    const std::size_t before = out.size();
    out.resize(before + OUTPUT_STEP);
    stream.next_out = reinterpret_cast<unsigned char*>(out.data() + before);
    stream.avail_out = static_cast<uInt>(OUTPUT_STEP);
    status = deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    out.resize(before + OUTPUT_STEP - stream.avail_out);
    // Z_BUF_ERROR only says that no progress was possible in this round.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      throw std::runtime_error(std::string("volume file: zlib: ") +
                               (stream.msg != nullptr ? stream.msg : "compression failed"));
    }
  }
}

std::string VolumeBytes(const VolumeGrid& grid, int type, const void* data, std::size_t valueSize,
                        std::string_view content, const std::vector<VolumeKeyValue>& keys,
                        VolumeEncoding encoding, const PatientPlacement* patient) {
  CheckGrid(grid);
  CheckKeys(keys);
  assert(data != nullptr);
  std::string bytes = Header(grid, type, data, content, keys, encoding, patient);
  const std::size_t size = grid.CellCount() * valueSize;
  const auto* first = static_cast<const unsigned char*>(data);
  if (encoding == VolumeEncoding::Gzip) {
    AppendGzip(bytes, first, size);
  } else {
    bytes.append(reinterpret_cast<const char*>(first), size);
  }
  return bytes;
}

}  // namespace

std::string FloatVolumeBytes(const VolumeGrid& grid, const float* values, std::string_view content,
                             const std::vector<VolumeKeyValue>& keys, VolumeEncoding encoding,
                             const PatientPlacement* patient) {
  return VolumeBytes(grid, nrrdTypeFloat, values, sizeof(float), content, keys, encoding, patient);
}

std::string LabelVolumeBytes(const VolumeGrid& grid, const std::uint8_t* labels,
                             std::string_view content, const std::vector<std::string>& labelNames,
                             const std::vector<VolumeKeyValue>& keys, VolumeEncoding encoding,
                             const PatientPlacement* patient) {
  if (labelNames.size() > 256) {
    throw std::invalid_argument("volume file: more than 256 label names for byte labels");
  }
  std::vector<VolumeKeyValue> all;
  all.reserve(labelNames.size() + keys.size());
  for (std::size_t label = 0; label < labelNames.size(); ++label) {
    all.push_back({"label." + std::to_string(label), labelNames[label]});
  }
  all.insert(all.end(), keys.begin(), keys.end());
  CheckGrid(grid);
  assert(labels == nullptr || std::all_of(labels, labels + grid.CellCount(),
                                          [&](std::uint8_t l) { return l < labelNames.size(); }));
  return VolumeBytes(grid, nrrdTypeUChar, labels, 1, content, all, encoding, patient);
}

}  // namespace tsl2
