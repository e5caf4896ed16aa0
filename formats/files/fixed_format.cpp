/*
 * Writes and reads Fortran-style fixed-format fields. The writers build Iw, Fw.d, Ew.d and Aw
 * texts right-justified in w columns and fill the field with stars when the text does not fit.
 * They round half away from zero by reading extra correctly rounded digits from to_chars. The
 * readers convert reals once, from their exact decimal, to the nearest single, with implied
 * decimals in fixed columns. RecordReader splits the whole file into records once and hands them
 * out in order, so every failure throws a FileError naming the file, line, field and text.
 */
#include "fixed_format.h"

#include "bounded_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "file_error.h"
#include "printable_text.h"
#include "sha256.h"
#include "line_cursor.h"
#include "printable_text.h"

namespace tsl2::fixed_format {

namespace {

// Significant digits asked of to_chars before rounding to the field. The
// conversion is correctly rounded, so the digit after the kept ones decides
// "half away from zero" on the exact binary value unless the 36 digits after
// it are all nines, which no value of a field here comes near.
constexpr int GUARD_DIGITS = 40;

void FillStars(char* out, int w) {
  std::memset(out, '*', static_cast<std::size_t>(std::max(w, 0)));
}

// Right-justifies text[0..n) in out[0..w), or stars when it does not fit.
void PutRight(char* out, int w, const char* text, int n) {
  if (w <= 0) return;
  if (n > w) {
    FillStars(out, w);
    return;
  }
  // Example: w 6 with "12" gives four blanks, then "12"; with "1234567" all six columns are stars.
  std::memset(out, ' ', static_cast<std::size_t>(w - n));
  std::memcpy(out + (w - n), text, static_cast<std::size_t>(n));
}

// NaN and infinities: written as words, since the traps normally stop a run
// before one can reach a file.
int NonFiniteText(double value, char* text) {
  const char* word = std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf");
  const int n = static_cast<int>(std::strlen(word));
  std::memcpy(text, word, static_cast<std::size_t>(n));
  return n;
}

// Builds the Ew.d text (without padding) into text; returns its length.
int ETextOf(double value, int d, char* text) {
  if (!std::isfinite(value)) return NonFiniteText(value, text);
  int n = 0;
  // Negative zero gets no sign, since signbit alone is true for -0.0.
  const bool negative = std::signbit(value) && value != 0.0;
  const double magnitude = std::fabs(value);
  char digits[GUARD_DIGITS + 2];
  int exponent = 0;  // value = 0.digits x 10^exponent
  if (magnitude == 0.0) {
    std::memset(digits, '0', static_cast<std::size_t>(d));
  } else {
    char buffer[GUARD_DIGITS + 16];
    // With GUARD_DIGITS digits after the point, to_chars gives GUARD_DIGITS + 1 significant
    // digits: the d kept ones, the rounding digit all[d] and guard digits below it.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                                      std::chars_format::scientific, GUARD_DIGITS);
    // buffer: D.DDDD...e[+-]XX
    const char* e = std::find(buffer, result.ptr, 'e');
    int scientificExponent = 0;
    std::from_chars(e + (e[1] == '+' ? 2 : 1), result.ptr, scientificExponent);
    char all[GUARD_DIGITS + 2];
    all[0] = buffer[0];
    std::memcpy(all + 1, buffer + 2, GUARD_DIGITS);  // digits after the point
    // D.DDD x 10^e is 0.DDDD x 10^(e+1), so 1234.5 arrives as "1.2345...e+03" and becomes
    // .12345E+04.
    exponent = scientificExponent + 1;
    // Only the first dropped digit decides, so ties go up on the magnitude: half away from zero.
    const bool up = all[d] >= '5';
    std::memcpy(digits, all, static_cast<std::size_t>(d));
    if (up) {
      int i = d - 1;
      while (i >= 0 && digits[i] == '9') digits[i--] = '0';
      if (i >= 0) {
        ++digits[i];
      } else {  // .999 -> .100 with the exponent raised
        digits[0] = '1';
        ++exponent;
      }
    }
  }
  if (negative) text[n++] = '-';
  text[n++] = '.';
  std::memcpy(text + n, digits, static_cast<std::size_t>(d));
  n += d;
  text[n++] = 'E';
  text[n++] = exponent < 0 ? '-' : '+';
  const int absExponent = exponent < 0 ? -exponent : exponent;
  // A length of 1000 is longer than any field narrower than that, so PutE writes stars; the form
  // has room for only two exponent digits.
  if (absExponent > 99) return 1000;  // no room for a third digit: stars
  text[n++] = static_cast<char>('0' + absExponent / 10);
  text[n++] = static_cast<char>('0' + absExponent % 10);
  return n;
}

}  // namespace

std::string FormatI(std::int64_t value, int w) {
  std::string out(static_cast<std::size_t>(std::max(w, 0)), ' ');
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  PutRight(out.data(), w, text, static_cast<int>(result.ptr - text));
  return out;
}

std::string FormatF(double value, int w, int d) {
  std::string out(static_cast<std::size_t>(std::max(w, 0)), ' ');
  if (w <= 0) return out;
  if (d < 0) {
    FillStars(out.data(), w);
    return out;
  }
  if (!std::isfinite(value)) {
    char text[8];
    PutRight(out.data(), w, text, NonFiniteText(value, text));
    return out;
  }
  const bool negative = std::signbit(value);
  // This is enough for any finite double: at most 309 integer digits, the point, and d +
  // GUARD_DIGITS decimals.
  std::string fixed(400 + static_cast<std::size_t>(d), '\0');
  const auto result = std::to_chars(fixed.data(), fixed.data() + fixed.size(), std::fabs(value),
                                    std::chars_format::fixed, d + GUARD_DIGITS);
  fixed.resize(static_cast<std::size_t>(result.ptr - fixed.data()));
  const std::size_t point = fixed.find('.');
  // The prepended '0' gives a carry out of the top digit a place to land: 99.96 at d 1 rounds
  // through it to 100.0.
  std::string integer = "0" + fixed.substr(0, point);  // spare digit for a carry
  std::string decimals = fixed.substr(point + 1, static_cast<std::size_t>(d));
  // The digit after the d kept decimals decides the rounding; it exists because GUARD_DIGITS more
  // digits were asked for.
  if (fixed[point + 1 + static_cast<std::size_t>(d)] >= '5') {
    int i = d - 1;
    while (i >= 0 && decimals[static_cast<std::size_t>(i)] == '9')
      decimals[static_cast<std::size_t>(i--)] = '0';
    if (i >= 0) {
      ++decimals[static_cast<std::size_t>(i)];
    } else {
      std::size_t j = integer.size();
      while (integer[--j] == '9') integer[j] = '0';
      ++integer[j];
    }
  }
  // Leading zeros are dropped, the spare one included, so 0.25 at d 2 is written ".25" with no
  // digit before the point.
  const std::size_t firstDigit = integer.find_first_not_of('0');
  integer = firstDigit == std::string::npos ? std::string() : integer.substr(firstDigit);
  // Zero means zero after rounding: -0.004 at d 2 is written ".00".
  const bool zero = integer.empty() && decimals.find_first_not_of('0') == std::string::npos;
  // A value that rounds to zero is written unsigned: "-.0" would read back as
  // the same zero and only puzzle the reader.
  std::string text = (negative && !zero) ? "-" : "";
  text += (integer.empty() && d == 0) ? "0" : integer;
  text += '.';
  text += decimals;
  PutRight(out.data(), w, text.data(), static_cast<int>(text.size()));
  return out;
}

void PutE(char* out, double value, int w, int d) {
  if (w <= 0) return;
  // d is held between 1 and GUARD_DIGITS - 2, which keeps the rounding digit all[d] among the
  // digits to_chars produced; other counts give stars.
  if (d < 1 || d > GUARD_DIGITS - 2) {
    FillStars(out, w);
    return;
  }
  char text[GUARD_DIGITS + 16];
  const int n = ETextOf(value, d, text);
  if (n > w) {
    FillStars(out, w);
    return;
  }
  PutRight(out, w, text, n);
}

std::string FormatE(double value, int w, int d) {
  std::string out(static_cast<std::size_t>(std::max(w, 0)), ' ');
  PutE(out.data(), value, w, d);
  return out;
}

// Text longer than w keeps its leftmost w characters instead of becoming stars; shorter text is
// padded on the left, so "AB" at w 4 is "  AB".
std::string FormatA(std::string_view text, int w) {
  if (w <= 0) return std::string();
  const std::size_t width = static_cast<std::size_t>(w);
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

}  // namespace tsl2::fixed_format

namespace tsl2::fixed_format {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Field contents in a message, control bytes escaped.
std::string Quoted(std::string_view text) { return "'" + PrintableText(text) + "'"; }

// Parses a real whose blanks have been removed: [sign] digits [. digits]
// [exponent], exponent = (E|D) [sign] digits, or sign digits. Without a point
// implied decimals are implied. The value is converted once, from the exact
// decimal, to the nearest single.
bool ParseCompactReal(std::string_view text, int impliedDecimals, float& value, FieldError& error) {
  std::size_t i = 0;
  bool negative = false;
  // Only one sign is taken: in "+-5" the '-' ends the digits at once, and the text is refused.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::string digits;
  int decimals = 0;
  bool point = false;
  // A second point ends the digits: in "1.2.3" the '.' after 2 is neither an exponent letter nor a
  // sign, so the text is refused.
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      digits += text[i];
      if (point) ++decimals;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // A sign or point alone, such as "-" or ".", has no digits.
  if (digits.empty()) {
    error.reason = Quoted(text) + " is not a number";
    return false;
  }
  long exponent = 0;
  if (i < text.size()) {
    // The exponent letter may be left out when a sign follows, as in "1.5-3" for 1.5E-3; after a
    // letter the sign is optional, and any other character is refused.
    if (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd') ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i++] == '-';
    } else if (i > 0 && !(text[i - 1] == 'E' || text[i - 1] == 'e' || text[i - 1] == 'D' ||
                          text[i - 1] == 'd')) {
      error.reason = Quoted(text) + " is not a number";
      return false;
    }
    const std::size_t start = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    }
    // An exponent letter with no digits, as in "1.5E", or text after the digits, as in "1E5x", is
    // refused.
    if (i == start || i != text.size()) {
      error.reason = Quoted(text) + " is not a number";
      return false;
    }
    if (negativeExponent) exponent = -exponent;
  }
  // A written point overrides the implied decimals. With d 2, "1234" reads 12.34, "1234." reads
  // 1234, and "12E1" reads 12 x 10^(1-2) = 1.2.
  exponent -= point ? decimals : impliedDecimals;
  const std::size_t firstNonZero = digits.find_first_not_of('0');
  if (firstNonZero == std::string::npos) {
    value = negative ? -0.0f : 0.0f;
    return true;
  }
  // Decimal exponent of the leading digit decides range before conversion,
  // so that no huge exponent reaches the converter.
  const long leading = exponent + static_cast<long>(digits.size() - firstNonZero) - 1;
  // Single precision ends near 3.4 x 10^38. A leading exponent of 39 still reaches from_chars,
  // which reports it out of range; any larger one is refused here.
  if (leading > 38 + 1) {
    error.reason = Quoted(text) + " is too large for a single-precision real";
    error.notANumber = false;
    return false;
  }
  if (leading < -46) {  // below half the smallest denormal: underflows to 0
    value = negative ? -0.0f : 0.0f;
    return true;
  }
  // Only the significant digits go to the converter, with the adjusted exponent: "00123" with -2
  // becomes "123e-2".
  const std::string decimal = digits.substr(firstNonZero) + "e" + std::to_string(exponent);
  float magnitude = 0;
  const auto result = std::from_chars(decimal.data(), decimal.data() + decimal.size(), magnitude,
                                      std::chars_format::scientific);
  // from_chars leaves the value unmodified when out of range, so an underflow is set to zero here;
  // a leading exponent of 0 or more means overflow.
  if (result.ec == std::errc::result_out_of_range) {
    if (leading < 0) {
      magnitude = 0.0f;  // underflow passes silently, as in arithmetic
    } else {
      error.reason = Quoted(text) + " is too large for a single-precision real";
      error.notANumber = false;
      return false;
    }
  } else if (result.ec != std::errc() || result.ptr != decimal.data() + decimal.size()) {
    error.reason = Quoted(text) + " is not a number";
    return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

bool ParseFixedReal(std::string_view field, int d, float& value, FieldError& error) {
  std::string compact;
  // Blanks anywhere in the field are dropped, not read as zeros: " 1 2" reads as 12 before implied
  // decimals, and an all-blank field reads as zero.
  for (char c : field) {
    if (c != ' ') compact += c;
  }
  if (compact.empty()) {
    value = 0.0f;
    return true;
  }
  return ParseCompactReal(compact, d, value, error);
}

bool ParseFreeReal(std::string_view token, float& value, FieldError& error) {
  if (token.empty()) {
    error.reason = "no value";
    return false;
  }
  return ParseCompactReal(token, 0, value, error);
}

bool ParseFreeInteger(std::string_view token, std::int32_t& value, FieldError& error) {
  std::string_view digits = token;
  // from_chars accepts a '-' but not a '+', so one leading '+' is stepped over first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An out-of-range number still has all its digits consumed, which tells it apart from a
  // malformed token, so it is reported as too large below.
  if (digits.empty() || result.ptr != digits.data() + digits.size() ||
      (result.ec != std::errc() && result.ec != std::errc::result_out_of_range)) {
    error.reason = Quoted(token) + " is not an integer";
    return false;
  }
  if (result.ec == std::errc::result_out_of_range) {
    error.reason = Quoted(token) + " is too large for a 32-bit integer";
    error.notANumber = false;
    return false;
  }
  return true;
}

RecordReader::RecordReader(const std::filesystem::path& file, std::uintmax_t maxBytes)
    : name_(file.filename().string()) {
  try {
    text_ = ReadBoundedFile(file, maxBytes, "the file is too large for this kind of file");
  } catch (const FileError& error) {
    // Named as the engine's reports name its files: without the folder.
    // A file the engine cannot take as it stands fails its open, as a
    // missing one does; a read that fails midway is a read failure.
    const bool atOpen = error.operation() == FailedOperation::Open ||
                        std::string_view(error.what()) != "the file cannot be read";
    throw FileError(atOpen ? FailedOperation::Open : FailedOperation::Read, name_, error.what(),
                    atOpen ? 0 : 1);
  }
  // records_ are views into text_, so text_ is filled before Split and must not change after it.
  Split(text_);
}

RecordReader::RecordReader(std::string name, std::string_view text)
    : name_(std::move(name)), text_(text) {
  Split(text_);
}

std::string RecordReader::Sha256() const { return Sha256Hex(text_); }

void RecordReader::Split(std::string_view text) {
  LineCursor lines(text);
  std::string_view record;
  while (lines.Next(record)) records_.push_back(record);
}

namespace {

ReadProblem ProblemOf(const FieldError& error) {
  return error.notANumber ? ReadProblem::NotANumber : ReadProblem::Other;
}

}  // namespace

void RecordReader::Fail(const std::string& reason, const std::string& field, ReadProblem problem,
                        std::string_view text) const {
  throw FileError(FailedOperation::Read, name_, reason, lineNumber_, field, problem,
                  std::string(text));
}

std::string_view RecordReader::NextRecord() {
  // The count rises before the end check, so running out names the line one past the last.
  ++lineNumber_;
  if (next_ >= records_.size()) {
    Fail(records_.empty()
             ? std::string("end of file: the file is empty")
             : "end of file: the file ends after line " + std::to_string(records_.size()),
         {}, ReadProblem::EndsEarly);
  }
  return records_[next_++];
}

std::string RecordReader::NextText(std::size_t n) {
  // The record is cut or blank-padded to exactly n characters: "AB" with n 4 gives "AB  ".
  std::string text(NextRecord().substr(0, n));
  text.resize(n, ' ');
  return text;
}

// Values may run over several records, and blank records give none. Values after the count on the
// last record are ignored, so the next read starts on a new line.
void RecordReader::ReadFreeReals(float* values, int count, const char* field) {
  int got = 0;
  while (got < count) {
    const std::string_view record = NextRecord();
    std::size_t i = 0;
    while (got < count) {
      while (i < record.size() && IsSeparator(record[i])) ++i;
      if (i >= record.size()) break;
      const std::size_t start = i;
      while (i < record.size() && !IsSeparator(record[i])) ++i;
      FieldError error;
      if (!ParseFreeReal(record.substr(start, i - start), values[got], error))
        Fail(error.reason, field, ProblemOf(error), record.substr(start, i - start));
      ++got;
    }
  }
}

float RecordReader::ReadFreeReal(const char* field) {
  float value = 0;
  ReadFreeReals(&value, 1, field);
  return value;
}

RecordReader::FirstValue RecordReader::NextFirstValue() {
  while (true) {
    const std::string_view record = NextRecord();
    std::size_t i = 0;
    while (i < record.size() && IsSeparator(record[i])) ++i;
    if (i >= record.size()) continue;  // a line without a value does not satisfy the read
    const std::size_t start = i;
    while (i < record.size() && !IsSeparator(record[i])) ++i;
    return {record, start, i};
  }
}

float RecordReader::ReadLoneReal(const char* field) {
  const FirstValue first = NextFirstValue();
  const std::string_view record = first.record;
  float value = 0;
  FieldError error;
  if (!ParseFreeReal(first.Text(), value, error))
    Fail(error.reason, field, ProblemOf(error), first.Text());
  // Only blanks and tabs may follow, so a trailing comma also counts as more text.
  std::size_t rest = first.end;
  while (rest < record.size() && (record[rest] == ' ' || record[rest] == '\t')) ++rest;
  if (rest < record.size()) {
    // "900,000,000" or "200 000" would otherwise run 900 or 200.
    Fail("the line must hold one number and nothing else, but \"" +
             PrintableText(record.substr(first.start)) + "\" goes on after " +
             PrintableText(first.Text()) +
             " (write the number whole, without digit-group commas, blanks or units)",
         field, ReadProblem::NotANumber, record.substr(first.start));
  }
  return value;
}

// Unlike ReadLoneReal, this ignores whatever follows the first token on the line.
std::int32_t RecordReader::ReadFreeInteger(const char* field) {
  const FirstValue first = NextFirstValue();
  std::int32_t value = 0;
  FieldError error;
  if (!ParseFreeInteger(first.Text(), value, error))
    Fail(error.reason, field, ProblemOf(error), first.Text());
  return value;
}

float RecordReader::FixedReal(std::string_view record, int column, int w, int d,
                              const char* fieldName) const {
  // column is 1-based: column 11 with w 10 takes record columns 11 to 20.
  const std::size_t start = static_cast<std::size_t>(column - 1);
  // A record that ends before or inside the field reads as if blank-padded, since ParseFixedReal
  // drops blanks anyway.
  std::string_view field =
      start < record.size() ? record.substr(start, static_cast<std::size_t>(w)) : "";
  float value = 0;
  FieldError error;
  if (!ParseFixedReal(field, d, value, error)) {
    Fail("columns " + std::to_string(column) + " to " + std::to_string(column + w - 1) + ": " +
             error.reason,
         fieldName, ProblemOf(error), field);
  }
  return value;
}

}  // namespace tsl2::fixed_format
