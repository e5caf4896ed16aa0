// The 128-bit unsigned integer of the exact sums of squares. GCC and Clang
// have the type; __extension__ tells -Wpedantic that it is meant.
#pragma once

namespace tsl2 {

__extension__ typedef unsigned __int128 Uint128;

}  // namespace tsl2
