/*
 * Finds the run record beside a result and accepts it only when it parses as a JSON object whose
 * format matches and whose result.sha256 equals the given hash. Every failure gives nullopt.
 */
#include "run_record.h"

#include "bounded_file.h"
#include "file_error.h"
#include "result_format.h"

namespace tsl2 {

std::filesystem::path RunRecordFileFor(const std::filesystem::path& resultFile) {
  return ResultCompanionFile(resultFile, ".run.json");
}

std::optional<nlohmann::json> ReadRunRecord(const std::filesystem::path& resultFile,
                                            std::string_view resultSha256) {
  std::string text;
  try {
    // Any FileError (missing, not regular, too large, unreadable) means no record rather than an
    // error.
    text = ReadBoundedFile(RunRecordFileFor(resultFile), RUN_RECORD_MAX_BYTES, "too large");
  } catch (const FileError&) {
    return std::nullopt;
  }
  // Parsing with exceptions off yields a discarded value for bad JSON instead of throwing.
  nlohmann::json record = nlohmann::json::parse(text, nullptr, false);
  if (record.is_discarded() || !record.is_object()) return std::nullopt;
  // Points into record at a string member, or is null when the object is not an object, lacks the
  // key or holds another type.
  const auto text_at = [&](const nlohmann::json& object, const char* key) -> const std::string* {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string*>()
                                                       : nullptr;
  };
  const std::string* format = text_at(record, "format");
  if (format == nullptr || *format != RUN_RECORD_FORMAT) return std::nullopt;
  const auto result = record.find("result");
  if (result == record.end()) return std::nullopt;
  const std::string* sha = text_at(*result, "sha256");
  // The hash must match exactly, case included.
  if (sha == nullptr || *sha != resultSha256) return std::nullopt;
  return record;
}

}  // namespace tsl2
