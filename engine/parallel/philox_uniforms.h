// The parallel mode's source of uniform numbers: one stream per chunk of
// histories from the counter-based generator Philox4x32-10, keyed by the run's
// seed and the chunk's (projection step, energy bin, chunk number). A chunk's
// numbers depend on nothing else, so they are the same whichever thread or
// rank runs it, and no stream ever has to be handed over or skipped ahead.
#pragma once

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

// The Philox4x32-10 counter of block n of a stream: (n low, chunk, step and
// bin, n high); its key is the seed's two halves.
struct PhiloxStream {
  std::array<std::uint32_t, 2> key{};
  std::uint32_t chunkWord = 0;
  std::uint32_t pairWord = 0;

  explicit PhiloxStream(const StreamKey& k)
      : key{static_cast<std::uint32_t>(k.seed), static_cast<std::uint32_t>(k.seed >> 32)},
        chunkWord(k.chunk),
        pairWord((static_cast<std::uint32_t>(k.angleStep) << 16) |
                 static_cast<std::uint32_t>(k.energyBin)) {}
};

// Blocks per refill, and the uniforms they give (four per block).
inline constexpr int PHILOX_BLOCKS = 16;
inline constexpr int PHILOX_UNIFORMS = 4 * PHILOX_BLOCKS;

// Blocks firstBlock .. firstBlock + 15 of a stream as uniforms in stream order
// (block by block, word 0 to 3): each 32-bit word's top 24 bits times 2^-24.
// Uses AVX2 where the processor has it; every path gives the same numbers.
void PhiloxUniformBlocks(const PhiloxStream& stream, std::uint64_t firstBlock,
                         float* uniforms /* [PHILOX_UNIFORMS] */);

namespace detail {
// Random123's one-block-at-a-time path, whatever the processor (for tests).
void PhiloxUniformBlocksPortable(const PhiloxStream& stream, std::uint64_t firstBlock,
                                 float* uniforms);
}  // namespace detail

class PhiloxUniforms {
 public:
  // Its runs are defined by their statistics, not by one reference file:
  // the scattering samplers may take their cheaper, equivalent path.
  static constexpr bool DIRECT_SCATTER_ANGLES = true;

  explicit PhiloxUniforms(const StreamKey& key) : stream_(key) {}

  // Starts the stream of another chunk from its first number.
  void Restart(const StreamKey& key) {
    stream_ = PhiloxStream(key);
    block_ = 0;
    next_ = PHILOX_UNIFORMS;
  }

  // One uniform single in [0, 1): k / 2^24 with every k equally likely, so
  // the value is exact in single precision. 0 can occur; 1 cannot. The
  // 64-bit block number never wraps: a chunk draws a few hundred numbers per
  // history.
  float NextUniform() {
    if (next_ == PHILOX_UNIFORMS) {
      PhiloxUniformBlocks(stream_, block_, uniforms_.data());
      block_ += PHILOX_BLOCKS;
      next_ = 0;
    }
    return uniforms_[static_cast<std::size_t>(next_++)];
  }

  // How many numbers have been drawn since the last Restart.
  std::uint64_t Position() const {
    return block_ * 4 + static_cast<std::uint64_t>(next_) - PHILOX_UNIFORMS;
  }

  // Goes back (or forward) to a position of the current stream: the numbers
  // from there on are drawn again, exactly as the first time.
  void Rewind(std::uint64_t position) {
    const std::uint64_t first = position / PHILOX_UNIFORMS * PHILOX_BLOCKS;
    if (first + PHILOX_BLOCKS != block_) {
      PhiloxUniformBlocks(stream_, first, uniforms_.data());
      block_ = first + PHILOX_BLOCKS;
    }
    next_ = static_cast<int>(position % PHILOX_UNIFORMS);
  }

 private:
  PhiloxStream stream_;
  std::uint64_t block_ = 0;
  int next_ = PHILOX_UNIFORMS;
  alignas(64) std::array<float, PHILOX_UNIFORMS> uniforms_{};
};

}  // namespace tsl2
