#include "number_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>
#include <type_traits>

namespace tessalin {
namespace {

enum class Kind { Decimal, Whole };

void Say(QString* reason, const QString& text) {
  if (reason) *reason = text;
}

QString NotANumber(const QString& text) {
  return QStringLiteral("数値だけを入力してください（「%1」は数値として読めません）")
      .arg(text.trimmed());
}

// The text in ASCII with its blanks taken out, or nullopt with the reason.
// Blanks are ignored as before (a full-width blank too); anything else that
// is not ASCII after the compatibility mapping cannot be part of a number.
std::optional<std::string> Compact(const QString& text, QString* reason) {
  const QString plain = text.normalized(QString::NormalizationForm_KC);
  std::string compact;
  for (QChar c : plain) {
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) continue;
    if (c.unicode() > 127) {
      Say(reason, NotANumber(text));
      return std::nullopt;
    }
    compact += static_cast<char>(c.unicode());
  }
  if (compact.empty()) {
    Say(reason, QStringLiteral("数値を入力してください"));
    return std::nullopt;
  }
  return compact;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether compact is wholly [sign] digits [. digits] [e [sign] digits], with
// the reason when not. A whole number may be written with a point or an
// exponent too, as long as its value is whole (PlainWholeDigits).
bool IsNumberText(const std::string& compact, Kind kind, const QString& text, QString* reason) {
  std::size_t i = 0;
  const std::size_t n = compact.size();
  if (compact[i] == '+' || compact[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(compact[i])) ++i, ++digits;
  if (i < n && compact[i] == '.') {
    ++i;
    while (i < n && IsDigit(compact[i])) ++i, ++digits;
  }
  if (digits > 0 && i < n && (compact[i] == 'e' || compact[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (compact[j] == '+' || compact[j] == '-')) ++j;
    if (j < n && IsDigit(compact[j])) {
      while (j < n && IsDigit(compact[j])) ++j;
      i = j;
    }
  }
  if (compact.find(',') != std::string::npos) {
    // "1,000,000" and "60,5" both: a comma is never part of a number here.
    Say(reason,
        kind == Kind::Whole
            ? QStringLiteral("「,」は使えません（桁区切りを付けずに入力してください）")
            : QStringLiteral(
                  "「,」は使えません（小数点は「.」、桁区切りは付けずに入力してください）"));
    return false;
  }
  if (digits == 0 || i != n) {
    Say(reason, NotANumber(text));
    return false;
  }
  return true;
}

QString NotWhole(const QString& text) {
  return QStringLiteral("整数を入力してください（「%1」は整数ではありません）").arg(text.trimmed());
}

// A whole number written with a point or an exponent ("1e6", "1.0E+06",
// "2.5e3", the notation the viewer and the run record show counts in),
// rewritten as plain digits with its sign; nullopt with the reason when its
// value has a fraction. compact has passed IsNumberText.
std::optional<std::string> PlainWholeDigits(const std::string& compact, const QString& text,
                                            QString* reason) {
  std::size_t i = 0;
  std::string sign;
  if (compact[i] == '+' || compact[i] == '-') sign = compact[i++] == '-' ? "-" : "";
  std::string digits;
  long long exponent = 0;
  for (; i < compact.size() && IsDigit(compact[i]); ++i) digits += compact[i];
  if (i < compact.size() && compact[i] == '.') {
    for (++i; i < compact.size() && IsDigit(compact[i]); ++i, --exponent) digits += compact[i];
  }
  if (i < compact.size()) {  // the exponent: e, sign, digits
    ++i;
    const bool negative = compact[i] == '-';
    if (compact[i] == '+' || compact[i] == '-') ++i;
    long long written = 0;
    // Saturated: beyond a few dozen places the number is too large or not
    // whole either way.
    for (; i < compact.size(); ++i) written = std::min(written * 10 + (compact[i] - '0'), 100000LL);
    exponent += negative ? -written : written;
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return std::string("0");
  digits.erase(0, first);
  while (exponent < 0 && !digits.empty() && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  if (exponent < 0) {
    Say(reason, NotWhole(text));
    return std::nullopt;
  }
  // 19 digits already reach past the largest long long: leave "too large"
  // to the conversion.
  digits.append(static_cast<std::size_t>(std::min<long long>(exponent, 20)), '0');
  return sign + digits;
}

// The number of a text that IsNumberText accepted, read without the locale
// as T; nullopt with the reason when it does not fit T.
template <class T>
std::optional<T> Convert(const std::string& compact, const QString& text, QString* reason) {
  const char* first = compact.data();
  const char* last = first + compact.size();
  if (*first == '+') ++first;  // from_chars takes no plus sign
  T value{};
  std::from_chars_result read;
  if constexpr (std::is_floating_point_v<T>) {
    read = std::from_chars(first, last, value, std::chars_format::general);
  } else {
    read = std::from_chars(first, last, value);
  }
  if (read.ec == std::errc::result_out_of_range ||
      (read.ec == std::errc() && !std::isfinite(static_cast<double>(value)))) {
    Say(reason, QStringLiteral("大きすぎます"));
    return std::nullopt;
  }
  if (read.ec != std::errc() || read.ptr != last) {
    Say(reason, NotANumber(text));
    return std::nullopt;
  }
  return value;
}

template <class T>
std::optional<T> ReadInput(const QString& text, Kind kind, QString* reason) {
  const auto compact = Compact(text, reason);
  if (!compact || !IsNumberText(*compact, kind, text, reason)) return std::nullopt;
  if (kind == Kind::Whole && compact->find_first_of(".eE") != std::string::npos) {
    const auto digits = PlainWholeDigits(*compact, text, reason);
    if (!digits) return std::nullopt;
    return Convert<T>(*digits, text, reason);
  }
  return Convert<T>(*compact, text, reason);
}

}  // namespace

std::optional<double> ReadDecimalInput(const QString& text, QString* reason) {
  return ReadInput<double>(text, Kind::Decimal, reason);
}

std::optional<long long> ReadWholeInput(const QString& text, QString* reason) {
  return ReadInput<long long>(text, Kind::Whole, reason);
}

}  // namespace tessalin
