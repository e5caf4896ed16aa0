/*
 * Turns Philox4x32-10 blocks of a chunk's stream into single-precision uniforms, sixteen blocks
 * per call. The counter of block n is (low 32 bits of n, chunkWord, pairWord, high 32 bits of n)
 * and the key is the seed's two halves. A scalar path calls Random123 block by block, while an
 * AVX2 path runs the same ten rounds on eight blocks at once and transposes its output into the
 * same order. A processor check made on first use picks the path, and the detail entry lets tests
 * call the scalar path directly.
 */
#include "philox_uniforms.h"

#include <Random123/philox.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tsl2 {
namespace {

// A 24-bit integer times 2^-24 is exact in a float, so each result is k / 2^24 in [0, 1).
// Converting all 32 bits could round up to 1.0.
constexpr float TWO_TO_MINUS_24 = 0x1p-24f;

// Random123's own Philox4x32-10, one block at a time.
void PortableBlocks(const PhiloxStream& stream, std::uint64_t firstBlock, float* uniforms) {
  using Philox = r123::Philox4x32;
  const Philox philox;
  const Philox::key_type key = {{stream.key[0], stream.key[1]}};
  for (int b = 0; b < PHILOX_BLOCKS; ++b) {
    const std::uint64_t block = firstBlock + static_cast<std::uint64_t>(b);
    const Philox::ctr_type counter = {{static_cast<std::uint32_t>(block), stream.chunkWord,
                                       stream.pairWord, static_cast<std::uint32_t>(block >> 32)}};
    const Philox::ctr_type words = philox(counter, key);
    for (int w = 0; w < 4; ++w) {
      // Block-major order: block b's words 0 to 3 go to uniforms[4b] through uniforms[4b+3], which
      // is the order the AVX2 path must match.
      uniforms[4 * b + w] = static_cast<float>(words[w] >> 8) * TWO_TO_MINUS_24;
    }
  }
}

#if defined(__x86_64__)

// The same rounds on eight blocks at once, one block per 32-bit lane. The
// multipliers, the key increments and the word order are Random123's.
constexpr std::uint32_t PHILOX_M0 = 0xD2511F53u;
constexpr std::uint32_t PHILOX_M1 = 0xCD9E8D57u;
constexpr std::uint32_t PHILOX_W0 = 0x9E3779B9u;
constexpr std::uint32_t PHILOX_W1 = 0xBB67AE85u;

// _mm256_mul_epu32 multiplies only the low word of each 64-bit pair, so the odd words are shifted
// down first. Blend mask 0xAA takes lanes 1, 3, 5 and 7 from its second operand, putting each
// product's low and high halves back into its own lane.
__attribute__((target("avx2"))) inline void MulHiLo(__m256i x, __m256i m, __m256i& hi,
                                                    __m256i& lo) {
  const __m256i even = _mm256_mul_epu32(x, m);                        // lanes 0, 2, 4, 6
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(x, 32), m);  // lanes 1, 3, 5, 7
  lo = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  hi = _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

__attribute__((target("avx2"))) void Avx2Blocks(const PhiloxStream& stream,
                                                std::uint64_t firstBlock, float* uniforms) {
  const __m256i m0 = _mm256_set1_epi32(static_cast<int>(PHILOX_M0));
  const __m256i m1 = _mm256_set1_epi32(static_cast<int>(PHILOX_M1));
  const __m256 scale = _mm256_set1_ps(TWO_TO_MINUS_24);
  // Sixteen blocks make two passes of eight, and each pass writes 32 floats.
  for (int half = 0; half < PHILOX_BLOCKS / 8; ++half) {
    // These must be 32-byte aligned because _mm256_load_si256 requires aligned addresses.
    alignas(32) std::uint32_t low[8];
    alignas(32) std::uint32_t high[8];
    for (int i = 0; i < 8; ++i) {
      const std::uint64_t block = firstBlock + static_cast<std::uint64_t>(8 * half + i);
      low[i] = static_cast<std::uint32_t>(block);
      high[i] = static_cast<std::uint32_t>(block >> 32);
    }
    __m256i x0 = _mm256_load_si256(reinterpret_cast<const __m256i*>(low));
    __m256i x1 = _mm256_set1_epi32(static_cast<int>(stream.chunkWord));
    __m256i x2 = _mm256_set1_epi32(static_cast<int>(stream.pairWord));
    __m256i x3 = _mm256_load_si256(reinterpret_cast<const __m256i*>(high));
    std::uint32_t k0 = stream.key[0];
    std::uint32_t k1 = stream.key[1];
    // Each round is one Philox round across all eight lanes, with the key incremented by the Weyl
    // constants after every round.
    for (int round = 0; round < 10; ++round) {
      __m256i hi0, lo0, hi1, lo1;
      MulHiLo(x0, m0, hi0, lo0);
      MulHiLo(x2, m1, hi1, lo1);
      x0 = _mm256_xor_si256(_mm256_xor_si256(hi1, x1), _mm256_set1_epi32(static_cast<int>(k0)));
      x1 = lo1;
      x2 = _mm256_xor_si256(_mm256_xor_si256(hi0, x3), _mm256_set1_epi32(static_cast<int>(k1)));
      x3 = lo0;
      k0 += PHILOX_W0;
      k1 += PHILOX_W1;
    }
    // Top 24 bits to singles, then from word-major to block-major order.
    const __m256 f0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(x0, 8)), scale);
    const __m256 f1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(x1, 8)), scale);
    const __m256 f2 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(x2, 8)), scale);
    const __m256 f3 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(x3, 8)), scale);
    // This transposes word-major vectors into blocks. Unpacking and shuffling leave b04 holding
    // block 0's four words in its low half and block 4's in its high half. Permute 0x20 joins low
    // halves, giving blocks 0 and 1, and 0x31 joins high halves, giving blocks 4 and 5.
    const __m256 t0 = _mm256_unpacklo_ps(f0, f1);
    const __m256 t1 = _mm256_unpackhi_ps(f0, f1);
    const __m256 t2 = _mm256_unpacklo_ps(f2, f3);
    const __m256 t3 = _mm256_unpackhi_ps(f2, f3);
    const __m256 b04 = _mm256_shuffle_ps(t0, t2, 0x44);  // blocks 0 and 4 of the eight
    const __m256 b15 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 b26 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 b37 = _mm256_shuffle_ps(t1, t3, 0xEE);
    float* out = uniforms + 32 * half;
    _mm256_storeu_ps(out, _mm256_permute2f128_ps(b04, b15, 0x20));
    _mm256_storeu_ps(out + 8, _mm256_permute2f128_ps(b26, b37, 0x20));
    _mm256_storeu_ps(out + 16, _mm256_permute2f128_ps(b04, b15, 0x31));
    _mm256_storeu_ps(out + 24, _mm256_permute2f128_ps(b26, b37, 0x31));
  }
}

using BlocksFunction = void (*)(const PhiloxStream&, std::uint64_t, float*);

BlocksFunction ChooseBlocks() {
  // This initialises the CPU feature data so the check also works if it runs during static
  // initialisation.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? Avx2Blocks : PortableBlocks;
}

#endif

}  // namespace

void PhiloxUniformBlocks(const PhiloxStream& stream, std::uint64_t firstBlock, float* uniforms) {
#if defined(__x86_64__)
  // Chosen once per process: the processor does not change under the run.
  static const BlocksFunction blocks = ChooseBlocks();
  // C++ initialises this function-local static once, even when several threads make their first
  // call together.
  blocks(stream, firstBlock, uniforms);
#else
  PortableBlocks(stream, firstBlock, uniforms);
#endif
}

namespace detail {
// Both paths, for the test that they agree.
void PhiloxUniformBlocksPortable(const PhiloxStream& stream, std::uint64_t firstBlock,
                                 float* uniforms) {
  PortableBlocks(stream, firstBlock, uniforms);
}
}  // namespace detail

}  // namespace tsl2
