/*
 * Answers HTTP requests from an in-memory map of paths to contents, behind a queue of one-shot
 * answers for each path. Tests fill both while the server calls handle, so mutex_ guards them.
 */
#include "fakes/stores/FakeDemoServer.h"

#include <memory>

FakeDemoServer::FakeDemoServer() : server_([this](const fakehttp::Request& request) { return handle(request); }) {}

FakeDemoServer::~FakeDemoServer() = default;

void FakeDemoServer::setFile(const std::string& path, std::string content) {
  std::lock_guard lock(mutex_);
  files_[path] = std::make_shared<const std::string>(std::move(content));
}

void FakeDemoServer::scriptResponse(const std::string& path, fakehttp::Response response) {
  std::lock_guard lock(mutex_);
  scripted_[path].push_back(std::move(response));
}

fakehttp::Response FakeDemoServer::handle(const fakehttp::Request& request) {
  std::shared_ptr<const std::string> file;
  {
    std::lock_guard lock(mutex_);
    // Scripted answers come before the method and folder checks, so they work for a path outside
    // them too.
    if (auto it = scripted_.find(request.path); it != scripted_.end() && !it->second.empty()) {
      fakehttp::Response response = std::move(it->second.front());
      it->second.pop_front();
      return response;
    }
    if (request.method != "GET" || request.path.rfind("/music/when/", 0) != 0) return fakehttp::Response::text(404, "not found");
    auto it = files_.find(request.path);
    if (it == files_.end()) return fakehttp::Response::text(404, "not found");
    // Sharing ownership keeps this content alive if setFile replaces it before the copy below,
    // which is made outside the lock.
    file = it->second;
  }
  fakehttp::Response response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/octet-stream"}};
  response.body = *file;
  return response;
}
