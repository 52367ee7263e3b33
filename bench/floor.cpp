#include "bench/floor.h"

#include <stdint.h>

#include "core/cpu_features.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define DENOIR_BENCH_X86_64 1
#endif

namespace denoir {
namespace bench {
namespace {

// Bytes one at a time through a register the compiler must assume changed.
void Bytes(unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) __asm__ volatile("" : "+m"(p[i]));
}

#ifdef DENOIR_BENCH_X86_64
constexpr size_t kAhead = 4096;  // prefetch distance, the kernels' own

// Does the bytes before the first 64-byte boundary and after the last whole
// block one at a time and returns the aligned blocks between, a multiple of
// block bytes long (possibly none).
struct Body {
  unsigned char* at;
  size_t size;
};
Body Aligned(unsigned char* p, size_t n, size_t block) {
  size_t head = (64 - (reinterpret_cast<uintptr_t>(p) & 63)) & 63;
  if (head > n) head = n;
  const size_t whole = (n - head) / block * block;
  Bytes(p, head);
  Bytes(p + head + whole, n - head - whole);
  return Body{p + head, whole};
}

inline void Prefetch(const unsigned char* p, size_t i, size_t n) {
  if (i + kAhead < n) _mm_prefetch(reinterpret_cast<const char*>(p + i + kAhead), _MM_HINT_T0);
}

// Four 16-byte vectors, one cache line, a step.
void Sse2(unsigned char* p, size_t n) {
  const Body body = Aligned(p, n, 64);
  unsigned char* q = body.at;
  const size_t m = body.size;
  for (size_t i = 0; i < m; i += 64) {
    Prefetch(q, i, m);
    auto* at = reinterpret_cast<__m128i*>(q + i);
    __m128i a = _mm_load_si128(at), b = _mm_load_si128(at + 1);
    __m128i c = _mm_load_si128(at + 2), d = _mm_load_si128(at + 3);
    __asm__ volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    _mm_store_si128(at, a);
    _mm_store_si128(at + 1, b);
    _mm_store_si128(at + 2, c);
    _mm_store_si128(at + 3, d);
  }
}

// Four 32-byte vectors, two cache lines, a step.
template <bool stream>
__attribute__((target("avx2"))) void Avx2(unsigned char* p, size_t n) {
  const Body body = Aligned(p, n, 128);
  unsigned char* q = body.at;
  const size_t m = body.size;
  for (size_t i = 0; i < m; i += 128) {
    Prefetch(q, i, m);
    Prefetch(q, i + 64, m);
    auto* at = reinterpret_cast<__m256i*>(q + i);
    __m256i a = _mm256_load_si256(at), b = _mm256_load_si256(at + 1);
    __m256i c = _mm256_load_si256(at + 2), d = _mm256_load_si256(at + 3);
    __asm__ volatile("" : "+x"(a), "+x"(b), "+x"(c), "+x"(d));
    if (stream) {
      _mm256_stream_si256(at, a);
      _mm256_stream_si256(at + 1, b);
      _mm256_stream_si256(at + 2, c);
      _mm256_stream_si256(at + 3, d);
    } else {
      _mm256_store_si256(at, a);
      _mm256_store_si256(at + 1, b);
      _mm256_store_si256(at + 2, c);
      _mm256_store_si256(at + 3, d);
    }
  }
  if (stream) _mm_sfence();
  _mm256_zeroupper();
}

// Four 64-byte vectors, four cache lines, a step.
template <bool stream>
__attribute__((target("avx512f"))) void Avx512(unsigned char* p, size_t n) {
  const Body body = Aligned(p, n, 256);
  unsigned char* q = body.at;
  const size_t m = body.size;
  for (size_t i = 0; i < m; i += 256) {
    for (size_t k = 0; k < 256; k += 64) Prefetch(q, i + k, m);
    auto* at = reinterpret_cast<__m512i*>(q + i);
    __m512i a = _mm512_load_si512(at), b = _mm512_load_si512(at + 1);
    __m512i c = _mm512_load_si512(at + 2), d = _mm512_load_si512(at + 3);
    __asm__ volatile("" : "+v"(a), "+v"(b), "+v"(c), "+v"(d));
    if (stream) {
      _mm512_stream_si512(at, a);
      _mm512_stream_si512(at + 1, b);
      _mm512_stream_si512(at + 2, c);
      _mm512_stream_si512(at + 3, d);
    } else {
      _mm512_store_si512(at, a);
      _mm512_store_si512(at + 1, b);
      _mm512_store_si512(at + 2, c);
      _mm512_store_si512(at + 3, d);
    }
  }
  if (stream) _mm_sfence();
  _mm256_zeroupper();
}
#endif

}  // namespace

#ifdef DENOIR_BENCH_X86_64
const FloorKind kFloorKinds[] = {
    {"sse2", Isa::kSse2, Sse2},
    {"avx2", Isa::kAvx2, Avx2<false>},
    {"avx2-stream", Isa::kAvx2, Avx2<true>},
    {"avx512", Isa::kAvx512, Avx512<false>},
    {"avx512-stream", Isa::kAvx512, Avx512<true>},
};
#else
const FloorKind kFloorKinds[] = {{"bytes", Isa::kScalar, Bytes}};
#endif

const int kFloorKindCount = static_cast<int>(sizeof kFloorKinds / sizeof kFloorKinds[0]);

}  // namespace bench
}  // namespace denoir
