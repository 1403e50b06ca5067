// Opening a network converter as the engine does (the format callback asks for the working
// format, float with one buffer per channel, except for DoP, which goes out as it is) and
// reading what it delivers to its end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#include "engine/net/OvNetworkAudioConverter.h"

namespace nettest {

using namespace std::chrono_literals;

struct Opened {
  bool ready = false;
  OvStreamDescription delivered;
};

// Opens and waits for the ready callback; `asIs` keeps the source layout (DoP).
inline Opened openAndWait(OvNetworkAudioConverter& converter, const std::string& url, bool asIs = false) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto delivered = std::make_shared<OvStreamDescription>();
  const int opened = converter.open(
      platform::Url::parse(url), false,
      [asIs, delivered](OvNetworkAudioConverter&, const tagOvAudioFormat*, const OvStreamDescription& source,
                        OvStreamDescription* out) {
        if (!asIs) OvMakeFloatPlanarDescription(out, source.mSampleRate, source.mChannelsPerFrame);
        *delivered = *out;
        return true;
      },
      [promise, calls = std::make_shared<int>(0)](OvNetworkAudioConverter&, bool ok) {
        if ((*calls)++ == 0) promise->set_value(ok);
      });
  EXPECT_EQ(opened, 0);
  auto future = promise->get_future();
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "no ready callback";
    return {};
  }
  return {future.get(), *delivered};
}

// Float planar output as integers of the given depth (exact up to 24 bits), interleaved.
inline std::vector<int32_t> readInts(OvNetworkAudioConverter& converter, uint32_t channels, uint32_t bits) {
  std::vector<int32_t> all;
  std::vector<std::vector<float>> planes(channels, std::vector<float>(4096));
  auto list = OvAllocateAudioBufferList(channels);
  const double scale = double(1u << (bits - 1));
  for (int guard = 0; guard < 1'000'000; ++guard) {
    uint32_t frames = 4096;
    if (!converter.waitUntilReadable(frames, 60s)) {
      ADD_FAILURE() << "nothing became readable";
      return all;
    }
    for (uint32_t c = 0; c < channels; ++c) list->mBuffers[c] = {1, 4096 * 4, planes[c].data()};
    uint32_t end = 0;
    const uint32_t got = converter.read(list.get(), 4096, &end);
    // Interleaved through plain pointers: per-sample push_back is slow unoptimised.
    const size_t had = all.size();
    all.resize(had + size_t(got) * channels);
    int32_t* out = all.data() + had;
    for (uint32_t c = 0; c < channels; ++c) {
      const float* plane = planes[c].data();
      for (uint32_t i = 0; i < got; ++i) out[size_t(i) * channels + c] = int32_t(std::lround(plane[i] * scale));
    }
    if (end) return all;
  }
  ADD_FAILURE() << "no end";
  return all;
}

// Interleaved output as bytes (a layout delivered as it is).
inline std::vector<uint8_t> readBytes(OvNetworkAudioConverter& converter, uint32_t frameBytes) {
  std::vector<uint8_t> all, block(4096 * frameBytes);
  auto list = OvAllocateAudioBufferList(1);
  for (int guard = 0; guard < 1'000'000; ++guard) {
    uint32_t frames = 4096;
    if (!converter.waitUntilReadable(frames, 60s)) {
      ADD_FAILURE() << "nothing became readable";
      return all;
    }
    list->mBuffers[0] = {1, uint32_t(block.size()), block.data()};
    uint32_t end = 0;
    const uint32_t got = converter.read(list.get(), 4096, &end);
    all.insert(all.end(), block.begin(), block.begin() + std::ptrdiff_t(got * frameBytes));
    if (end) return all;
  }
  ADD_FAILURE() << "no end";
  return all;
}

// Seeks asynchronously and waits for the completion; the position it reports.
inline uint32_t seekAndWait(OvNetworkAudioConverter& converter, uint32_t ms) {
  auto promise = std::make_shared<std::promise<uint32_t>>();
  converter.seekToAsync(ms, [promise](IOvAudioConverter*, uint32_t reached) { promise->set_value(reached); });
  auto future = promise->get_future();
  if (future.wait_for(60s) != std::future_status::ready) {
    ADD_FAILURE() << "the seek did not complete";
    return ~0u;
  }
  return future.get();
}

}  // namespace nettest
