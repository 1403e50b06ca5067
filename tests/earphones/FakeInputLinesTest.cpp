// The fake earphone run by hand reads its commands a line at a time from
// standard input: several lines written at once must all be acted on.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes/InputLines.h"

namespace {

struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    for (int fd : fds)
      if (fd >= 0) ::close(fd);
  }
  void write(const std::string& text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), ssize_t(text.size())); }
  void close() {
    ::close(fds[1]);
    fds[1] = -1;
  }
};

TEST(FakeInputLines, EveryLineOfAReadIsTakenAndAPartLineWaitsForItsEnd) {
  const struct {
    std::vector<std::string> writes;
    bool closeAfter;
    std::vector<std::string> lines;
  } cases[] = {
      {{"button 1\nbutton 2\nhangup\n"}, false, {"button 1", "button 2", "hangup"}},
      {{"button 1\nbut", "ton 2\n"}, false, {"button 1", "button 2"}},
      {{"button 1\n\nrelease"}, false, {"button 1", ""}},
      {{"button 1\nhangup"}, true, {"button 1", "hangup"}},
      {{}, true, {}},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    InputLines input(pipe.fds[0]);
    std::vector<std::string> lines;
    for (const auto& w : c.writes) {
      pipe.write(w);
      EXPECT_TRUE(input.read(1000, &lines));
    }
    if (c.closeAfter) {
      pipe.close();
      EXPECT_FALSE(input.read(1000, &lines));
      EXPECT_FALSE(input.read(0, &lines)) << "stays ended";
    }
    EXPECT_EQ(lines, c.lines);
  }
}

}  // namespace
