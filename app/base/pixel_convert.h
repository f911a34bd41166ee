// The one conversion a frame goes through: the core's RGBA bytes into the toolkit's fast 32-bit
// format (QImage::Format_RGB32, 0xffRRGGBB per pixel), fused with the copy out of the core's
// buffer, so that painting needs no conversion of its own. Remote frames are opaque: the alpha
// byte is not read.
//
// A frame larger than the caches is written with streaming (non-temporal) stores, as memcpy does
// for such copies: ordinary stores would first read every destination line into the cache and
// then write it back, pushing the source out meanwhile, for an image that the cache cannot hold
// until it is painted anyway. Both kinds of stores write the same bytes.
#pragma once

#include <QRegion>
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

// From this many bytes on, a conversion streams its stores: well past the per-core caches, so
// that what it writes would not stay there for the painter anyway.
inline constexpr size_t kStreamingStoreBytes = size_t{4} << 20;

// How a conversion writes its output.
enum class PixelStores {
  automatic,  // streaming from kStreamingStoreBytes on, cached below
  cached,     // ordinary stores
  streaming,  // non-temporal stores where the wide paths can align to them
};

inline uint32_t rgbaPixelToRgb32(uint32_t v) {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  // Bytes R, G, B, A read as 0xAABBGGRR.
  return 0xff000000u | ((v & 0xffu) << 16) | (v & 0xff00u) | ((v >> 16) & 0xffu);
#else
  // Bytes R, G, B, A read as 0xRRGGBBAA.
  return 0xff000000u | (v >> 8);
#endif
}

// One pixel at a time, with no wide instructions: the rule the wide paths must match.
inline void rgbaToRgb32Scalar(const uint8_t* src, uint8_t* dst, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i) {
    uint32_t v;
    std::memcpy(&v, src + i * 4, 4);
    const uint32_t out = rgbaPixelToRgb32(v);
    std::memcpy(dst + i * 4, &out, 4);
  }
}

namespace pixel_convert_detail {

// How many leading pixels to convert one by one so that dst + 4 * n is aligned to `alignment`
// bytes; `pixels` (no alignment possible) when dst is not even four-byte aligned.
inline size_t pixelsToAlign(const uint8_t* dst, size_t pixels, size_t alignment) {
  const auto address = reinterpret_cast<uintptr_t>(dst);
  if (address % 4 != 0) return pixels;
  const size_t misaligned = address % alignment;
  const size_t head = misaligned == 0 ? 0 : (alignment - misaligned) / 4;
  return head < pixels ? head : pixels;
}

}  // namespace pixel_convert_detail

#if defined(ORVANTA_HAVE_AVX2_PATH)
// Eight pixels a step with one byte shuffle (R and B swapped, alpha set); returns how many
// pixels it converted. With `stream`, dst must be 32-byte aligned.
__attribute__((target("avx2"))) inline size_t rgbaToRgb32Avx2(const uint8_t* src, uint8_t* dst,
                                                              size_t pixels, bool stream = false) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  size_t i = 0;
  if (stream) {
    // Two registers a step: a whole cache line goes out at once.
    for (; i + 16 <= pixels; i += 16) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4 + 32));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i * 4),
                          _mm256_or_si256(_mm256_shuffle_epi8(a, order), opaque));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i * 4 + 32),
                          _mm256_or_si256(_mm256_shuffle_epi8(b, order), opaque));
    }
    for (; i + 8 <= pixels; i += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i * 4));
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i * 4),
                          _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque));
    }
    return i;
  }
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

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Four pixels a step with shifts and masks (SSE2 has no byte shuffle); returns how many pixels it
// converted. With `stream`, dst must be 16-byte aligned.
inline size_t rgbaToRgb32Sse2(const uint8_t* src, uint8_t* dst, size_t pixels, bool stream) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i lowByte = _mm_set1_epi32(0xff);
  const __m128i green = _mm_set1_epi32(0xff00);
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i * 4));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, lowByte), 16);
    const __m128i g = _mm_and_si128(v, green);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), lowByte);
    const __m128i out = _mm_or_si128(_mm_or_si128(opaque, r), _mm_or_si128(g, b));
    if (stream)
      _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i * 4), out);
  }
  return i;
}
#endif

// Converts pixels RGBA pixels from src into dst (4 bytes each); the buffers must not overlap.
// Any alignment of either buffer is fine; streaming needs dst four-byte aligned (an image's rows
// are) and falls back to ordinary stores otherwise.
inline void rgbaToRgb32(const uint8_t* src, uint8_t* dst, size_t pixels,
                        PixelStores stores = PixelStores::automatic) {
  const bool stream = stores == PixelStores::streaming ||
                      (stores == PixelStores::automatic && pixels * 4 >= kStreamingStoreBytes);
  size_t i = 0;
  [[maybe_unused]] bool streamed = false;
#if defined(ORVANTA_HAVE_AVX2_PATH)
  if (cpuHasAvx2()) {
    if (stream) {
      // The first pixels one by one, up to the first 32-byte boundary of dst.
      i = pixel_convert_detail::pixelsToAlign(dst, pixels, 32);
      rgbaToRgb32Scalar(src, dst, i);
      const size_t wide = rgbaToRgb32Avx2(src + i * 4, dst + i * 4, pixels - i, true);
      streamed = wide > 0;
      i += wide;
    } else {
      i = rgbaToRgb32Avx2(src, dst, pixels);
    }
  }
#endif
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  if (stream && i == 0) {
    i = pixel_convert_detail::pixelsToAlign(dst, pixels, 16);
    rgbaToRgb32Scalar(src, dst, i);
    const size_t wide = rgbaToRgb32Sse2(src + i * 4, dst + i * 4, pixels - i, true);
    streamed = wide > 0;
    i += wide;
  }
  i += rgbaToRgb32Sse2(src + i * 4, dst + i * 4, pixels - i, false);
#endif
  rgbaToRgb32Scalar(src + i * 4, dst + i * 4, pixels - i);
#if defined(__SSE2__)
  // Streaming stores are weakly ordered: the fence puts them before whatever hands the image on.
  if (streamed) _mm_sfence();
#endif
}

// A run of pixels of a row that a conversion changed: [begin, end).
struct PixelSpan {
  int begin = 0;
  int end = 0;
};

// Changed pixels closer than this to the span before are added to it: a few spans per row keep
// the damage of a row of text or of a moving shape to a handful of rectangles.
inline constexpr int kSpanJoinPixels = 32;

namespace pixel_convert_detail {

// Records that pixels [first, last] changed, after every pixel recorded before.
struct SpanRecorder {
  PixelSpan* spans;
  int capacity;
  int count = 0;

  void add(int first, int last) {
    if (count > 0 && (first - spans[count - 1].end < kSpanJoinPixels || count == capacity)) {
      spans[count - 1].end = last + 1;
      return;
    }
    spans[count++] = {first, last + 1};
  }
};

inline void rgbaToRgb32ChangesScalar(const uint8_t* src, uint8_t* dst, int from, int pixels,
                                     SpanRecorder& out) {
  for (int i = from; i < pixels; ++i) {
    uint32_t v;
    std::memcpy(&v, src + size_t(i) * 4, 4);
    const uint32_t now = rgbaPixelToRgb32(v);
    uint32_t old;
    std::memcpy(&old, dst + size_t(i) * 4, 4);
    if (now == old) continue;
    std::memcpy(dst + size_t(i) * 4, &now, 4);
    out.add(i, i);
  }
}

#if defined(ORVANTA_HAVE_AVX2_PATH)
// Eight pixels a step: converted, compared with what dst holds, stored only when one differs.
// Returns how many pixels it went through.
__attribute__((target("avx2"))) inline int rgbaToRgb32ChangesAvx2(const uint8_t* src, uint8_t* dst,
                                                                  int pixels, SpanRecorder& out) {
  const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2, 1,
                                         0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(0xff000000u));
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + size_t(i) * 4));
    const __m256i now = _mm256_or_si256(_mm256_shuffle_epi8(v, order), opaque);
    auto* at = reinterpret_cast<__m256i*>(dst + size_t(i) * 4);
    const __m256i old = _mm256_loadu_si256(at);
    const unsigned same = static_cast<unsigned>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(now, old))));
    if (same == 0xffu) continue;
    _mm256_storeu_si256(at, now);
    const unsigned changed = ~same & 0xffu;
    out.add(i + __builtin_ctz(changed), i + 31 - __builtin_clz(changed));
  }
  return i;
}
#endif

#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// Four pixels a step, as rgbaToRgb32ChangesAvx2.
inline int rgbaToRgb32ChangesSse2(const uint8_t* src, uint8_t* dst, int from, int pixels,
                                  SpanRecorder& out) {
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xff000000u));
  const __m128i lowByte = _mm_set1_epi32(0xff);
  const __m128i green = _mm_set1_epi32(0xff00);
  int i = from;
  for (; i + 4 <= pixels; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 4));
    const __m128i r = _mm_slli_epi32(_mm_and_si128(v, lowByte), 16);
    const __m128i g = _mm_and_si128(v, green);
    const __m128i b = _mm_and_si128(_mm_srli_epi32(v, 16), lowByte);
    const __m128i now = _mm_or_si128(_mm_or_si128(opaque, r), _mm_or_si128(g, b));
    auto* at = reinterpret_cast<__m128i*>(dst + size_t(i) * 4);
    const __m128i old = _mm_loadu_si128(at);
    const unsigned same =
        static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(now, old))));
    if (same == 0xfu) continue;
    _mm_storeu_si128(at, now);
    const unsigned changed = ~same & 0xfu;
    out.add(i + __builtin_ctz(changed), i + 31 - __builtin_clz(changed));
  }
  return i;
}
#endif

}  // namespace pixel_convert_detail

// Converts one row of pixels RGBA pixels from src over the converted row dst holds (the frame
// before), writing only where the result differs, and records where it did: at most maxSpans
// spans, left to right, changed pixels less than kSpanJoinPixels apart in one span (the last
// span takes whatever does not fit). Returns the number of spans, 0 for a row that did not
// change. The buffers must not overlap; any alignment is fine.
inline int rgbaToRgb32Changes(const uint8_t* src, uint8_t* dst, int pixels, PixelSpan* spans,
                              int maxSpans) {
  if (pixels <= 0 || maxSpans <= 0) return 0;
  pixel_convert_detail::SpanRecorder out{spans, maxSpans};
  int i = 0;
#if defined(ORVANTA_HAVE_AVX2_PATH)
  if (cpuHasAvx2()) i = pixel_convert_detail::rgbaToRgb32ChangesAvx2(src, dst, pixels, out);
#endif
#if defined(__SSE2__) && Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  i = pixel_convert_detail::rgbaToRgb32ChangesSse2(src, dst, i, pixels, out);
#endif
  pixel_convert_detail::rgbaToRgb32ChangesScalar(src, dst, i, pixels, out);
  return out.count;
}

// The rectangles a frame's damage is described by at most: beyond it nearby rectangles are
// joined, and then the whole changed area is one bounding rectangle.
inline constexpr int kMaxDamageRects = 16;

// Converts a frame of width x height RGBA pixels (rows packed) from src over the converted frame
// before it in dst (Format_RGB32, rows of dstStride bytes), writing only the pixels that differ,
// and returns where they lie: an empty region for a frame that changed nothing, else at most
// maxRects rectangles covering every changed pixel (exactly, while few rectangles describe it).
// A row of 256 pixels or more that changed from edge to edge is taken for the first of a band of
// 64 that changed whole: the band's other rows are converted whole without comparing, and the
// damage covers them.
QRegion rgbaToRgb32Damage(const uint8_t* src, uint8_t* dst, int width, int height,
                          qsizetype dstStride, int maxRects = kMaxDamageRects);

}  // namespace orvanta
