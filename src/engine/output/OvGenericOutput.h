// The generic output node: renders only when pulled, by the offline render pump. Nothing reaches a
// device; the graph runs at whatever pace the pump's consumer sets.
#pragma once

#include "engine/output/IOvAudioOutput.h"

class OvGenericOutput final : public IOvAudioOutput {
 public:
  bool open(const OvStreamDescription& format) override;
  bool start() override { return opened_; }
  void stop() override {}
  void close() override { opened_ = false; }
  bool isGeneric() const override { return true; }

 private:
  bool opened_ = false;
};
