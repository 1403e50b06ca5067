// Shared pure helpers of the library layer: the hi-res test, the sampling-rate and playback-time
// texts shown in lists, and the number of the active string table. OVUtility is a namespace
// that higher layers extend with their own helpers (colours, device icons) in their own files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {
class Url;
}

namespace OVUtility {

// Whether a stream counts as high resolution: above 48 kHz with at least 16 bits, at least
// 44.1 kHz with more than 16 bits, or DSD (at least 2.8224 MHz at 1 bit).
bool isHighResoWithSamplingRate(uint32_t samplingRate, int32_t bitCount);

// "44.1kHz", "96kHz", "2.8MHz"; "--Hz" for rates of fewer than four digits.
std::string stringFromSamplingRate(uint32_t samplingRate);

// "m:ss" of whole seconds (minutes are not split into hours; negative gives "0:00").
std::string stringFromPlaybackSecond(double seconds);

// The number the active string table gives for "IDS_LOCALIZABLE_ID" (1: the Japanese table),
// 0 when the text is not a number.
int64_t localize();

// "+0", "-0" (decimals 0), "+0.0", "-0.0" (1) and "+0.00", "-0.00" (2) lose their sign;
// any other text or number of decimals comes back unchanged.
std::string removeSignString(std::string_view text, int decimal);

// Whether a URL is a media server's stream (its text begins with "http").
bool isNASURL(const platform::Url& url);

// Runs `handler` on the main thread and returns once it has run: at once on the main thread,
// else by waiting for the main queue (so never from a queue the main thread waits on).
void syncMainExecuteHandler(const std::function<void()>& handler);

}  // namespace OVUtility
