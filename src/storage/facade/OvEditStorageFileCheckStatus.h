// The files a user has ticked while editing a folder of a storage accessory. The editing
// screens hand the same object from folder to folder, so ticks survive moving between them.
// Members are file URLs as text; folders are never members.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "platform/Url.h"

class OvEditStorageFileCheckStatus {
 public:
  std::set<std::string> filePaths;

  void setCheckFileURL(const platform::Url& url, bool checked) {
    if (!url.isValid()) return;
    if (checked) filePaths.insert(url.string());
    else filePaths.erase(url.string());
  }
  bool isCheckFileURL(const platform::Url& url) const { return url.isValid() && filePaths.count(url.string()) > 0; }
  size_t checkCount() const { return filePaths.size(); }
  // In URL order, so that copies and moves run in a stable order.
  std::vector<platform::Url> checkURLs() const {
    std::vector<platform::Url> urls;
    urls.reserve(filePaths.size());
    for (const std::string& text : filePaths) urls.push_back(platform::Url::parse(text));
    return urls;
  }
  void reset() { filePaths.clear(); }
};
