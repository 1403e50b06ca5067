/*
 * Registers the Qt environment the tests run in and implements the drain and the notification
 * recorder they share.
 */
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/LocalizedString.h"
#include "platform/RunLoop.h"
#include "ui/QtTestEnvironment.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"

namespace shelltest {
namespace {

// Initialised before main, so the environment is registered before the tests start. GoogleTest
// takes ownership of it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_shell_tests", {.instantAnimations = true, .english = true}));

}  // namespace

void drain() { ui::settle(); }

PostRecorder::PostRecorder(std::vector<std::string> names, std::vector<std::string> keys) {
  for (const auto& name : names) {
    // The callback keeps this recorder's address, so the recorder must not be moved or copied
    // while it observes.
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this, keys](const platform::Notification& n) {
          int64_t value = -1;
          // The last listed key that holds a number wins: with 4 under the first and 7 under the
          // second, 7 is recorded.
          for (const auto& key : keys) {
            auto it = n.userInfo.find(key);
            if (it != n.userInfo.end() && it->second.isNumber()) value = it->second.toInt();
          }
          posts.push_back({n.name, n.object, value});
        }));
  }
}

std::vector<std::string> PostRecorder::names() const {
  std::vector<std::string> result;
  for (const auto& p : posts) result.push_back(p.name);
  return result;
}

}  // namespace shelltest
