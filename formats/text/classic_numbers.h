// The "C" numeric locale for the calling thread while an object of this type
// lives: the C library's printf and strtod (teem writes and reads a volume's
// header with them) follow the locale, and under a decimal comma "2.5" would
// be written "2,5" and read as 2.
#pragma once

#include <clocale>
#include <locale.h>

namespace tsl2 {

class ClassicNumbers {
 public:
  ClassicNumbers() : locale_(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(0))) {
    if (locale_ != static_cast<locale_t>(0)) previous_ = uselocale(locale_);
  }
  ~ClassicNumbers() {
    if (locale_ == static_cast<locale_t>(0)) return;
    uselocale(previous_);
    freelocale(locale_);
  }
  ClassicNumbers(const ClassicNumbers&) = delete;
  ClassicNumbers& operator=(const ClassicNumbers&) = delete;

 private:
  locale_t locale_;
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace tsl2
