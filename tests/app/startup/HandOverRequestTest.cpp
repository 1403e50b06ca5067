// A later start's request reaches the running player whole, however it is cut on the way, and
// what a stranger could write on the socket yields only absolute paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/startup/HandOverRequest.h"

namespace {

using Status = HandOverRequest::Status;

TEST(HandOverRequest, ArrivesWholeInAnyCut) {
  const std::vector<std::string> files{"/music/a.flac", "/music/b c \xc3\xa9.dsf"};
  const std::string request = HandOverRequest::encode(files);
  for (size_t cut = 0; cut < request.size(); ++cut) {
    const auto part = HandOverRequest::parse(std::string_view(request).substr(0, cut));
    EXPECT_EQ(part.status, Status::Incomplete) << cut;
  }
  const auto whole = HandOverRequest::parse(request);
  EXPECT_EQ(whole.status, Status::Complete);
  EXPECT_EQ(whole.files, files);
}

TEST(HandOverRequest, ReadsOnlyAbsolutePaths) {
  struct Case {
    std::string received;
    Status status;
    std::vector<std::string> files;
  };
  const Case cases[] = {
      {"\n", Status::Complete, {}},                                   // the window alone
      {"/a.flac\n\n", Status::Complete, {"/a.flac"}},
      {"/a.flac\n\n/b.flac\n\n", Status::Complete, {"/a.flac"}},      // what follows the end is not read
      {"relative.flac\n/b.flac\n\n", Status::Complete, {"/b.flac"}},
      {std::string("/a\0b.flac\n/c.flac\n\n", 19), Status::Complete, {"/c.flac"}},
      {"/a.flac\n", Status::Incomplete, {}},
      {"", Status::Incomplete, {}},
      {std::string(HandOverRequest::kMaxBytes + 1, 'x'), Status::Invalid, {}},
  };
  for (const Case& c : cases) {
    const auto parsed = HandOverRequest::parse(c.received);
    EXPECT_EQ(parsed.status, c.status) << c.received.substr(0, 40);
    EXPECT_EQ(parsed.files, c.files) << c.received.substr(0, 40);
  }
}

TEST(HandOverRequest, PathsThatCannotTravelAreLeftOut) {
  const std::string request = HandOverRequest::encode({"rel.flac", std::string("/a\0b.flac", 9), "/ok.flac"});
  EXPECT_EQ(request, "/ok.flac\n\n");
}

// A name may hold a line end (and a backslash, the escape's own sign): it travels whole, in
// one request or cut into several, and is read back byte for byte.
TEST(HandOverRequest, NamesWithLineEndsAndBackslashesTravelWhole) {
  const std::vector<std::string> files{"/music/two\nlines.flac", "/music/a\nb\n.flac", "/music/back\\slash\\n.flac",
                                       "/music/end\\", "/music/\n\\\n/x.wav"};
  const std::string request = HandOverRequest::encode(files);
  const auto whole = HandOverRequest::parse(request);
  ASSERT_EQ(whole.status, Status::Complete);
  EXPECT_EQ(whole.files, files);
  // The request's own line ends stay the only ones: a cut before its end is never complete.
  for (size_t cut = 0; cut < request.size(); ++cut)
    EXPECT_EQ(HandOverRequest::parse(std::string_view(request).substr(0, cut)).status, Status::Incomplete) << cut;
  std::vector<std::string> batched;
  for (const std::string& batch : HandOverRequest::encodeBatches(files)) {
    const auto parsed = HandOverRequest::parse(batch);
    batched.insert(batched.end(), parsed.files.begin(), parsed.files.end());
  }
  EXPECT_EQ(batched, files);
}

// What a stranger writes with an escape the request does not know is left out, never guessed.
TEST(HandOverRequest, UnknownEscapesAreLeftOut) {
  const auto parsed = HandOverRequest::parse("/a\\tb.flac\n/bad\\x.flac\n/end\\\n/ok\\n.flac\n\n");
  EXPECT_EQ(parsed.status, Status::Complete);
  EXPECT_EQ(parsed.files, (std::vector<std::string>{"/ok\n.flac"}));
}

}  // namespace
