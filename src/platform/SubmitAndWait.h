// The blocking half of a queue's sync(): hands a task to an asynchronous submit function, waits
// until it has run on the other thread and passes back whatever it threw.
#pragma once

#include <functional>

namespace platform {

void submitAndWait(const std::function<void(std::function<void()>)>& submit, const std::function<void()>& task);

}  // namespace platform
