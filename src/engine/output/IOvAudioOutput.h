// The last node of the output graph: a device that pulls rendered periods on its own thread, or the
// generic (offline) output that renders only when the offline pump asks it to. Either way the
// samples come from one render function installed by the graph; the backend only decides who
// calls it and when.
#pragma once

#include <cstdint>

#include "engine/pcm/OvAudioBufferList.h"
#include "engine/pcm/OvStreamDescription.h"

// Fills `buffers` with `frames` frames of the output format; 0 on success.
using OvOutputRenderFunction = int32_t (*)(void* context, uint32_t frames, OvAudioBufferList* buffers);

class IOvAudioOutput {
 public:
  IOvAudioOutput() = default;
  IOvAudioOutput(const IOvAudioOutput&) = delete;
  IOvAudioOutput& operator=(const IOvAudioOutput&) = delete;
  virtual ~IOvAudioOutput() = default;

  // Prepares the backend for the format (a device opens at its rate). False when refused.
  virtual bool open(const OvStreamDescription& format) = 0;
  // Begins pulling (device) or allows pulling (generic). Never called while not open.
  virtual bool start() = 0;
  // Stops pulling; returns once no render call is running any more.
  virtual void stop() = 0;
  virtual void close() = 0;
  // True for the generic output, which only renders when the offline pump asks.
  virtual bool isGeneric() const = 0;
  // Frames rendered ahead of what is heard (the device's buffer); 0 for outputs that hold none.
  virtual uint32_t latencyFrames() const { return 0; }

  void setRenderFunction(OvOutputRenderFunction function, void* context) {
    renderFunction_ = function;
    renderContext_ = context;
  }
  // One render call into the graph; -1 without a render function.
  int32_t render(uint32_t frames, OvAudioBufferList* buffers) {
    return renderFunction_ ? renderFunction_(renderContext_, frames, buffers) : -1;
  }

 private:
  OvOutputRenderFunction renderFunction_ = nullptr;
  void* renderContext_ = nullptr;
};
