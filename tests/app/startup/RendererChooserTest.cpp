// The renderer chooser marks the current output and maps each entry to its effect, also when
// the list changed under the open sheet.
#include <gtest/gtest.h>

#include <set>

#include "app/startup/RendererChooser.h"

namespace {

const std::vector<RendererEntry> kRenderers{{"uuid:a", "Living room"}, {"uuid:b", "Kitchen"}};

TEST(RendererChooser, CurrentOutputIsMarked) {
  struct Case {
    int64_t mode;
    std::optional<std::string> udn;
    std::vector<bool> marked;  // device, then each renderer
  };
  const Case cases[] = {
      {0, std::nullopt, {true, false, false}},
      {0, "uuid:b", {true, false, false}},  // a remembered renderer while playing here
      {1, "uuid:b", {false, false, true}},
      {1, "uuid:gone", {false, false, false}},
  };
  for (const Case& c : cases) {
    const auto rows = RendererChooser::rows(kRenderers, "host", c.mode, c.udn);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_FALSE(rows[0].current);
    EXPECT_EQ(rows[1].title, "host");
    EXPECT_EQ(rows[3].title, "Kitchen");
    std::vector<bool> marked{rows[1].current, rows[2].current, rows[3].current};
    EXPECT_EQ(marked, c.marked) << c.mode << " " << c.udn.value_or("-");
  }
}

TEST(RendererChooser, ChoiceByIndex) {
  const std::set<std::string> known{"uuid:a"};  // "uuid:b" vanished after the sheet opened
  const auto isKnown = [&](const std::string& udn) { return known.count(udn) > 0; };
  using Outcome = RendererChooser::Outcome;
  const std::tuple<int, Outcome, std::optional<std::string>> cases[] = {
      {-1, Outcome::Cancelled, std::nullopt}, {0, Outcome::Cancelled, std::nullopt},
      {1, Outcome::Device, std::nullopt},     {2, Outcome::Renderer, "uuid:a"},
      {3, Outcome::Vanished, std::nullopt},   {4, Outcome::Cancelled, std::nullopt},
  };
  for (const auto& [index, outcome, udn] : cases) {
    const auto choice = RendererChooser::choose(index, kRenderers, isKnown);
    EXPECT_EQ(choice.outcome, outcome) << index;
    EXPECT_EQ(choice.udn, udn) << index;
  }
}

}  // namespace
