/*
 * Writes, reads and replays commit records that put the temporary files of several SafeFileWriters
 * in place together. CommitTogether collects each writer's temporary and target names, takes the
 * temporaries from the writers with HandOver, writes the record through a SafeFileWriter of its
 * own and then calls RollForward. RollForward renames each listed temporary that is still there
 * over its target, syncs the folder and deletes the record. Names are escaped as %HH when written
 * and must pass BareName and TemporaryOf when read back, so a record only renames a writer's
 * temporary onto its own target in the record's folder.
 */
#include "group_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bounded_file.h"
#include "file_error.h"
#include "safe_file.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

// A record names a few files; anything larger is not one of ours.
constexpr std::size_t RECORD_MAX_BYTES = 64 * 1024;

// Bytes up to and including the space, DEL and '%' itself are escaped, so a stored name never
// holds the tab or newline that separate the record's fields and lines.
bool NeedsEscape(unsigned char c) { return c <= 0x20 || c == '%' || c == 0x7f; }

std::string EscapeName(const std::string& name) {
  std::string out;
  for (unsigned char c : name) {
    if (NeedsEscape(c)) {
      char hex[4];
      // Upper-case hex, the only case HexDigit reads back: a space becomes %20 and '%' becomes
      // %25.
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reverses EscapeName; a '%' without two upper-case hex digits after it makes the whole name
// unreadable rather than being kept as text.
std::optional<std::string> UnescapeName(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: for "%4", of size 2, i + 2 = 2 is not below 2, so
    // nothing past the end is read.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]);
    const int low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// A bare name in the record's folder: nothing that could reach another
// folder or another file than the writers' own.
bool BareName(const std::string& name) {
  // The two-byte string holds '/' and NUL, so a name with either of them is refused, as are the
  // empty name, "." and "..".
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The temporary names of SafeFileWriter: the prefix, the target's name, a
// point and eight hex digits.
bool TemporaryOf(const std::string& temporary, const std::string& target) {
  // For target run.out the stem is ".partial-run.out.", and a matching temporary is that stem
  // followed by exactly eight hex digits, which is the form TemporaryName produces.
  const std::string stem = std::string(SAFE_WRITE_PREFIX) + target + ".";
  if (temporary.size() != stem.size() + 8 || temporary.compare(0, stem.size(), stem) != 0) {
    return false;
  }
  for (std::size_t i = stem.size(); i < temporary.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(temporary[i]))) return false;
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  // An empty folder path means the current folder; a folder that cannot be opened or synced is
  // passed over silently.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string FormatCommitRecord(const std::vector<CommitPair>& pairs) {
  std::string text = std::string(COMMIT_RECORD_HEADER) + "\n";
  for (const CommitPair& pair : pairs) {
    text += EscapeName(pair.Temporary) + "\t" + EscapeName(pair.Target) + "\n";
  }
  return text + "end\n";
}

std::optional<std::vector<CommitPair>> ParseCommitRecord(const std::string& text) {
  std::vector<CommitPair> pairs;
  std::size_t begin = 0;
  bool header = false;
  while (begin < text.size()) {
    const std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) return std::nullopt;  // every line ends, "end" included
    const std::string line = text.substr(begin, end - begin);
    begin = end + 1;
    if (!header) {
      if (line != COMMIT_RECORD_HEADER) return std::nullopt;
      header = true;
      continue;
    }
    if (line == "end") {
      // Any text after the end line rejects the record.
      if (begin != text.size()) return std::nullopt;
      return pairs;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return std::nullopt;
    const auto temporary = UnescapeName(line.substr(0, tab));
    const auto target = UnescapeName(line.substr(tab + 1));
    // A single bad line rejects the whole record, so RollForward never acts on part of a malformed
    // one.
    if (!temporary || !target || !BareName(*temporary) || !BareName(*target) ||
        !TemporaryOf(*temporary, *target)) {
      return std::nullopt;
    }
    pairs.push_back({*temporary, *target});
  }
  // Reached when the text runs out without an end line, as with empty text or a header alone.
  return std::nullopt;
}

void CommitTogether(const fs::path& record, const std::vector<SafeFileWriter*>& writers) {
  const fs::path folder = record.parent_path();
  std::vector<CommitPair> pairs;
  for (SafeFileWriter* writer : writers) {
    writer->ThrowIfFailed();
    // Every target must share the record's folder, since the record stores bare names that are
    // resolved against that folder.
    if (writer->Target().parent_path() != folder || writer->TemporaryPath().empty()) {
      throw FileError(FailedOperation::Write, writer->Target().string(),
                      "the file is not ready to be put in place with the others");
    }
    pairs.push_back(
        {writer->TemporaryPath().filename().string(), writer->Target().filename().string()});
  }
  // From here the temporary files are the record's: a stop must not remove
  // one that the record is about to name, and a failure after the record
  // is on disk leaves them for the roll-forward.
  std::vector<fs::path> handed;
  for (SafeFileWriter* writer : writers) handed.push_back(writer->HandOver());
  SafeFileWriter out(record);
  out.Write(FormatCommitRecord(pairs));
  if (!out.Commit()) {
    // The record never reached the disk, so nothing names these temporaries and no writer removes
    // them any more; they are deleted here before the failure is thrown.
    for (const fs::path& temporary : handed) ::unlink(temporary.c_str());
    out.ThrowIfFailed();
  }
  // If a rename throws here, the record stays on disk for a later RollForward.
  RollForward(record);
}

bool RollForward(const fs::path& record) {
  std::string text;
  try {
    text = ReadBoundedFile(record, RECORD_MAX_BYTES, "too large for a commit record");
  } catch (const FileError&) {
    return false;  // none, or not one this program can use: left as it is
  }
  const auto pairs = ParseCommitRecord(text);
  if (!pairs) return false;
  const fs::path folder = record.parent_path();
  for (const CommitPair& pair : *pairs) {
    const fs::path temporary = folder / pair.Temporary;
    const fs::path target = folder / pair.Target;
    struct stat info {};
    if (::lstat(temporary.c_str(), &info) != 0) continue;  // already in place
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0 && !S_ISREG(there.st_mode) &&
        !S_ISLNK(there.st_mode)) {
      throw FileError(FailedOperation::Write, target.string(),
                      "not a regular file (a device, a folder or a named pipe is never replaced)");
    }
    // ENOENT is not an error: the temporary went away after the lstat, which is treated like one
    // already in place.
    if (std::rename(temporary.c_str(), target.c_str()) != 0 && errno != ENOENT) {
      throw FileError(
          FailedOperation::Write, target.string(),
          std::string("the file could not be renamed to its name: ") + std::strerror(errno));
    }
  }
  // The renames on disk before the record that would redo them goes.
  SyncFolder(folder);
  ::unlink(record.c_str());
  // The second sync makes the record's removal durable.
  SyncFolder(folder);
  return true;
}

int RemoveLeftoverTemporaries(const fs::path& target, const std::vector<std::string>& keep) {
  const fs::path folder = target.parent_path();
  const std::string name = target.filename().string();
  int removed = 0;
  std::error_code error;
  // With an error_code, an unreadable folder yields no entries and 0 is returned instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
    const std::string other = entry.path().filename().string();
    if (!TemporaryOf(other, name)) continue;
    bool kept = false;
    for (const std::string& k : keep) kept = kept || k == other;
    std::error_code ignored;
    // Only regular files that are not symbolic links are removed; an entry whose type cannot be
    // read is skipped.
    if (kept || !entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    // Only unlinks that succeed are counted.
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace tsl2
