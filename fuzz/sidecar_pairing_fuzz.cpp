// A result and its sidecar read together, as every reader pairs them: the
// input is a result's text and a sidecar's text split at the first NUL byte.
// Either both read and the sidecar is accepted or refused for its result, or
// one is refused with a FileError; nothing else may escape, crash or hang,
// and no refusal may quote a raw control byte.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "file_error.h"
#include "fuzz_support.h"
#include "result_format.h"
#include "sha256.h"
#include "uncertainty_format.h"

namespace {

void CheckMessage(const tsl2::FileError& error) {
  for (const char c : std::string_view(error.what())) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::array<double, tsl2::CELLS_X> row{};
  const std::string_view input = tsl2::fuzz::Text(data, size);
  const std::size_t split = input.find('\0');
  const std::string_view resultText = input.substr(0, split);
  const std::string_view sidecarText =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  tsl2::ResultHeader result;
  try {
    tsl2::ParseResultFileHeader(resultText, "fuzz.tsl2", result);
  } catch (const tsl2::FileError& error) {
    // The result's own reader reports its header as it stands; only the
    // pairing's messages are checked here.
    return 0;
  }
  try {
    tsl2::UncertaintyHeader sidecar;
    tsl2::ParseUncertaintyFile(sidecarText, "fuzz.err", sidecar,
                               [](int, int, int) { return row.data(); });
    tsl2::CheckUncertaintyPairsWithResult(sidecar, result, tsl2::Sha256Hex(resultText), "fuzz.err");
    // Accepted: it names this result, or it is an older sidecar without the
    // pairing lines.
    if (!sidecar.ResultSha256.empty() && sidecar.ResultSha256 != tsl2::Sha256Hex(resultText)) {
      std::abort();
    }
  } catch (const tsl2::FileError& error) {
    if (error.operation() == tsl2::FailedOperation::Input) CheckMessage(error);
  }
  return 0;
}
