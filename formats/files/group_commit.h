// Putting several files in place together: a result and its companions
// must change all at once or not at all, even when the process is killed
// (or the power fails) between two of the renames.
//
// The files are first written and synced under their temporary names (see
// SafeFileWriter). Then a small commit record naming every pair of
// temporary and final name is written and synced: from that moment the new
// files are the committed state. The renames follow, and the record is
// removed once they are all on disk. A process that dies on the way leaves
// the record behind, and whoever looks next (the next run on the same name,
// a reader of the files) completes the renames from it: RollForward.
//
// The record is a text file in the files' own folder:
//   tessalin-commit 1
//   TEMPORARY<TAB>TARGET        one line per file, bare file names, with
//   ...                         blanks, '%' and control bytes written %HH
//   end
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tsl2 {

class SafeFileWriter;

inline constexpr char COMMIT_RECORD_HEADER[] = "tessalin-commit 1";

// One file of a commit: its temporary and its final name, both in the
// record's folder.
struct CommitPair {
  std::string Temporary;
  std::string Target;
};

// Puts every writer's file in place together. Each writer must hold its
// finished temporary file (SafeFileWriter::Finish); all targets must lie in
// the record's folder. Writes and syncs the record, then hands the
// temporary files over to it (they are no longer the writers' to remove) and
// rolls it forward. Throws FileError: naming the record when it cannot be
// written (nothing has changed then), or naming a target when a rename fails
// after the record is on disk (the record then stays, and the next
// RollForward completes the commit).
void CommitTogether(const std::filesystem::path& record,
                    const std::vector<SafeFileWriter*>& writers);

// Completes the commit that record describes, if there is one: renames every
// temporary file that is still there over its target, syncs the folder, and
// removes the record. Returns false when there is no record. A record that
// is not one of ours (wrong header, a name with a folder in it, a temporary
// that does not belong to its target) is left alone and changes nothing.
// Throws FileError naming the target whose rename fails, or that is not a
// regular file (no device node or folder is ever replaced); the record then
// stays for a later attempt.
bool RollForward(const std::filesystem::path& record);

// The record's pairs; nothing when the text is not a complete record of ours.
std::optional<std::vector<CommitPair>> ParseCommitRecord(const std::string& text);
std::string FormatCommitRecord(const std::vector<CommitPair>& pairs);

// Removes the temporary files that SafeFileWriters left for target in its
// folder (a run killed before its commit), except those a pending commit
// record still names. Returns how many were removed. Only for a caller that
// knows no other process is writing target now (it holds the target's lock).
int RemoveLeftoverTemporaries(const std::filesystem::path& target,
                              const std::vector<std::string>& keep = {});

}  // namespace tsl2
