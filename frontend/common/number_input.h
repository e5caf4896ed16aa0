// One reader for the numbers typed into the windows' boxes, so that the setup
// window and the viewer accept and refuse the same texts. A box's text is
// taken only when it is wholly a number: "1,000,000", "60,5", "60 cm" or
// "2.5" histories would otherwise be read as some other number without a
// word. Full-width digits, point and signs typed with the input method are
// read as their ASCII forms, and blanks around the number are allowed. The
// reading does not depend on the C library's locale (which Qt sets to the
// user's), so "60.5" is 60.5 everywhere.
#pragma once

#include <QString>
#include <optional>

namespace tessalin {

// A decimal number ("60", "-1.5", ".5", "1e3"), or nullopt with *reason (when
// given) saying why not, in Japanese and without naming the field: the caller
// puts the field's name in front of it. Infinite and NaN texts are refused.
std::optional<double> ReadDecimalInput(const QString& text, QString* reason);

// A whole number ("1000000", "+12", also "1e6" or "1.0E+06", as counts are
// shown elsewhere), or nullopt with *reason as above: a value with a
// fraction ("2.5", "1e-3") or digit-group commas are refused.
std::optional<long long> ReadWholeInput(const QString& text, QString* reason);

}  // namespace tessalin
