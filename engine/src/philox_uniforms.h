// The parallel mode's source of uniform numbers: one stream per chunk of
// histories from the counter-based generator Philox4x32-10, keyed by the run's
// seed and the chunk's (projection step, energy bin, chunk number). A chunk's
// numbers depend on nothing else, so they are the same whichever thread or
// rank runs it, and no stream ever has to be handed over or skipped ahead.
#pragma once

#include <Random123/philox.h>

#include <array>
#include <cstdint>

namespace tsl2 {

// Which stream: the run's seed and the chunk it feeds.
struct StreamKey {
  std::uint64_t seed = 0;
  std::int32_t angleStep = 1;  // 1..9
  std::int32_t energyBin = 0;  // 10..301
  std::uint32_t chunk = 0;     // within the (step, bin) pair, from 0
};

class PhiloxUniforms {
 public:
  using Generator = r123::Philox4x32;  // Philox4x32 with 10 rounds

  // Four 32-bit words per block; 16 blocks are made at a time so that the
  // rounds of independent blocks overlap in the pipeline.
  static constexpr int BLOCKS_PER_REFILL = 16;
  static constexpr int BUFFER = 4 * BLOCKS_PER_REFILL;

  explicit PhiloxUniforms(const StreamKey& key) { Restart(key); }

  // Starts the stream of another chunk from its first number.
  void Restart(const StreamKey& key) {
    key_ = {{static_cast<std::uint32_t>(key.seed), static_cast<std::uint32_t>(key.seed >> 32)}};
    // Counter words: block (low), chunk, step and bin, block (high). The
    // 64-bit block number never wraps: a chunk draws a few hundred numbers
    // per history.
    counter_ = {{0, key.chunk,
                 (static_cast<std::uint32_t>(key.angleStep) << 16) |
                     static_cast<std::uint32_t>(key.energyBin),
                 0}};
    next_ = BUFFER;
  }

  // One uniform single in [0, 1): the top 24 bits of a word, so every value
  // k / 2^24 is equally likely and the conversion to single is exact. 0 can
  // occur; 1 cannot.
  float NextUniform() {
    if (next_ == BUFFER) Refill();
    return static_cast<float>(words_[static_cast<std::size_t>(next_++)] >> 8) * 0x1p-24f;
  }

  // The raw 32-bit words in stream order (for the tests).
  std::uint32_t NextWord() {
    if (next_ == BUFFER) Refill();
    return words_[static_cast<std::size_t>(next_++)];
  }

 private:
  void Refill() {
    const Generator philox;
    for (int b = 0; b < BLOCKS_PER_REFILL; ++b) {
      const Generator::ctr_type block = philox(counter_, key_);
      for (int w = 0; w < 4; ++w) words_[static_cast<std::size_t>(4 * b + w)] = block[w];
      if (++counter_[0] == 0) ++counter_[3];
    }
    next_ = 0;
  }

  Generator::key_type key_{};
  Generator::ctr_type counter_{};
  std::array<std::uint32_t, BUFFER> words_{};
  int next_ = BUFFER;
};

}  // namespace tsl2
