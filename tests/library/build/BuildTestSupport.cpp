/*
 * Writes small audio files byte by byte into a temporary library folder and reads the resulting
 * database back through the sqlite3 command-line tool. Each writer creates the parent folders,
 * then replaces the file at that path. The fixture opens the database before making a manager,
 * because the manager's configuration borrows the database pointer. Teardown goes the other way:
 * the manager is destroyed first, then the main queue is emptied.
 */
#include "library/build/BuildTestSupport.h"

#include <sys/stat.h>
#include <utime.h>

#include <fstream>
#include <sstream>

#include "library/metadata/TagFixtures.h"
#include "platform/LocalizedString.h"
#include "platform/RunLoop.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace tagfixtures;

namespace buildtest {

namespace {

void makeParent(const fs::path& path) { fs::create_directories(path.parent_path()); }

// Appends the lowest `bytes` bytes of `value`, least significant first: 44100 (0xAC44) in four
// bytes becomes 44 AC 00 00.
void putLE(Bytes& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

void writeFlac(const fs::path& path, const Tags& tags, uint32_t rate) {
  std::vector<std::string> comments = {"TITLE=" + tags.title, "ARTIST=" + tags.artist,
                                       "ALBUM=" + tags.album, "GENRE=" + tags.genre};
  // An empty composer or lyrics leaves the comment out altogether, so a test can tell a missing
  // tag from one that is present; the four above are written even when empty.
  if (!tags.composer.empty()) comments.push_back("COMPOSER=" + tags.composer);
  if (!tags.lyrics.empty()) comments.push_back("LYRICS=" + tags.lyrics);
  makeParent(path);
  // `rate` is widened before doubling so the product can't wrap at 32 bits.
  writeFile(path, flacFile({{0, flacStreamInfo(rate, 2, 24, uint64_t{rate} * 2)},
                            {4, flacVorbisComment(comments)}}));
}

// Genre and lyrics in `tags` are ignored here.
void writeDsf(const fs::path& path, const Tags& tags) {
  Bytes body = id3Frame(3, "TIT2", textData(0, bytes(tags.title))) +
               id3Frame(3, "TPE1", textData(0, bytes(tags.artist))) +
               id3Frame(3, "TALB", textData(0, bytes(tags.album)));
  if (!tags.composer.empty()) body = body + id3Frame(3, "TCOM", textData(0, bytes(tags.composer)));
  makeParent(path);
  writeFile(path, dsfFile(2822400, 2, 2822400 / 10, id3Tag(3, body)));
}

void writeDsdiff(const fs::path& path, const std::string& title) {
  DsdiffTexts texts;
  texts.hasTitle = true;
  texts.title = title;
  makeParent(path);
  writeFile(path, dsdiffFile(2822400, 2, 2822400 / 10, texts));
}

void writeWav(const fs::path& path, uint32_t rate) {
  const uint32_t frames = rate / 10, channels = 2, bits = 16;
  const uint32_t dataBytes = frames * channels * bits / 8;
  Bytes out = bytes("RIFF");
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 24 for the fmt chunk and 8 for
  // the data header make 36. At 44100 Hz there are 4410 frames, so 17640 data bytes and a size of
  // 17676.
  putLE(out, 36 + dataBytes, 4);
  out = out + bytes("WAVEfmt ");
  putLE(out, 16, 4);
  putLE(out, 1, 2);
  putLE(out, channels, 2);
  putLE(out, rate, 4);
  putLE(out, rate * channels * bits / 8, 4);
  putLE(out, channels * bits / 8, 2);
  putLE(out, bits, 2);
  out = out + bytes("data");
  putLE(out, dataBytes, 4);
  out.resize(out.size() + dataBytes, 0);
  makeParent(path);
  writeFile(path, out);
}

void writeText(const fs::path& path, const std::string& text) {
  makeParent(path);
  // The temporary stream closes at the end of the statement, so the file is complete on return.
  std::ofstream(path, std::ios::binary) << text;
}

void setModified(const fs::path& path, int64_t seconds) {
  struct utimbuf times {};
  times.actime = static_cast<time_t>(seconds);
  times.modtime = static_cast<time_t>(seconds);
  // A failed assertion leaves only this function; the calling test runs on.
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

std::vector<std::string> sqlite(const fs::path& database, const std::string& sql) {
  const fs::path script = testsupport::testHome() / "query.sql";
  // Going through a file keeps quotes in the SQL away from the shell.
  std::ofstream(script) << sql << ";\n";
  int status = 0;
  // Error text is merged into the output, so it appears in the failure message and also among the
  // returned rows.
  const std::string out = testsupport::capture(
      "sqlite3 -bail '" + database.string() + "' < '" + script.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::string> rows;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  return rows;
}

void LibraryFolderTest::SetUp() {
  ASSERT_TRUE(testsupport::haveProgram("sqlite3"));
  platform::setPreferredLanguage("en");
  docs = testsupport::makeTempDir("Documents");
  db = std::make_unique<DatabaseManager>(docs, DatabaseManager::templatePath());
  manager = makeManager();
}

void LibraryFolderTest::TearDown() {
  manager.reset();
  drainMainQueue();
  platform::setPreferredLanguage("");
}

DocumentLibraryConfig LibraryFolderTest::config(size_t filesPerTransaction, bool readOnly) {
  DocumentLibraryConfig c;
  c.rootFolder = docs;
  c.database = db.get();
  c.readOnly = readOnly;
  c.filesPerTransaction = filesPerTransaction;
  return c;
}

std::unique_ptr<DocumentDataManager> LibraryFolderTest::makeManager(size_t filesPerTransaction,
                                                                    bool readOnly) {
  return std::make_unique<DocumentDataManager>(config(filesPerTransaction, readOnly));
}

void LibraryFolderTest::drainMainQueue() {
  // Repeats because a task may post another; a task that keeps reposting itself as due would never
  // let this end.
  while (platform::RunLoop::main().performDueTasks() > 0) {
  }
}

}  // namespace buildtest
