#include "written_field_reader.h"

#include <charconv>
#include <cstdio>

#include "result_format.h"

namespace tsl2 {

const double* WrittenFieldReader::Fill(int exponent) {
  constexpr int MANTISSAS = 1000;  // three mantissa digits
  // Powers of ten that a double holds exactly: one product or quotient
  // with one of them is the correctly rounded value of the decimal text.
  static constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int power = exponent - RESULT_VALUE_DECIMALS;  // value = mantissa x 10^power
  auto table = std::make_unique<double[]>(MANTISSAS);
  for (int mantissa = 0; mantissa < MANTISSAS; ++mantissa) {
    if (power >= 0 && power <= 22) {
      table[mantissa] = mantissa * EXACT_POWERS_OF_TEN[power];
    } else if (power < 0 && power >= -22) {
      table[mantissa] = mantissa / EXACT_POWERS_OF_TEN[-power];
    } else {
      // An inexact power would round twice: the decimal reader instead.
      char text[16];
      const int n = std::snprintf(text, sizeof text, "%de%d", mantissa, power);
      std::from_chars(text, text + n, table[mantissa]);
    }
  }
  auto& slot = tables_[std::size_t(exponent + MAX_EXPONENT)];
  slot = std::move(table);
  return slot.get();
}

}  // namespace tsl2
