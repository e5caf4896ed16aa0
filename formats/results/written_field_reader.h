// Reading E9.3 fields exactly as the programs write them (" .123E-02"), fast
// enough for the millions of fields of a result's sidecar.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace tsl2 {

// Each exponent's 1000 values are worked out once, on first use, so that a
// field costs a table look-up instead of a division; every value is the
// double nearest the field's decimal text. Read() is false for any other
// text, which the general fixed-column reader then takes.
class WrittenFieldReader {
 public:
  // f points at the field's nine characters.
  bool Read(const char* f, double& value) {
    if (f[0] != ' ' || f[1] != '.' || f[5] != 'E' || (f[6] != '+' && f[6] != '-')) return false;
    const unsigned d0 = unsigned(f[2] - '0'), d1 = unsigned(f[3] - '0'), d2 = unsigned(f[4] - '0');
    const unsigned e0 = unsigned(f[7] - '0'), e1 = unsigned(f[8] - '0');
    // A character below '0' wraps round to a large unsigned value too.
    if (d0 > 9 || d1 > 9 || d2 > 9 || e0 > 9 || e1 > 9) return false;
    const int exponent = (f[6] == '-' ? -1 : 1) * int(e0 * 10 + e1);
    const double* table = tables_[std::size_t(exponent + MAX_EXPONENT)].get();
    if (table == nullptr) table = Fill(exponent);
    value = table[d0 * 100 + d1 * 10 + d2];
    return true;
  }

 private:
  static constexpr int MAX_EXPONENT = 99;  // two exponent digits

  const double* Fill(int exponent);

  std::array<std::unique_ptr<double[]>, 2 * MAX_EXPONENT + 1> tables_;
};

}  // namespace tsl2
