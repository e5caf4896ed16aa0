#include "number_input.h"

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

// Whether compact is wholly [sign] digits [. digits] [e [sign] digits] (the
// fraction and exponent only for a decimal), with the reason when not.
bool IsNumberText(const std::string& compact, Kind kind, const QString& text, QString* reason) {
  std::size_t i = 0;
  const std::size_t n = compact.size();
  if (compact[i] == '+' || compact[i] == '-') ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(compact[i])) ++i, ++digits;
  bool fraction = false;
  if (i < n && compact[i] == '.') {
    fraction = true;
    ++i;
    while (i < n && IsDigit(compact[i])) ++i, ++digits;
  }
  bool exponent = false;
  if (digits > 0 && i < n && (compact[i] == 'e' || compact[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (compact[j] == '+' || compact[j] == '-')) ++j;
    if (j < n && IsDigit(compact[j])) {
      while (j < n && IsDigit(compact[j])) ++j;
      exponent = true;
      i = j;
    }
  }
  const QString shown = text.trimmed();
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
  if (kind == Kind::Whole && (fraction || exponent)) {
    Say(reason, QStringLiteral("整数を入力してください（「%1」は整数ではありません）").arg(shown));
    return false;
  }
  return true;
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
