#include "job_rules.h"

#include <cstdio>
#include <string_view>

#include "printable_text.h"

namespace tsl2 {
namespace {

// The engine's own inputs, which a result must never replace. Compared
// without regard to case: on the desktop the job comes from, the file
// system does not tell JOKEN.DAT from joken.dat.
constexpr std::string_view INPUT_FILES[] = {"joken.dat", "ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"};

// Extensions of the programs' files other than results.
constexpr std::string_view OWN_EXTENSIONS[] = {".err", ".airkerma", ".csv", ".nrrd",
                                               ".png", ".json",     ".dat", ".lock"};

// F5.1 holds at most 999.9: a value that rounds to 1000 is asterisks.
constexpr float HEADER_LENGTH_LIMIT = 999.95f;  // cm

// Only ASCII A to Z are folded, so bytes outside that range must match exactly. For example,
// "JOKEN.DAT" equals "joken.dat".
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

ConditionsProblem NameProblem(const std::string& name, const std::string& why,
                              ConditionsRule rule) {
  // Every name problem reports the ResultFileName field.
  return {"ResultFileName", "the result name \"" + PrintableText(name) + "\" " + why, rule};
}

std::string Number(float value) {
  char text[32];
  // %g prints the shortest form: 0.5 gives "0.5" and 1e7 gives "1e+07".
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

std::optional<ConditionsProblem> FindResultNameProblem(const std::string& name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up pass, so multi-byte names are accepted.
    if (byte < 0x20 || byte == 0x7f) {
      return NameProblem(name, "holds a control byte; a file name cannot carry it",
                         ConditionsRule::NameControlByte);
    }
  }
  // This check comes before the ".." check, so "a/../b" is reported as a folder separator.
  if (name.find_first_of("/\\") != std::string::npos) {
    return NameProblem(name,
                       "holds a folder separator; the result is written into the working folder "
                       "only",
                       ConditionsRule::NameFolderSeparator);
  }
  // Any occurrence counts, including one inside a stem such as "a..b".
  if (name.find("..") != std::string::npos) {
    return NameProblem(name, "holds \"..\", which could lead out of the working folder",
                       ConditionsRule::NameParentFolder);
  }
  for (const std::string_view input : INPUT_FILES) {
    // Only the whole name is compared, so "joken.dat.tsl2" passes this check.
    if (SameIgnoringCase(name, input)) {
      return NameProblem(name, "is the name of one of the engine's input files",
                         ConditionsRule::NameInputFile);
    }
  }
  // A result named OTHER.err, OTHER.airkerma or OTHER.run.json would take
  // the place of another result's companion; the exports' and the physics
  // data's extensions are kept apart too.
  const std::size_t dot = name.rfind('.');
  // Only the last extension is compared: "x.run.json" is tested as ".json", "report.CSV" is
  // rejected, and a name without a dot skips this loop.
  if (dot != std::string::npos) {
    const std::string_view extension = std::string_view(name).substr(dot);
    for (const std::string_view own : OWN_EXTENSIONS) {
      if (SameIgnoringCase(extension, own)) {
        return NameProblem(name,
                           "ends in " + std::string(own) +
                               ", the extension of the programs' own other files (.err, "
                               ".airkerma, .csv, .nrrd, .png, .json, .dat, .lock)",
                           ConditionsRule::NameOwnExtension);
      }
    }
  }
  return std::nullopt;
}

std::optional<ConditionsProblem> FindGeometryProblem(const Conditions& c) {
  const struct {
    const char* field;
    float value;
    bool zeroAllowed;
  } lengths[] = {
      {"SourceAxisDistance", c.SourceAxisDistance, false},
      {"BeamWidthRotation", c.BeamWidthRotation, false},
      {"BeamWidthAxial", c.BeamWidthAxial, false},
      {"PhantomA", c.PhantomA, true},
      {"PhantomB", c.PhantomB, true},
  };
  for (const auto& length : lengths) {
    // The negated comparisons make NaN fail as well. A and B may be 0, but the other lengths must
    // be above 0.
    if (length.zeroAllowed ? !(length.value >= 0.0f) : !(length.value > 0.0f)) {
      return ConditionsProblem{
          length.field,
          std::string(length.field) + " " + Number(length.value) + " cm is " +
              (length.zeroAllowed ? "negative" : "not positive"),
          length.zeroAllowed ? ConditionsRule::Negative : ConditionsRule::NotPositive};
    }
    // 999.94 still writes as 999.9, but a value from 999.95 up would round to 1000.0 and overflow
    // F5.1.
    if (!(length.value < HEADER_LENGTH_LIMIT)) {
      return ConditionsProblem{length.field,
                               std::string(length.field) + " " + Number(length.value) +
                                   " cm does not fit the result file's F5.1 field "
                                   "(at most 999.9)",
                               ConditionsRule::TooLongForHeader};
    }
  }
  // The negated comparison also rejects a NaN history count.
  if (!(c.HistoryCount > 0.0f)) {
    return ConditionsProblem{"HistoryCount",
                             "HistoryCount " + Number(c.HistoryCount) + " is not positive",
                             ConditionsRule::NotPositive};
  }
  return std::nullopt;
}

std::optional<ConditionsProblem> FindJobRuleProblem(const Conditions& conditions) {
  // ResultName has its trailing blanks removed, and the geometry is checked only once the name
  // passes.
  if (auto problem = FindResultNameProblem(conditions.ResultName())) return problem;
  // Line 1 names the job's spectrum file, which the result must not replace.
  std::string spectrum = conditions.Comment();
  while (!spectrum.empty() && spectrum.back() == ' ') spectrum.pop_back();
  if (!spectrum.empty() && SameIgnoringCase(spectrum, conditions.ResultName())) {
    return NameProblem(conditions.ResultName(), "is the name of the job's spectrum file (line 1)",
                       ConditionsRule::NameInputFile);
  }
  return FindGeometryProblem(conditions);
}

}  // namespace tsl2
