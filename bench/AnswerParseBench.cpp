// Peak memory of reading a store or streaming answer against the size of its text: answers made
// of small members ({"list":[{"a":0},{"a":0},...]}) and answers of purchases as a store writes
// them, of 1, 4 and 8 MB (the largest text the mora and Spotify clients take), each read in a
// child process of its own so that each peak is its own. Each is read by the mora client's
// bounded reader and the Spotify client's, beside the JSON library's whole parse (the peer: what
// both did before). Prints the reading, its outcome, the resident set before it (the text
// included), its high-water mark during it, and the time.
//   answer_parse_bench [MB ...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "stores/mora/MoraManager.h"
#include "stores/net/StoreJson.h"
#include "streaming/services/web/StreamingReply.h"

namespace {

long peakKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `bytes` of answer at most: members of one short key, or purchases with the store's fields.
std::string answer(size_t bytes, bool small) {
  std::string text = R"({"resultCode":"SM0307000","kindList":[{"kind":"05","total":1,"list":[)";
  text.reserve(bytes + 512);
  for (size_t entries = 0;; ++entries) {
    std::string entry = small ? R"({"a":0})"
                              : R"({"purchaseId":)" + std::to_string(100000 + entries) +
                                    R"(,"title":"An album title","artistName":"An artist","mediaType":8,)"
                                    R"("bitPerSample":24,"samplingFreq":96000,"trackCount":12,"mediaFlg":1,)"
                                    R"("imageUrl":"https://img.example/jacket/100000.jpg","mediaFormatNo":"10"})";
    if (text.size() + entry.size() + 8 > bytes) break;
    if (entries > 0) text += ',';
    text += entry;
  }
  return text + "]}]}";
}

enum class Reader { Whole, Mora, Spotify };

void measure(size_t megabytes, bool small, Reader reader) {
  const std::string text = answer(megabytes << 20, small);
  const long before = peakKiB();
  const auto start = std::chrono::steady_clock::now();
  const char* outcome = "read";
  if (reader == Reader::Whole) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) outcome = "no JSON";
  } else if (reader == Reader::Mora) {
    bool tooLarge = false;
    const nlohmann::json json = StoreJson::parse(text, MoraManager::kMaxParsedAnswerBytes, &tooLarge);
    if (json.is_discarded()) outcome = tooLarge ? "too large" : "no JSON";
  } else {
    bool tooLarge = false;
    const auto reply = StreamingReply::parseJson(text, &tooLarge);
    if (!reply) outcome = tooLarge ? "too large" : "no JSON";
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = peakKiB();
  std::printf("%-8s %-8s %3zu MB  %-9s  RSS before %7ld KiB  peak %8ld KiB  (+%.1f x answer)  %6.2f s\n",
              reader == Reader::Whole ? "whole" : reader == Reader::Mora ? "mora" : "spotify", small ? "small" : "records",
              megabytes, outcome, before, peak, double(peak - before) / double(text.size() >> 10), seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(size_t(std::strtoul(argv[i], nullptr, 10)));
  if (sizes.empty()) sizes = {1, 4, 8};
  for (const bool small : {true, false})
    for (const size_t megabytes : sizes)
      for (const Reader reader : {Reader::Whole, Reader::Mora, Reader::Spotify}) {
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
          measure(megabytes, small, reader);
          _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
          std::printf("%3zu MB: the reading ended the process (status %d)\n", megabytes, status);
      }
  return 0;
}
