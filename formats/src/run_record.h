// The run record NAME.run.json beside a result: how the run was made (the
// program, the times, the options, the job and the physics data, each input
// by its SHA-256), written by the engine together with the result and its
// sidecar. Readers use it only when it names the result beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tsl2 {

inline constexpr std::uintmax_t RUN_RECORD_MAX_BYTES = std::uintmax_t{64} << 10;
inline constexpr char RUN_RECORD_FORMAT[] = "tessalin-run-record";
inline constexpr int RUN_RECORD_VERSION = 1;

// NAME.run.json for NAME.tsl2 (see ResultCompanionFile).
std::filesystem::path RunRecordFileFor(const std::filesystem::path& resultFile);

// The record beside resultFile when there is one that is a run record and
// names the result whose bytes have the SHA-256 resultSha256; nullopt when it
// is missing, not a regular file, larger than RUN_RECORD_MAX_BYTES, not JSON,
// not a run record, or another result's. Never throws for the file's sake.
std::optional<nlohmann::json> ReadRunRecord(const std::filesystem::path& resultFile,
                                            std::string_view resultSha256);

}  // namespace tsl2
