// What the list screens' tests share: a query over items in titled sections (whose ranges a
// test may set wrong on purpose), items with or without a file, and recorded alerts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "library/db/MediaQuerySection.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "platform/Url.h"
#include "shell/ShellServices.h"

namespace listtest {

// An item titled `title`; with `playable` it has a file URL.
inline std::shared_ptr<BaseMediaItem> item(const std::string& title, bool playable = true) {
  auto song = std::make_shared<BaseMediaItem>();
  song->setTitle(title);
  if (playable) song->setAssetURL(platform::Url::parse("file:///music/" + title + ".flac"));
  return song;
}

class SectionedQuery : public BaseMediaQuery {
 public:
  struct Section {
    std::optional<std::string> title;  // none: the query has no section object there
    MediaQueryRange range;
  };
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  std::vector<Section> sections;

  // `perSection` items in each titled section, titles "A", "B", ...
  static std::unique_ptr<SectionedQuery> letters(int sectionCount, int perSection) {
    auto query = std::make_unique<SectionedQuery>();
    for (int s = 0; s < sectionCount; ++s) {
      const std::string letter = s < 26 ? std::string(1, char('A' + s)) : std::string("Z").append(std::to_string(s));
      query->sections.push_back({letter, {uint64_t(s * perSection), uint64_t(perSection)}});
      for (int i = 0; i < perSection; ++i) query->items.push_back(item(letter + std::to_string(i)));
    }
    return query;
  }
  // Items without sections.
  static std::unique_ptr<SectionedQuery> plain(int count) {
    auto query = std::make_unique<SectionedQuery>();
    for (int i = 0; i < count; ++i) query->items.push_back(item("song" + std::to_string(i)));
    return query;
  }

  uint64_t mediaItemCount() const override { return items.size(); }
  std::shared_ptr<BaseMediaItem> mediaItemAtIndex(uint64_t index) override {
    return index < items.size() ? items[index] : nullptr;
  }
  uint64_t mediaQuerySectionCount() const override { return sections.size(); }
  std::shared_ptr<MediaQuerySection> mediaQuerySectionAtIndex(uint64_t index) const override {
    if (index >= sections.size() || !sections[index].title) return nullptr;
    return std::make_shared<MediaQuerySection>(*sections[index].title, sections[index].range);
  }
  std::vector<std::shared_ptr<BaseMediaItem>> allMediaItems() override { return items; }
};

// Records the alerts the screens show instead of showing them.
struct AlertRecorder : shell::ApplicationHooks {
  std::vector<std::string> messages;
  AlertRecorder() { shell::ApplicationHooks::install(this); }
  ~AlertRecorder() override { shell::ApplicationHooks::install(nullptr); }
  void showAlert(const std::string& message) override { messages.push_back(message); }
};

}  // namespace listtest
