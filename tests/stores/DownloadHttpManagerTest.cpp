/*
 * Drives DownloadHttpManager against a loopback HTTP server and checks how its transfers end: with
 * the whole file or with a reason, and with nothing left in the temporary folder. A test takes a
 * manager from the fixture, attaches a DownloadOutcome to it, starts a transfer and waits for the
 * outcome. The handlers fill that outcome on another thread, so its mutex and condition variable
 * join the two sides. The managers of one test share a worker, a hand-moved clock and a folder,
 * which lets a test force an idle time-out or see leftovers of several transfers. Attaching has to
 * come before starting, or early reports would be lost.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fakes/ManualClock.h"
#include "fakes/http/LoopbackHttpServer.h"
#include "platform/MainQueue.h"
#include "stores/net/DownloadHttpManager.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;
using fakehttp::Request;
using fakehttp::Response;

// The i / 251 term keeps the content from repeating every 256 bytes, so a misplaced block shows up
// in a comparison. Byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1; without the term both
// would be 0.
std::string filePattern(size_t bytes) {
  std::string out(bytes, '\0');
  for (size_t i = 0; i < bytes; ++i) out[i] = char((i * 7 + i / 251) & 0xFF);
  return out;
}

// What one transfer reported, filled from its queue.
struct DownloadOutcome {
  // Guards the fields below, which the handlers write while a test may be waiting on or reading
  // them.
  std::mutex mutex;
  std::condition_variable changed;
  // A count and not a flag, so that a second completion can be told from the first.
  int completions = 0;
  bool completedOnMain = false;
  // Has to be found out inside the completion block, because the temporary file is removed once
  // that block returns. The content is read there for the same reason.
  bool fileExistedInBlock = false;
  std::string content;
  std::optional<std::filesystem::path> file;
  std::optional<platform::Error> error;
  std::vector<std::pair<int64_t, int64_t>> progress;

  // Both handlers capture this, so the outcome has to outlive their last call. The tests declare
  // it before the manager, which makes it the later of the two to be destroyed.
  void attach(DownloadHttpManager& manager) {
    manager.setHandlerProgress([this](DownloadHttpManager&, int64_t written, int64_t expected) {
      std::lock_guard lock(mutex);
      progress.emplace_back(written, expected);
      changed.notify_all();
    });
    manager.setHandler([this](DownloadHttpManager& m, const std::optional<std::filesystem::path>& f,
                              const std::optional<platform::Error>& e) {
      std::lock_guard lock(mutex);
      // The count goes up before the other fields are set, but the lock is held to the end of the
      // block, so a woken waiter sees them all filled.
      ++completions;
      completedOnMain = platform::MainQueue::isMainThread();
      file = f;
      error = e;
      if (f) {
        // While the block runs, the manager's own location has to agree with the path it was
        // handed.
        fileExistedInBlock = std::filesystem::exists(*f) && m.location() == f;
        content = testsupport::readFile(*f);
      }
      changed.notify_all();
    });
  }
  // Until the transfer reported `bytes` written (the client holds them, not only the server sent them).
  bool waitForProgress(int64_t bytes) {
    std::unique_lock lock(mutex);
    // The condition is tested under the lock before sleeping, so a report that came earlier still
    // counts. The emptiness test has to come first, as back() needs an element. The result is
    // false if the limit passes.
    return changed.wait_for(lock, testsupport::kHangLimit,
                            [&] { return !progress.empty() && progress.back().first >= bytes; });
  }
  bool wait() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, testsupport::kHangLimit, [&] { return completions > 0; });
  }
};

class DownloadHttpManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { temp_ = testsupport::makeTempDir("downloads"); }
  // Managers made here share worker_, so advancing clock_ reaches their time-outs, and share
  // temp_, so one look at the folder covers them all.
  std::shared_ptr<DownloadHttpManager> make() {
    auto manager = DownloadHttpManager::create(worker_);
    manager->setTemporaryFolder(temp_);
    return manager;
  }
  // The file goes right after the completion block returns: waits for that (only a leak
  // reaches the limit).
  bool tempEmpty() {
    // Measured in real time: clock_ moves when a test advances it, and a limit taken from it would
    // not pass in this loop.
    const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
    while (!testsupport::namesIn(temp_).empty()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Has to stay above worker_: members are initialized in declaration order, and worker_ is
  // created from this clock.
  ManualClock clock_;
  std::shared_ptr<platform::HttpWorker> worker_ = platform::HttpWorker::create(clock_);
  std::filesystem::path temp_;
};

// Every kind of answer a file server can give, and what the transfer makes of it.
TEST_F(DownloadHttpManagerTest, EndsOnceWithTheWholeFileOrAReasonAndLeavesNoPartialFile) {
  const std::string file = filePattern(300000);
  struct Case {
    const char* name;
    // Builds a new response per request, because the same case is served once directly and once
    // behind a redirect.
    std::function<Response()> answer;
    bool succeeds;
    // Domain and code are read just for cases that fail; the succeeding ones leave the domain
    // null.
    const char* domain;
    long code;
  };
  const std::vector<Case> cases = {
      {"200 with length", [&] { return Response::text(200, file, "audio/flac"); }, true, nullptr, 0},
      {"200 without length",
       [&] {
         Response r = Response::text(200, file);
         r.sendLength = false;
         return r;
       },
       true, nullptr, 0},
      {"404", [] { return Response::text(404, "no such file"); }, false, DownloadHttpManagerErrorDomain,
       kDownloadErrorBadStatus},
      {"500", [] { return Response::text(500, "broken"); }, false, DownloadHttpManagerErrorDomain, kDownloadErrorBadStatus},
      {"202 with a short body", [] { return Response::text(202, "wait"); }, false, DownloadHttpManagerErrorDomain,
       kDownloadErrorAccepted},
      {"reset at half",
       [&] {
         Response r = Response::text(200, file);
         // The connection breaks after 150000 of 300000 bytes, and the half that did arrive must
         // not be handed over as a file.
         r.resetAt = file.size() / 2;
         return r;
       },
       false, platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost},
      {"length announced longer than sent",
       [&] {
         Response r = Response::text(200, file);
         // The announced length is 301000 while 300000 bytes are sent, so the end of the
         // connection comes too early and counts as a lost connection, even though the content is
         // all there.
         r.lengthError = 1000;
         return r;
       },
       false, platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost},
      {"drip",
       [&] {
         // 5000 bytes in pieces of 700 make seven full pieces and a last one of 100, so slow,
         // uneven arrival is covered too.
         Response r = Response::text(200, file.substr(0, 5000));
         r.dripBytes = 700;
         r.dripPause = 1ms;
         return r;
       },
       true, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakehttp::LoopbackHttpServer server([&](const Request& request) {
      // The second path leads to the same answer by way of a redirect. The expectations are
      // shared, so a redirect may change neither the result nor the progress counts.
      if (request.path == "/moved") return Response::redirect("/file");
      return c.answer();
    });
    for (const char* path : {"/file", "/moved"}) {
      SCOPED_TRACE(path);
      DownloadOutcome outcome;
      auto manager = make();
      outcome.attach(*manager);
      manager->startConnectionWithURL(server.baseUrl() + path);
      ASSERT_TRUE(outcome.wait());
      // Declared after the outcome and the manager, so it is released before either goes away at
      // the end of the loop body.
      std::lock_guard lock(outcome.mutex);
      EXPECT_EQ(outcome.completions, 1);
      EXPECT_FALSE(outcome.completedOnMain);
      if (c.succeeds) {
        ASSERT_FALSE(outcome.error) << outcome.error->description;
        EXPECT_TRUE(outcome.fileExistedInBlock);
        // The shorter expectation is picked by the case's name. Renaming "drip", or adding another
        // succeeding case with a different body, means changing this line as well.
        const std::string expected = std::string(c.name) == "drip" ? file.substr(0, 5000) : file;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of up to 300000
        // bytes.
        EXPECT_TRUE(outcome.content == expected);
        ASSERT_FALSE(outcome.progress.empty());
        EXPECT_EQ(outcome.progress.back().first, int64_t(expected.size()));
        // Written counts may repeat but not go back, which would happen if a count started over in
        // the middle of a transfer.
        for (size_t i = 1; i < outcome.progress.size(); ++i)
          EXPECT_LE(outcome.progress[i - 1].first, outcome.progress[i].first);
      } else {
        ASSERT_TRUE(outcome.error);
        EXPECT_FALSE(outcome.file);
        EXPECT_EQ(outcome.error->domain, c.domain);
        EXPECT_EQ(outcome.error->code, c.code) << outcome.error->description;
      }
    }
    // The temporary file is gone after the block, whatever happened.
    EXPECT_TRUE(tempEmpty());
  }
}

// A body that ends with its connection looks the same whole or cut short, so a store file needs
// a known end; a plain transfer's caller checks the length itself. No transfer asks for a range:
// a 206 is never the whole file.
TEST_F(DownloadHttpManagerTest, AStoreFileIsTakenOnlyWhenItsEndIsKnownAndNoTransferTakesA206) {
  const std::string file = filePattern(20000);
  // Writes the chunk framing into the body by hand. 20000 bytes become pieces of 7000, 7000 and
  // 6000, with the hexadecimal sizes 1b58, 1b58 and 1770; substr shortens the last one by itself.
  auto chunked = [&](bool lastChunk) {
    Response r;
    r.headers = {{"Transfer-Encoding", "chunked"}};
    // A chunked body carries its own end, and HTTP does not allow a Content-Length beside it.
    r.sendLength = false;
    for (size_t at = 0; at < file.size(); at += 7000) {
      const std::string piece = file.substr(at, 7000);
      char size[16];
      std::snprintf(size, sizeof size, "%zx", piece.size());
      r.body += std::string(size) + "\r\n" + piece + "\r\n";
    }
    // The zero-size chunk is what marks the end. Without it all 20000 bytes have arrived, and the
    // transfer must still fail.
    if (lastChunk) r.body += "0\r\n\r\n";
    return r;
  };
  struct Outcome {
    bool succeeds;
    const char* domain;
    long code;
  };
  const Outcome whole{true, nullptr, 0};
  const Outcome lost{false, platform::kHttpErrorDomain, platform::kHttpErrorNetworkConnectionLost};
  const Outcome partial{false, DownloadHttpManagerErrorDomain, kDownloadErrorPartialContent};
  struct Case {
    const char* name;
    std::function<Response()> answer;
    // What the store forms and the plain form have to report for the same answer. The two differ
    // in one row, the body without a length, which the plain form accepts and the store forms
    // refuse.
    Outcome store, plain;
    std::string received;  // what a transfer that succeeds hands over
  };
  const std::vector<Case> cases = {
      {"length met", [&] { return Response::text(200, file); }, whole, whole, file},
      {"no length, the body cut short",
       [&] {
         Response r = Response::text(200, file.substr(0, 5000));
         r.sendLength = false;
         return r;
       },
       {false, DownloadHttpManagerErrorDomain, kDownloadErrorUnknownLength}, whole, file.substr(0, 5000)},
      {"206 of 4 bytes", [] { return Response::text(206, "RIFF"); }, partial, partial, ""},
      {"chunked to its last chunk", [&] { return chunked(true); }, whole, whole, file},
      {"chunked, cut before its last chunk", [&] { return chunked(false); }, lost, lost, ""},
  };
  struct Form {
    const char* name;
    std::function<void(DownloadHttpManager&, const std::string&)> start;
    // Selects which of a case's two expected outcomes applies to this form.
    bool store;
  };
  const std::vector<Form> forms = {
      {"plain", [](DownloadHttpManager& m, const std::string& url) { m.startConnectionWithURL(url); }, false},
      {"mora", [](DownloadHttpManager& m, const std::string& url) { m.startMoraConnectionWithURL(url, "ua", "S=1"); }, true},
      {"e-orvalo", [](DownloadHttpManager& m, const std::string& url) { m.startEOrvaloConnectionWithURL(url, "t"); }, true},
      {"ototoy", [](DownloadHttpManager& m, const std::string& url) { m.startOtotoyConnectionWithURL(url, "t"); }, true},
  };
  for (const Case& c : cases) {
    // The forms fetch the same URL in turn. Each is waited for before the next starts, since a
    // store URL that is still being fetched is refused.
    fakehttp::LoopbackHttpServer server([&](const Request&) { return c.answer(); });
    for (const Form& form : forms) {
      SCOPED_TRACE(std::string(c.name) + ", " + form.name);
      const Outcome& expected = form.store ? c.store : c.plain;
      DownloadOutcome outcome;
      auto manager = make();
      outcome.attach(*manager);
      form.start(*manager, server.baseUrl() + "/file");
      ASSERT_TRUE(outcome.wait());
      std::lock_guard lock(outcome.mutex);
      if (expected.succeeds) {
        EXPECT_FALSE(outcome.error) << outcome.error->description;
        EXPECT_TRUE(outcome.content == c.received);
      } else if (!outcome.error) {
        // Records the failure and goes on with the remaining forms; reading the missing error in
        // the branch below would be undefined.
        ADD_FAILURE() << "taken as the whole file";
      } else {
        EXPECT_FALSE(outcome.file);
        EXPECT_EQ(outcome.error->domain, expected.domain);
        EXPECT_EQ(outcome.error->code, expected.code) << outcome.error->description;
      }
    }
    EXPECT_TRUE(tempEmpty());
  }
}

// Past a file size limit (ulimit -f) the write fails: the transfer says why and keeps nothing.
TEST_F(DownloadHttpManagerTest, AFilePastTheSizeLimitFailsWithThatReasonAndLeavesNoFile) {
  const std::string file = filePattern(300000);
  fakehttp::LoopbackHttpServer server([&](const Request&) { return Response::text(200, file); });
  DownloadOutcome outcome;
  {
    // 65536 bytes against a file of 300000, so the write has to fail partway. The scope holds the
    // wait as well, keeping the limit in place until the transfer has ended, while the outcome
    // lives outside it to be read afterwards.
    ScopedFileSizeLimit limit(64 * 1024);
    auto manager = make();
    outcome.attach(*manager);
    manager->startOtotoyConnectionWithURL(server.baseUrl() + "/file", "t");
    ASSERT_TRUE(outcome.wait());
  }
  std::lock_guard lock(outcome.mutex);
  ASSERT_TRUE(outcome.error);
  EXPECT_FALSE(outcome.file);
  EXPECT_EQ(outcome.error->domain, kPosixErrorDomain);
  EXPECT_EQ(outcome.error->code, kPosixErrorFileTooLarge);
  EXPECT_NE(outcome.error->description.find("larger than this system allows"), std::string::npos)
      << outcome.error->description;
  EXPECT_TRUE(tempEmpty());
}

// A running transfer holds its file locked, whichever process runs it: only files of the
// transfers' own naming that nobody holds are what a killed program left.
TEST_F(DownloadHttpManagerTest, ATransferRemovesOnlyTheFilesAKilledTransferLeftInItsFolder) {
  const auto outside = testsupport::makeTempDir("outside");
  testsupport::writeFile(outside / "song.flac", "music");
  // mkstemp fills in the six X characters in this very string and creates the file. Nobody holds
  // it locked and its name is not in the kept set, so the transfer has to remove it.
  std::string older = (temp_ / "download-XXXXXX").string();
  const int olderFd = ::mkstemp(older.data());  // as an earlier version made them
  ASSERT_GE(olderFd, 0);
  ::close(olderFd);
  // Each name fails one condition for removal: Live12 is locked, abc and abc1234 have three and
  // seven characters instead of six, ab_c12 has an underscore, upload- is another prefix, DiR123
  // is a directory and LnK123 a symbolic link.
  const std::set<std::string> kept = {"download-Live12", "download-abc",    "download-abc1234", "download-ab_c12",
                                      "upload-AbC123",   "download-DiR123", "download-LnK123"};
  // Of these five, download-AbC123 alone has the right form, is a plain file and is unlocked, so
  // it is the one expected to go.
  for (const char* name : {"download-AbC123", "download-abc", "download-abc1234", "download-ab_c12", "upload-AbC123"})
    testsupport::writeFile(temp_ / name, "partial");
  std::filesystem::create_directory(temp_ / "download-DiR123");
  std::filesystem::create_symlink(outside / "song.flac", temp_ / "download-LnK123");
  // Another program's transfer, still running.
  testsupport::writeFile(temp_ / "download-Live12", "partial");
  const int live = ::open((temp_ / "download-Live12").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  // flock locks belong to the open file description, not to the process. A second open of this
  // file within the test program therefore conflicts with this one, just as it would from another
  // program.
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, "file"); });
  DownloadOutcome outcome;
  // Made after the files are laid out, so that the cleaning finds them in place.
  auto manager = make();
  outcome.attach(*manager);
  manager->startConnectionWithURL(server.baseUrl() + "/file");
  ASSERT_TRUE(outcome.wait());
  EXPECT_FALSE(outcome.error);
  // The transfer's own file goes right after its block.
  const auto limit = std::chrono::steady_clock::now() + testsupport::kHangLimit;
  while (testsupport::namesIn(temp_) != kept && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
  // Compared again after the loop, so that running into the limit shows which names differ.
  EXPECT_EQ(testsupport::namesIn(temp_), kept);
  // Removing or emptying through the link would have reached this file outside the folder.
  EXPECT_EQ(testsupport::readFile(outside / "song.flac"), "music");
  EXPECT_EQ(testsupport::readFile(temp_ / "download-Live12"), "partial");
  ::close(live);
}

// Two store transfers are started before either is waited for, so the 202 that ends the first may
// arrive while the second is running and must leave it alone.
TEST_F(DownloadHttpManagerTest, A202ReportsItsCountsToProgressAndEndsOnlyItsOwnTransfer) {
  const std::string file = filePattern(4000);
  fakehttp::LoopbackHttpServer server([&](const Request& request) {
    if (request.path == "/preparing") return Response::text(202, "wait");
    return Response::text(200, file);
  });
  DownloadOutcome preparing, other;
  auto first = make();
  auto second = make();
  preparing.attach(*first);
  other.attach(*second);
  first->startOtotoyConnectionWithURL(server.baseUrl() + "/preparing", "token");
  second->startOtotoyConnectionWithURL(server.baseUrl() + "/file", "token");
  ASSERT_TRUE(preparing.wait());
  ASSERT_TRUE(other.wait());
  EXPECT_EQ(preparing.error->code, kDownloadErrorAccepted);
  ASSERT_EQ(preparing.progress.size(), 1u);
  // "wait" is four bytes long: the announced length is reported as expected, with nothing counted
  // as written.
  EXPECT_EQ(preparing.progress[0], std::make_pair(int64_t(0), int64_t(4)));
  EXPECT_EQ(first->statusCode(), 202);
  EXPECT_FALSE(other.error);
  EXPECT_TRUE(other.content == file);
}

// Both halves need a transfer that is surely in progress, so the server stops partway through the
// body and the test waits for that stall before it acts.
TEST_F(DownloadHttpManagerTest, CancelAndIdleTimeOutEndTheTransferOnceWithoutAFile) {
  const std::string file = filePattern(100000);
  fakehttp::LoopbackHttpServer server([&](const Request&) {
    Response r = Response::text(200, file);
    // The server holds back after 1000 of 100000 bytes, leaving the transfer open with nothing
    // arriving.
    r.stallAt = 1000;
    return r;
  });
  {
    DownloadOutcome outcome;
    auto manager = make();
    outcome.attach(*manager);
    manager->startConnectionWithURL(server.baseUrl() + "/file");
    ASSERT_TRUE(server.waitForStalls(1, testsupport::kHangLimit));
    manager->cancel();
    ASSERT_TRUE(outcome.wait());
    manager->cancel();  // a second cancel changes nothing
    EXPECT_EQ(outcome.error->domain, platform::kHttpErrorDomain);
    EXPECT_EQ(outcome.error->code, platform::kHttpErrorCancelled);
    EXPECT_EQ(outcome.completions, 1);
  }
  server.releaseStalls();
  {
    // Twenty seconds of silence on the test's clock end a store transfer; nineteen do not.
    DownloadOutcome outcome;
    auto manager = make();
    outcome.attach(*manager);
    manager->startOtotoyConnectionWithURL(server.baseUrl() + "/file", "t");
    // The stall count runs on from the first half: one for the cancelled transfer and one for
    // this.
    ASSERT_TRUE(server.waitForStalls(2, testsupport::kHangLimit));
    // A stall on the server's side does not prove that the client has read the bytes. If they came
    // in after the clock had moved, the silence would start later and twenty seconds would not be
    // reached.
    ASSERT_TRUE(outcome.waitForProgress(1000));
    clock_.advance(19s);
    {
      // The inner scope releases this lock before outcome.wait() below takes the same mutex;
      // holding it across that call would deadlock.
      std::unique_lock lock(outcome.mutex);
      // 200 ms of real time give a time-out that fires too early the chance to show. The wait
      // releases the mutex meanwhile, so the handler could report it.
      EXPECT_FALSE(outcome.changed.wait_for(lock, 200ms, [&] { return outcome.completions > 0; }));
    }
    // 19 s + 1 s brings the silence to exactly 20 s, which already has to end the transfer.
    clock_.advance(1s);
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.error->code, platform::kHttpErrorTimedOut);
  }
  EXPECT_TRUE(tempEmpty());
}

TEST_F(DownloadHttpManagerTest, EachRequestFormSendsItsMethodHeadersAndNoCookiesOfItsOwn) {
  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, "x"); });
  const std::string url = server.baseUrl() + "/track?id=1";
  const std::string agent(64, 'a');
  struct Form {
    const char* name;
    std::function<void(DownloadHttpManager&)> start;
    const char* method;
    // An empty userAgent means the header is not checked, whereas an empty cookie means that no
    // Cookie header may be sent.
    std::optional<std::string> userAgent, cookie;
  };
  const std::vector<Form> forms = {
      {"plain", [&](DownloadHttpManager& m) { m.startConnectionWithURL(url); }, "GET", std::nullopt, std::nullopt},
      {"mora", [&](DownloadHttpManager& m) { m.startMoraConnectionWithURL(url, agent, "JSESSIONID=abc"); }, "POST", agent,
       "JSESSIONID=abc"},
      {"e-orvalo", [&](DownloadHttpManager& m) { m.startEOrvaloConnectionWithURL(url, "secret-token"); }, "GET",
       std::nullopt, std::nullopt},
      {"ototoy", [&](DownloadHttpManager& m) { m.startOtotoyConnectionWithURL(url, "tok123"); }, "GET", std::nullopt,
       "app_token=tok123"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // Drops the previous form's request, so the count of one below belongs to this form.
    server.clearRequests();
    DownloadOutcome outcome;
    auto manager = make();
    outcome.attach(*manager);
    form.start(*manager);
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, form.method);
    EXPECT_EQ(requests[0].target, "/track?id=1");
    EXPECT_EQ(requests[0].body, "");
    if (form.userAgent) {
      EXPECT_EQ(requests[0].header("User-Agent"), form.userAgent);
    }
    EXPECT_EQ(requests[0].header("Cookie"), form.cookie);
    // With the target and the empty body already checked, this leaves no place in the request
    // where the e-orvalo token could have gone out.
    for (const auto& [name, value] : requests[0].headers) EXPECT_EQ(value.find("secret-token"), std::string::npos);
  }
}

// Tokens and cookies come from the stores: one with a control character would end its header
// line and start others, so the transfer ends at once, sends nothing and leaves the URL free.
TEST_F(DownloadHttpManagerTest, AHeaderValueWithAControlCharacterEndsTheTransferUnsent) {
  fakehttp::LoopbackHttpServer server([](const Request&) { return Response::text(200, "x"); });
  const std::string url = server.baseUrl() + "/track?id=1";
  struct Form {
    const char* name;
    std::function<void(DownloadHttpManager&)> start;
  };
  // Covers CR LF, a lone CR, a lone LF, NUL and DEL. The NUL value is built with an explicit
  // length of 5; from a plain literal the string would stop at "tok" and be a valid token.
  const std::vector<Form> forms = {
      {"mora agent", [&](DownloadHttpManager& m) { m.startMoraConnectionWithURL(url, "agent\r\nX-Injected: 1", "S=abc"); }},
      {"mora session", [&](DownloadHttpManager& m) { m.startMoraConnectionWithURL(url, "agent", "S=abc\rX-Injected: 1"); }},
      {"ototoy line feed", [&](DownloadHttpManager& m) { m.startOtotoyConnectionWithURL(url, "tok\nX-Injected: 1"); }},
      {"ototoy NUL", [&](DownloadHttpManager& m) { m.startOtotoyConnectionWithURL(url, std::string("tok\0X", 5)); }},
      {"ototoy DEL", [&](DownloadHttpManager& m) { m.startOtotoyConnectionWithURL(url, "tok\x7f"); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    DownloadOutcome outcome;
    auto manager = make();
    outcome.attach(*manager);
    form.start(*manager);
    ASSERT_TRUE(outcome.wait());
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.error);
    EXPECT_FALSE(outcome.file);
    // Requests are not cleared between the forms, so one that slipped out earlier would still show
    // here.
    EXPECT_TRUE(server.requests().empty());
  }
  // The same URL with valid values: it succeeds just if the refused transfers gave the URL up, and
  // a count of one request confirms that they sent none.
  DownloadOutcome clean;
  auto manager = make();
  clean.attach(*manager);
  manager->startMoraConnectionWithURL(url, "agent", "S=abc");
  ASSERT_TRUE(clean.wait());
  EXPECT_FALSE(clean.error);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(tempEmpty());
}

TEST_F(DownloadHttpManagerTest, RefusesAddressesOtherThanHttpsOrLoopbackHttpAndSecondTransfersOfOneUrl) {
  // The ftp address names the loopback host, which shows that the scheme counts too; the plain
  // http address fails for its host.
  for (const char* url : {"file:///etc/passwd", "http://example.invalid/a.flac", "ftp://127.0.0.1/a", "not a url"}) {
    SCOPED_TRACE(url);
    DownloadOutcome outcome;
    auto manager = make();
    outcome.attach(*manager);
    manager->startConnectionWithURL(url);
    ASSERT_TRUE(outcome.wait());
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->code, platform::kHttpErrorUnsupportedURL);
  }
  fakehttp::LoopbackHttpServer server([](const Request&) {
    Response r = Response::text(200, "abc");
    // One of three bytes goes out, which keeps the first transfer running while the second asks
    // for the same URL.
    r.stallAt = 1;
    return r;
  });
  DownloadOutcome first, second;
  auto a = make();
  auto b = make();
  first.attach(*a);
  second.attach(*b);
  a->startMoraConnectionWithURL(server.baseUrl() + "/f", "ua", "c");
  // Ensures that the first transfer has reached the server before the second one starts; otherwise
  // the refusal would not be certain.
  ASSERT_TRUE(server.waitForStalls(1, testsupport::kHangLimit));
  b->startMoraConnectionWithURL(server.baseUrl() + "/f", "ua", "c");
  ASSERT_TRUE(second.wait());
  // The refusal arrives through the second manager's own completion handler, and the first
  // transfer goes on until it is cancelled.
  EXPECT_EQ(second.error->code, kDownloadErrorAlreadyRunning);
  a->cancel();
  ASSERT_TRUE(first.wait());
  // Once the first ended, the URL may be fetched again.
  server.releaseStalls();
  DownloadOutcome third;
  auto c = make();
  third.attach(*c);
  c->startMoraConnectionWithURL(server.baseUrl() + "/f", "ua", "c");
  // The second stall can come just from the third transfer, as the refused one sent nothing.
  // Reaching it proves that the URL was accepted again.
  ASSERT_TRUE(server.waitForStalls(2, testsupport::kHangLimit));
  c->cancel();
  ASSERT_TRUE(third.wait());
  EXPECT_EQ(third.error->code, platform::kHttpErrorCancelled);
  EXPECT_TRUE(tempEmpty());
}

}  // namespace
