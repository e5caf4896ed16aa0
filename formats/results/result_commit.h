// A result, its uncertainty sidecar and its run record change together:
// the engine puts them in place through one commit record (group_commit.h),
// and whoever reads them first completes a commit that a killed engine left
// half done, so that no reader ever sees the new sidecar beside the old
// result, or the old record beside the new result.
#pragma once

#include <filesystem>

namespace tsl2 {

// The commit record of a result's files (".NAME.commit" for NAME.tsl2) and
// the lock an engine holds while it runs on that result (".NAME.lock"):
// hidden names, beside the result, shared by NAME.tsl2, NAME.TSL2 and NAME
// as their other companions are.
std::filesystem::path ResultCommitRecordFor(const std::filesystem::path& resultFile);
std::filesystem::path ResultLockFileFor(const std::filesystem::path& resultFile);

// Called by every reader before it opens a result or one of its companions.
// When a commit record is there: if no engine holds the result's lock, rolls
// the commit forward under that lock; if one does (it is in the middle of
// its own commit), waits a moment for it to finish. Changes nothing when the
// folder cannot be written (the readers' pairing checks then refuse a
// mismatched pair as before). Never throws.
void SettleResultFiles(const std::filesystem::path& resultFile);

}  // namespace tsl2
