// No output may take the place of an input: before a program writes a file,
// it asks whether the file is, or resolves to, one it reads or one that
// belongs with the result it works on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tsl2 {

// The files that go with a result and that no output may replace: the
// result, its sidecar, its run record, its air-kerma file, and the job and
// physics tables of its folder.
std::vector<std::filesystem::path> ResultCompanions(const std::filesystem::path& resultFile);

// The first of inputs that output is, or resolves to (through symbolic
// links, or as the same file under another name), or nullopt.
std::optional<std::filesystem::path> ReplacedInput(
    const std::filesystem::path& output, const std::vector<std::filesystem::path>& inputs);

}  // namespace tsl2
