#include "earphones/library/OvEarphoneLibrary.h"

#include "platform/ServiceSlot.h"

namespace {

class NoEarphoneLibrary final : public OvEarphoneLibrary {
 public:
  bool isProcessing() const override { return false; }
  void closeSession() override {}
};

platform::ServiceSlot<OvEarphoneLibrary>& slot() {
  static platform::ServiceSlot<OvEarphoneLibrary> slot(std::make_shared<NoEarphoneLibrary>());
  return slot;
}

}  // namespace

std::shared_ptr<OvEarphoneLibrary> OvEarphoneLibrary::sharedLibrary() { return slot().get(); }

void OvEarphoneLibrary::setSharedLibrary(std::shared_ptr<OvEarphoneLibrary> library) {
  slot().install(std::move(library));
}
