// A library song's file URL lies in the Documents folder of the home in force when it is
// asked, on any thread, though the folder is looked up only when the home changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "library/model/DocumentItem.h"
#include "platform/Paths.h"
#include "platform/Url.h"
#include "support/TestSupport.h"

namespace {

class EnvironmentBack {
 public:
  explicit EnvironmentBack(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
  }
  ~EnvironmentBack() {
    for (const auto& [name, value] : saved_) value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

platform::Url expectedURL(const std::string& relative) {
  return platform::Url::fileUrl((platform::Paths::documents() / relative).string());
}

TEST(DocumentItemURL, FollowsEachChangeOfTheHomeOnEveryThread) {
  EnvironmentBack back({"ORVALO_HOME", "XDG_DATA_HOME"});
  const auto a = testsupport::makeTempDir("home-a"), b = testsupport::makeTempDir("home-b"),
             data = testsupport::makeTempDir("data");
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  platform::Url onWorker;
  for (const Case& c : {
           Case{"home a", [&] { ::setenv("ORVALO_HOME", a.c_str(), 1); }},
           Case{"home b", [&] { ::setenv("ORVALO_HOME", b.c_str(), 1); }},
           Case{"data home", [&] {
                  ::unsetenv("ORVALO_HOME");
                  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
                }},
           Case{"home a again", [&] { ::setenv("ORVALO_HOME", a.c_str(), 1); }},
       }) {
    SCOPED_TRACE(c.name);
    c.set();
    const platform::Url expected = expectedURL("Jazz/take five.flac");
    EXPECT_EQ(DocumentItem::documentsFileURL("Jazz/take five.flac"), expected);
    EXPECT_EQ(DocumentItem::documentsFileURL("/Jazz/take five.flac"), expected);
    // A worker that asked under the earlier home answers for the new one too.
    std::thread([&] { onWorker = DocumentItem::documentsFileURL("Jazz/take five.flac"); }).join();
    EXPECT_EQ(onWorker, expected);
  }
  EXPECT_FALSE(DocumentItem::documentsFileURL("").isValid());
}

}  // namespace
