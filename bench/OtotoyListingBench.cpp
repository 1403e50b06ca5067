// The OTOTOY track list's peak memory against the size of its answer: answers of empty entries
// ("[{},{},...]") and of entries as the store writes them, all bought in the year listed, of 1, 4,
// 16 and 32 MB (the largest answer the client takes), each read in a child process of its own so
// that each peak is its own. Prints the answer, what was listed, the resident set before the
// read (the answer's text included) and its high-water mark during it, and the time.
//   ototoy_listing_bench [MB ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "stores/ototoy/OtotoyManager.h"

namespace {

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `bytes` of answer at most: empty entries, or whole tracks in albums of ten bought in 2024.
std::string answer(size_t bytes, bool empty, size_t& entries) {
  std::string text;
  text.reserve(bytes + 512);
  text = R"({"result":"OK","tracks":[)";
  entries = 0;
  for (;;) {
    std::string entry;
    if (empty) {
      entry = "{}";
    } else {
      const size_t album = 100000 + entries / 10, track = entries % 10 + 1;
      char date[32];
      std::snprintf(date, sizeof date, "2024-%02zu-%02zu 12:00:00", 1 + album % 12, 1 + album % 28);
      entry = R"({"code":")" + std::to_string(album * 100 + track) + R"(","pcode":")" + std::to_string(album) +
              R"(","acode":")" + std::to_string(album % 500) + R"(","title":"Track )" + std::to_string(track) +
              R"( of a song title","ptitle":"An album title )" + std::to_string(album) + R"(","purchase_date":")" +
              date + R"(","purchased_format":"flac","dsd_exists":"f","dsd_suffix":"","bit_depth":"24","freq":"96000",)" +
              R"("sale_price":"2546","label":"A label"})";
    }
    if (text.size() + entry.size() + 3 > bytes) break;
    if (entries > 0) text += ',';
    text += entry;
    ++entries;
  }
  text += "]}";
  return text;
}

void measure(size_t megabytes, bool empty) {
  size_t entries = 0;
  const std::string text = answer(megabytes << 20, empty, entries);
  OtotoyManager manager;
  manager.setDownloadFolder("/nonexistent-bench-folder");
  const long before = peakKiB();
  const auto start = std::chrono::steady_clock::now();
  const OtotoyManager::ListReading reading = manager.readTracks(text, 2024);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peakKiB();
  std::printf("%-8s %4zu MB %9zu entries  %-8s %7zu purchases  RSS before %7ld KiB  peak %8ld KiB  (+%.1f x answer)  %6.2f s\n",
              empty ? "empty" : "tracks", megabytes, entries,
              reading == OtotoyManager::ListReading::Read      ? "read"
              : reading == OtotoyManager::ListReading::TooLong ? "too long"
                                                               : "no list",
              manager.purchaseIDList().size(), before, peak, double(peak - before) / double(text.size() >> 10), seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {1, 4, 16, 32};
  for (const bool empty : {true, false})
    for (const size_t megabytes : sizes) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        measure(megabytes, empty);
        _exit(0);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::printf("%-8s %4zu MB: the reading ended the process (status %d)\n", empty ? "empty" : "tracks", megabytes, status);
    }
  return 0;
}
