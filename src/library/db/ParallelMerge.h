// Work spread over threads, and sorted lists merged a range per thread: how the whole-library
// lists are put in order after their shares were read side by side.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// Calls `work` with 0 .. count-1 on up to `threads` threads (this one among them), each
// taking the next index left.
inline void forEachInParallel(size_t count, size_t threads, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> helpers;
  for (size_t t = 1; t < std::min(count, threads); ++t) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the ones there (and this thread) do it all
    }
  }
  run();
  for (auto& helper : helpers) helper.join();
}

// A range of a merge of sorted lists: [begins[i], ends[i]) of each list, going to the
// merged list's [begin, end).
struct MergePart {
  std::vector<size_t> begins, ends;
  size_t begin = 0, end = 0;
};

// Cuts the merge of the lists (each sorted by `before`, no two elements equal) into up to
// `count` parts of about equal size, cut at elements sampled evenly from every list.
template <class Key, class Before>
std::vector<MergePart> cutForMerge(const std::vector<std::vector<Key>*>& lists,
                                   size_t count, const Before& before) {
  std::vector<const Key*> samples;
  for (const auto* keys : lists)
    for (size_t j = 1; j < count; ++j)
      if (!keys->empty()) samples.push_back(&(*keys)[keys->size() * j / count]);
  std::sort(samples.begin(), samples.end(),
            [&](const Key* a, const Key* b) { return before(*a, *b); });
  std::vector<const Key*> cuts;  // count - 1 of them, evenly among the samples
  for (size_t j = 1; j < count && !samples.empty(); ++j)
    cuts.push_back(samples[samples.size() * j / count]);
  std::vector<MergePart> parts;
  std::vector<size_t> at(lists.size(), 0);
  size_t position = 0;
  for (size_t c = 0; c <= cuts.size(); ++c) {
    MergePart part;
    part.begins = at;
    part.begin = position;
    for (size_t i = 0; i < lists.size(); ++i) {
      const auto& keys = *lists[i];
      at[i] = c < cuts.size()
                  ? static_cast<size_t>(std::lower_bound(keys.begin() + at[i], keys.end(),
                                                         *cuts[c], before) - keys.begin())
                  : keys.size();
      position += at[i] - part.begins[i];
    }
    part.ends = at;
    part.end = position;
    if (part.end > part.begin) parts.push_back(std::move(part));
  }
  return parts;
}

// Merges one part: `take(position, key)` sees its elements in order, with their place in the
// merged list; it may move from an element, which is not compared again.
template <class Key, class Before, class Take>
void mergePart(const std::vector<std::vector<Key>*>& lists, const MergePart& part,
               const Before& before, const Take& take) {
  // Heads of the lists (list, position), the first in order on top.
  std::vector<std::pair<size_t, size_t>> heads;
  for (size_t i = 0; i < lists.size(); ++i)
    if (part.begins[i] < part.ends[i]) heads.emplace_back(i, part.begins[i]);
  const auto after = [&](const std::pair<size_t, size_t>& a, const std::pair<size_t, size_t>& b) {
    return before((*lists[b.first])[b.second], (*lists[a.first])[a.second]);
  };
  std::make_heap(heads.begin(), heads.end(), after);
  for (size_t position = part.begin; !heads.empty(); ++position) {
    std::pop_heap(heads.begin(), heads.end(), after);
    auto& [list, k] = heads.back();
    take(position, (*lists[list])[k]);
    if (++k < part.ends[list]) std::push_heap(heads.begin(), heads.end(), after);
    else heads.pop_back();
  }
}
