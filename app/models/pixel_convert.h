// The one conversion a frame goes through: the core's RGBA bytes into the toolkit's fast 32-bit
// format (QImage::Format_RGB32, 0xffRRGGBB per pixel), fused with the copy out of the core's
// buffer, so that painting needs no conversion of its own. Remote frames are opaque: the alpha
// byte is not read.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORVANTA_HAVE_AVX2_PATH 1
#endif

namespace orvanta {

inline uint32_t rgbaPixelToRgb32(uint32_t v) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // Bytes R, G, B, A read as 0xAABBGGRR.
  return 0xff000000u | ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
#else
  // Bytes R, G, B, A read as 0xRRGGBBAA.
  return 0xff000000u | (v >> 8);
#endif
}

#if defined(ORVANTA_HAVE_AVX2_PATH)
// Eight pixels a step with one byte shuffle (R and B swapped, alpha set); returns how many
// pixels it converted.
__attribute__((target("avx2"))) inline size_t rgbaToRgb32Avx2(const uint8_t* src, uint8_t* dst,
                                                              size_t pixels) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  size_t i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
    const __m256i out = _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i * 4), out);
  }
  return i;
}

inline bool cpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// Converts pixels RGBA pixels from src into dst (4 bytes each); the buffers must not overlap.
inline void rgbaToRgb32(const uint8_t* src, uint8_t* dst, size_t pixels) {
  size_t i = 0;
#if defined(ORVANTA_HAVE_AVX2_PATH)
  if (cpuHasAvx2()) i = rgbaToRgb32Avx2(src, dst, pixels);
#endif
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i lowByte = _mm_set1_epi32(0xff);
  const __m128i green = _mm_set1_epi32(0xff00);
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, lowByte), 16);
    const __m128i g = _mm_and_si128(v, green);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), lowByte);
    const __m128i out = _mm_or_si128(_mm_or_si128(opaque, r), _mm_or_si128(g, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
  }
#endif
  for (; i < pixels; ++i) {
    uint32_t v;
    std::memcpy(&v, src + i * 4, 4);
    const uint32_t out = rgbaPixelToRgb32(v);
    std::memcpy(dst + i * 4, &out, 4);
  }
}

}  // namespace orvanta
