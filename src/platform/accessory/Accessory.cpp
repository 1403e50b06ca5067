/*
 * Closes the channel's descriptor on destruction, skipping a negative one.
 */
#include "platform/accessory/Accessory.h"

#include <unistd.h>

namespace platform {

AccessoryChannel::~AccessoryChannel() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
