// The program's end: platform::shutdownWorkers() ends every shared worker thread (the HTTP
// worker's, the pool's, and those of queues their own task destroyed) so that none runs while
// statics are destroyed, and work that comes later is run on its caller or refused, never lost
// on a thread that is gone. Shutting down is for good, so it runs in a child process of its own,
// against a peer in this process that never ends its answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"
#include "platform/DispatchQueue.h"
#include "platform/OperationQueue.h"
#include "platform/net/HttpWorker.h"
#include "support/ChildTest.h"
#include "support/TestSupport.h"
#include "support/Waits.h"

namespace {

using fakehttp::Request;
using fakehttp::Response;
using platform::DispatchQueue;
using platform::HttpWorker;

constexpr const char* kPeerVariable = "ORVALO_WORKER_SHUTDOWN_PEER";
constexpr const char* kQueuesVariable = "ORVALO_WORKER_SHUTDOWN_QUEUES";

// The names of this process's threads, sorted.
std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// An operation that drops the last reference to its own queue.
class DropOwnQueue : public platform::Operation {
 public:
  DropOwnQueue(std::shared_ptr<platform::OperationQueue> queue, std::shared_future<void> dropped,
               std::shared_ptr<std::promise<void>> gone)
      : queue_(std::move(queue)), dropped_(std::move(dropped)), gone_(std::move(gone)) {}

 protected:
  void main() override {
    dropped_.wait();
    queue_.reset();
    gone_->set_value();
  }

 private:
  std::shared_ptr<platform::OperationQueue> queue_;
  std::shared_future<void> dropped_;
  std::shared_ptr<std::promise<void>> gone_;
};

// The child of AtTheProgramsEndEveryWorkerThreadEndsAndLaterWorkIsNotLost.
TEST(WorkerShutdownChild, TheProgramsEnd) {
  const char* peer = std::getenv(kPeerVariable);
  if (!peer) GTEST_SKIP() << "only runs as the child of WorkerShutdown.AtTheProgramsEnd...";
  const std::vector<std::string> before = threadNames();

  // A transfer of the program's HTTP worker whose answer never ends.
  auto headArrived = std::make_shared<std::promise<void>>();
  auto transferEnded = std::make_shared<std::promise<long>>();
  platform::HttpRequest drip;
  drip.url = std::string(peer) + "/drip";
  platform::HttpCallbacks callbacks;
  callbacks.response = [headArrived](const platform::HttpResponseHead&) {
    headArrived->set_value();
    return true;
  };
  callbacks.complete = [transferEnded](const std::optional<platform::Error>& error, const platform::HttpResponseHead&) {
    transferEnded->set_value(error ? error->code : 0);
  };
  HttpWorker::shared()->start(drip, std::move(callbacks));
  ASSERT_EQ(headArrived->get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);

  // Pool tasks held at a gate while the end comes, and more queued after them.
  constexpr int kHeld = 3, kMore = 5;
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> gateOpen = gate->get_future().share();
  auto ran = std::make_shared<std::atomic<int>>(0);
  auto started = std::make_shared<std::latch>(kHeld);
  for (int i = 0; i < kHeld; ++i)
    DispatchQueue::globalAsync([=] {
      started->count_down();
      gateOpen.wait();
      ++*ran;
    });
  started->wait();
  for (int i = 0; i < kMore; ++i) DispatchQueue::globalAsync([=] { ++*ran; });

  // Queues whose last reference goes on their own thread: a serial queue with a task behind
  // (held at the gate), an operation queue, and an HTTP worker in its own completion. Each has
  // gone (and handed its thread over) before the end comes.
  auto dropped = std::make_shared<std::promise<void>>();
  std::shared_future<void> droppedDone = dropped->get_future().share();
  std::vector<std::shared_ptr<std::promise<void>>> gone;
  for (int i = 0; i < 3; ++i) gone.push_back(std::make_shared<std::promise<void>>());
  auto behindRan = std::make_shared<std::atomic<bool>>(false);
  auto serial = std::make_shared<DispatchQueue>("self-ending");
  serial->async([q = serial, droppedDone, gone = gone[0]]() mutable {
    droppedDone.wait();
    q.reset();
    gone->set_value();
  });
  serial->async([=] {
    gateOpen.wait();
    *behindRan = true;
  });
  serial.reset();
  auto operations = std::make_shared<platform::OperationQueue>("self-ending-ops");
  operations->addOperation(std::make_shared<DropOwnQueue>(operations, droppedDone, gone[1]));
  operations.reset();
  auto worker = HttpWorker::create();
  platform::HttpRequest quick;
  quick.url = std::string(peer) + "/quick";
  platform::HttpCallbacks own;
  own.complete = [keep = worker, droppedDone, gone = gone[2]](const std::optional<platform::Error>&,
                                                               const platform::HttpResponseHead&) mutable {
    droppedDone.wait();
    keep.reset();
    gone->set_value();
  };
  worker->start(quick, std::move(own));
  worker.reset();
  dropped->set_value();
  for (const auto& promise : gone) ASSERT_EQ(promise->get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);

  // The end: it waits for the held tasks, which go on only once it is under way.
  bool allEnded = false;
  {
    testsupport::WatchedThread end([&] { allEnded = platform::shutdownWorkers(testsupport::kHangLimit); });
    ASSERT_TRUE(end.waitUntilBlocked());
    gate->set_value();
  }
  EXPECT_TRUE(allEnded);
  auto transferCode = transferEnded->get_future();
  ASSERT_EQ(transferCode.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(transferCode.get(), platform::kHttpErrorCancelled);
  EXPECT_EQ(*ran, kHeld + kMore);
  EXPECT_TRUE(*behindRan);
  EXPECT_EQ(threadNames(), before) << "left running: " << joined(threadNames());

  // Afterwards: pool work runs on its caller, and the HTTP worker sends nothing.
  std::thread::id ranOn;
  DispatchQueue::globalAsync([&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  platform::HttpRequest after;
  after.url = std::string(peer) + "/after";
  const platform::HttpResult refused = HttpWorker::shared()->perform(after);
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code, platform::kHttpErrorCancelled);
  EXPECT_EQ(threadNames(), before) << "left running: " << joined(threadNames());
}

// The child of QueuesThatLiveOnAreWaitedForWithinTheBound: queues that live past the end, as a
// static one does. Answers through its exit status, as the program ends: 0 when the queue's held
// tasks had run when the end returned, and a queue stuck for good made the end report a thread
// still running.
TEST(WorkerShutdownChild, QueuesThatLiveOn) {
  if (!std::getenv(kQueuesVariable)) GTEST_SKIP() << "only runs as the child of WorkerShutdown.QueuesThatLiveOn...";
  // Never destroyed: their destructors would join their threads.
  auto* busy = new DispatchQueue("busy");
  auto gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> gateOpen = gate->get_future().share();
  auto ran = std::make_shared<std::atomic<int>>(0);
  busy->async([=] {
    gateOpen.wait();
    ++*ran;
  });
  busy->async([=] { ++*ran; });
  bool firstEnded = false;
  int ranAtEnd = -1;
  {
    testsupport::WatchedThread end([&] {
      firstEnded = platform::shutdownWorkers(testsupport::kHangLimit);
      ranAtEnd = *ran;
    });
    ASSERT_TRUE(end.waitUntilBlocked());
    gate->set_value();
  }

  // A call to a device that stopped answering, which nothing ends.
  auto* stuck = new DispatchQueue("stuck");
  auto never = std::make_shared<std::promise<void>>();
  auto stuckStarted = std::make_shared<std::promise<void>>();
  stuck->async([never = never->get_future().share(), stuckStarted] {
    stuckStarted->set_value();
    never.wait();
  });
  ASSERT_EQ(stuckStarted->get_future().wait_for(testsupport::kHangLimit), std::future_status::ready);
  const bool secondEnded = platform::shutdownWorkers(std::chrono::milliseconds(100));

  std::fflush(nullptr);
  // As the program does when a worker still runs: no static is destroyed.
  std::_Exit((firstEnded && ranAtEnd == 2 ? 0 : 1) + (secondEnded ? 2 : 0));
}

// The program's end waits, within its bound, for serial queues that live on: their tasks run
// before the end, and one stuck in a call that never ends is reported, so the program ends
// without destroying it rather than waiting in its destructor.
TEST(WorkerShutdown, QueuesThatLiveOnAreWaitedForWithinTheBound) {
  const testsupport::ChildEnd child =
      testsupport::runTestInChild("WorkerShutdownChild.QueuesThatLiveOn", {std::string(kQueuesVariable) + "=1"});
  EXPECT_FALSE(child.hung) << child.output;
  // 1: the busy queue's tasks had not run when the end returned; 2: the stuck queue went unreported.
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_FALSE(testsupport::hasSanitizerReport(child.output)) << child.output;
}

TEST(WorkerShutdown, AtTheProgramsEndEveryWorkerThreadEndsAndLaterWorkIsNotLost) {
  fakehttp::LoopbackHttpServer peer([](const Request& request) {
    if (request.path != "/drip") return Response::text(200, "ok");
    // Bytes keep coming, the answer never ends.
    Response drip = Response::text(200, std::string(1 << 20, 'x'));
    drip.stallAt = 16;
    drip.stallTrickle = std::chrono::milliseconds(50);
    return drip;
  });
  const testsupport::ChildEnd child = testsupport::runTestInChild("WorkerShutdownChild.TheProgramsEnd", {std::string(kPeerVariable) + "=" + peer.baseUrl()});
  EXPECT_FALSE(child.hung) << child.output;
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_FALSE(testsupport::hasSanitizerReport(child.output)) << child.output;
  std::vector<std::string> paths;
  for (const Request& request : peer.requests()) paths.push_back(request.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/drip", "/quick"}));
}

}  // namespace
