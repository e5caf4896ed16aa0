// Bad input to the self-check: a missing or malformed file, or a result that
// does not belong to the job. The message names the file and what is wrong;
// the command line turns it into exit status 2.
#pragma once

#include <stdexcept>

namespace tsl2::check {

class CheckInputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tsl2::check
