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

// Converts pixels RGBA pixels from src into dst (4 bytes each); the buffers must not overlap.
inline void rgbaToRgb32(const uint8_t* src, uint8_t* dst, size_t pixels) {
  size_t i = 0;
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
