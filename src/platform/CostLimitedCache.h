// A thread-safe object cache with a total cost limit, in the manner of a phone platform's
// object cache: every entry carries a cost (for bitmaps, their bytes), and storing an entry
// evicts the least recently used ones until the total is within the limit again. An entry
// that alone costs more than the limit is not kept. A limit of 0 sets no limit.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace platform {

template <class Key, class Object, class Hash = std::hash<Key>>
class CostLimitedCache {
 public:
  explicit CostLimitedCache(uint64_t totalCostLimit = 0) : totalCostLimit_(totalCostLimit) {}
  CostLimitedCache(const CostLimitedCache&) = delete;
  CostLimitedCache& operator=(const CostLimitedCache&) = delete;

  // The entry under the key, which becomes the most recently used; null when absent.
  std::shared_ptr<const Object> objectForKey(const Key& key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, found->second);
    return found->second->object;
  }

  // Stores the object under the key, replacing an earlier entry, and evicts the least
  // recently used entries beyond the limit. False (and nothing kept under the key) for a null
  // object or one whose cost alone is over the limit.
  bool setObject(const Key& key, std::shared_ptr<const Object> object, uint64_t cost) {
    std::list<Entry> evicted;  // released outside the lock
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
      totalCost_ -= found->second->cost;
      evicted.splice(evicted.end(), order_, found->second);
      index_.erase(found);
    }
    if (!object || (totalCostLimit_ != 0 && cost > totalCostLimit_)) return false;
    order_.push_front(Entry{key, std::move(object), cost});
    index_.emplace(key, order_.begin());
    totalCost_ += cost;
    evictBeyondLimit(evicted);
    return true;
  }

  void removeObjectForKey(const Key& key) {
    std::list<Entry> evicted;
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return;
    totalCost_ -= found->second->cost;
    evicted.splice(evicted.end(), order_, found->second);
    index_.erase(found);
  }

  void removeAllObjects() {
    std::list<Entry> evicted;
    std::lock_guard lock(mutex_);
    evicted.swap(order_);
    index_.clear();
    totalCost_ = 0;
  }

  uint64_t totalCostLimit() const {
    std::lock_guard lock(mutex_);
    return totalCostLimit_;
  }
  // A lower limit evicts at once.
  void setTotalCostLimit(uint64_t limit) {
    std::list<Entry> evicted;
    std::lock_guard lock(mutex_);
    totalCostLimit_ = limit;
    evictBeyondLimit(evicted);
  }
  uint64_t totalCost() const {
    std::lock_guard lock(mutex_);
    return totalCost_;
  }
  size_t count() const {
    std::lock_guard lock(mutex_);
    return index_.size();
  }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Object> object;
    uint64_t cost = 0;
  };

  void evictBeyondLimit(std::list<Entry>& evicted) {
    while (totalCostLimit_ != 0 && totalCost_ > totalCostLimit_ && !order_.empty()) {
      auto last = std::prev(order_.end());
      totalCost_ -= last->cost;
      index_.erase(last->key);
      evicted.splice(evicted.end(), order_, last);
    }
  }

  mutable std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<Key, typename std::list<Entry>::iterator, Hash> index_;
  uint64_t totalCostLimit_;
  uint64_t totalCost_ = 0;
};

}  // namespace platform
