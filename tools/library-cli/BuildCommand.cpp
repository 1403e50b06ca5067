/*
 * Runs one build of the document library and reports its counts as JSON on standard output, while
 * progress and errors go to standard error. The home folder is settled first, then the Documents
 * path is looked up, the database is opened there and the build manager is run on both. Each step
 * ends the command with its own message when it fails.
 */
#include "BuildCommand.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "library/build/DocumentDataManager.h"
#include "library/db/DatabaseManager.h"
#include "platform/Paths.h"

namespace fs = std::filesystem;

namespace {

void usage() { std::fprintf(stderr, "usage: library-cli build [--home DIR]\n"); }

}  // namespace

int buildCommand(int argc, char** argv) {
  std::optional<std::string> home;
  for (int i = 2; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // The option is taken once and with a value that is not empty; a repeat or anything else is a
    // usage error.
    if (argument == "--home" && i + 1 < argc && argv[i + 1][0] != '\0' && !home) {
      home = argv[++i];
    } else {
      usage();
      return 2;
    }
  }
  std::error_code error;
  if (home) {
    if (!fs::is_directory(*home, error)) {
      std::fprintf(stderr, "library-cli: no folder %s\n", home->c_str());
      return 1;
    }
    // This has to come before the Documents lookup below for the chosen home to count. The path is
    // made absolute and tidied: "a/../b" given in /tmp becomes /tmp/b.
    if (::setenv("ORVALO_HOME", fs::absolute(*home, error).lexically_normal().c_str(), 1) != 0) {
      std::fprintf(stderr, "library-cli: cannot use %s as home\n", home->c_str());
      return 1;
    }
  }
  fs::path documents;
  try {
    documents = platform::Paths::documents();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "library-cli: no Documents folder: %s\n", e.what());
    return 1;
  }
  // A first build makes the library from the template.
  DatabaseManager database(documents, DatabaseManager::templatePath());
  if (!fs::is_regular_file(database.userDBPath(), error)) {
    std::fprintf(stderr, "library-cli: no library database could be made in %s\n",
                 documents.c_str());
    return 1;
  }
  DocumentLibraryConfig config;
  config.rootFolder = documents;
  // The manager gets a plain pointer, so the database is declared before it and outlives it.
  config.database = &database;
  DocumentDataManager manager(config);

  const bool terminal = ::isatty(STDERR_FILENO) == 1;
  // The carriage return rewrites one line in place, which would only clutter a redirected log.
  if (terminal)
    manager.setProgressHandler([](size_t examined, size_t total) {
      std::fprintf(stderr, "\rexamined %zu of %zu files", examined, total);
      std::fflush(stderr);
    });
  const auto start = std::chrono::steady_clock::now();
  const DocumentBuildSummary summary = manager.reloadWithDatas({});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (terminal) std::fprintf(stderr, "\n");

  // This JSON type sorts its keys, so the order of the assignments does not show in the output.
  nlohmann::json out;
  out["documents"] = documents.string();
  out["completed"] = summary.completed;
  out["examined"] = summary.examined;
  out["added"] = summary.added;
  out["updated"] = summary.updated;
  out["unchanged"] = summary.unchanged;
  out["removed"] = summary.removed;
  out["keptUnreadable"] = summary.keptUnreadable;
  out["skipped"] = summary.skipped;
  out["seconds"] = seconds;
  std::cout << out.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  // The counts are printed before this test, so a build that stopped still shows how far it got.
  if (!summary.completed) {
    std::fprintf(stderr, "library-cli: the build of %s did not complete\n", documents.c_str());
    return 1;
  }
  return std::cout.good() ? 0 : 1;
}
