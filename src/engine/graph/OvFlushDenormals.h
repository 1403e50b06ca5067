// Flushes denormal floats to zero on the calling thread for the guard's lifetime. Decaying
// recursive filter and reverb state would otherwise turn denormal and slow the render thread
// down by orders of magnitude.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

class OvFlushDenormals {
 public:
  OvFlushDenormals() noexcept {
#if defined(__SSE__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // flush-to-zero and denormals-are-zero
#endif
  }
  ~OvFlushDenormals() {
#if defined(__SSE__)
    _mm_setcsr(saved_);
#endif
  }
  OvFlushDenormals(const OvFlushDenormals&) = delete;
  OvFlushDenormals& operator=(const OvFlushDenormals&) = delete;

 private:
  unsigned saved_ = 0;
};
