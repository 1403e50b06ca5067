// The M3U text form on its own: what a line names, hostile and foreign files, the text and
// file names written, and the atomic write.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "library/playlist/M3UPlaylist.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// No test here creates this folder, so the absolute and file: cases must resolve from the path
// text alone, not from what is on disk.
const fs::path kDocs = "/home/someone/.local/share/orvalo/Documents";

// The stored path each member line names in the imported library.
std::vector<std::string> storedPaths(const M3UPlaylist& playlist) {
  // One path for each kept line, in file order, so comparing the result checks count and order as
  // well as spelling.
  std::vector<std::string> out;
  for (const auto& entry : playlist.entries()) out.push_back(M3UPlaylist::importPathForLine(entry.line));
  return out;
}

// storedPathForLine resolves "." and "..", decodes file: URLs and refuses whatever ends outside
// Documents. importPathForLine, used by the parse tests through storedPaths, does none of this: it
// keeps "Music/./x.flac" as spelled.
TEST(M3UPlaylistLine, NamesAFileInsideDocumentsOrNothing) {
  const std::string docs = kDocs.string();
  const struct {
    std::string line;
    // Nothing means the line names no file inside Documents. "Music/../../x.flac" steps down once
    // and up twice, so it leaves the root and is refused, while "Music/./Album/../x.flac" stays
    // inside.
    std::optional<std::string> stored;
  } cases[] = {
      {"Music/x.flac", "/Music/x.flac"},
      {"Música/Ñandú Live/02 Über Track.flac", "/Música/Ñandú Live/02 Über Track.flac"},
      {"Music/./Album/../x.flac", "/Music/x.flac"},
      {"Music//x.flac", "/Music/x.flac"},
      {"#1 Hits/d.flac", "/#1 Hits/d.flac"},
      {"../x.flac", std::nullopt},
      {"Music/../../x.flac", std::nullopt},
      {"..", std::nullopt},
      {".", std::nullopt},
      {docs + "/Music/x.flac", "/Music/x.flac"},
      {docs + "/../Documents/Music/x.flac", "/Music/x.flac"},
      {docs + "/../.ovmedia.db", std::nullopt},
      {docs, std::nullopt},
      {docs + "2/x.flac", std::nullopt},  // a sibling folder whose name merely begins alike
      {"/etc/passwd", std::nullopt},
      {"/Music/x.flac", std::nullopt},  // absolute, not inside Documents
      {"file://" + docs + "/Space%20Name/a%23b.flac", "/Space Name/a#b.flac"},
      {"FILE://localhost" + docs + "/x.flac", "/x.flac"},
      {"file://server" + docs + "/x.flac", std::nullopt},
      {"file://" + docs + "/%2E%2E/%2E%2E/x.flac", std::nullopt},
      {"file://" + docs + "/a%00b.flac", std::nullopt},
      {"file://" + docs + "/bad%zz.flac", std::nullopt},
      {"file:relative.flac", std::nullopt},
      {"http://host/Music/x.flac", "/http:/host/Music/x.flac"},  // a relative path, matching nothing
  };
  // Where a path ends decides, not the way it takes: "/../Documents/Music/x.flac" leaves the
  // folder, comes back and is accepted. Escapes are decoded before that test, so "%2E%2E" counts
  // as ".." and cannot hide a step outside.
  for (const auto& c : cases)
    EXPECT_EQ(M3UPlaylist::storedPathForLine(c.line, kDocs), c.stored) << c.line;
}

TEST(M3UPlaylistParse, ForeignAndHostileFilesAreReadOrRefusedCleanly) {
  // 1 << 20 is 1,048,576 bytes in a single line, which must come back whole rather than cut or
  // split.
  const std::string longLine(1 << 20, 'a');
  const struct {
    const char* label;
    // A std::string, because the NUL case needs its length kept: without the s suffix its literal
    // would end at the NUL and the case would test valid text. The overlong slash literal is split
    // before "b" because a hex escape would otherwise take that letter as another digit.
    std::string bytes;
    // An empty name differs from no value: a file without a name line, or with just a byte-order
    // mark, is accepted with the name "".
    std::optional<std::string> name;  // nothing: refused
    // Empty lines give no member. In "M\r\r\nx\r\n" the first CR ends the name line, the CR LF
    // after it ends an empty line, and x is the one member.
    std::vector<std::string> stored;
  } cases[] = {
      {"our own form", "#PLAYLIST:a:b\nMusic/x.flac\n", "a:b", {"/Music/x.flac"}},
      {"byte-order mark and CR LF", "\xEF\xBB\xBF#PLAYLIST:Win\r\nMusic\\x.flac\r\nMusic/y.flac\r\n",
       "Win", {"/Music\\x.flac", "/Music/y.flac"}},
      {"no last line end, empty lines", "\n\n#PLAYLIST:N\n\nMusic/x.flac", "N", {"/Music/x.flac"}},
      {"a lone CR ends a line", "#PLAYLIST:N\na\rb\n", "N", {"/a", "/b"}},
      {"CR-only line ends (old Mac programs)", "#PLAYLIST:Mac\rMusic/x.flac\r\rMusic/y.flac\r", "Mac",
       {"/Music/x.flac", "/Music/y.flac"}},
      {"CR CR LF is an empty line between", "#PLAYLIST:M\r\r\nx\r\n", "M", {"/x"}},
      {"later name lines win, every prefix removed",
       "#PLAYLIST:first\nx\n#PLAYLIST:se#PLAYLIST:cond\n", "second", {"/x"}},
      {"no name line", "Music/x.flac\n", "", {"/Music/x.flac"}},
      {"extended M3U tags are member lines",
       "#EXTM3U\n#PLAYLIST:Ext\n#EXTINF:123,Someone - Song\nMusic/x.flac\n", "Ext",
       {"/#EXTM3U", "/#EXTINF:123,Someone - Song", "/Music/x.flac"}},
      {"a line names the path it spells, exactly",
       "#PLAYLIST:P\n../../etc/passwd\n/etc/shadow\nMusic/./x.flac\n./Music/x.flac\nfile:///x.flac\n", "P",
       {"/../../etc/passwd", "//etc/shadow", "/Music/./x.flac", "/Music/x.flac", "/file:///x.flac"}},
      {"a very long line", "#PLAYLIST:L\n" + longLine + "\n", "L", {"/" + longLine}},
      {"Latin-1 bytes in a path are kept as bytes", "#PLAYLIST:L1\nM\xfasica/x.flac\n", "L1",
       {"/M\xfasica/x.flac"}},
      {"a NUL byte", "#PLAYLIST:N\nMusic/x\0.flac\n"s, std::nullopt, {}},
      {"a name that is not UTF-8", "#PLAYLIST:Caf\xe9\nx\n", std::nullopt, {}},
      {"an overlong UTF-8 slash in the name", "#PLAYLIST:a\xc0\xaf" "b\n", std::nullopt, {}},
      {"only a byte-order mark", "\xEF\xBB\xBF", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    platform::Error error;
    const auto parsed = M3UPlaylist::parse(c.bytes, &error);
    // An ASSERT, since the lines below dereference both optionals and rely on their agreeing.
    ASSERT_EQ(parsed.has_value(), c.name.has_value());
    if (!parsed) {
      // A refusal must also fill in the error, so that a caller has something to show.
      EXPECT_EQ(error.domain, "M3UPlaylist");
      EXPECT_FALSE(error.description.empty());
      continue;
    }
    EXPECT_EQ(parsed->name(), *c.name);
    EXPECT_EQ(storedPaths(*parsed), c.stored);
  }
  // One byte past the limit and otherwise acceptable text, so size is the one reason left to
  // refuse it.
  std::string tooLarge(M3UPlaylist::kMaxFileBytes + 1, 'x');
  platform::Error error;
  EXPECT_FALSE(M3UPlaylist::parse(tooLarge, &error));
  EXPECT_EQ(error.code, M3UPlaylist::kErrorTooLarge);
}

TEST(M3UPlaylistParse, AHugeFileKeepsABoundedNumberOfLinesAndStillFindsItsName) {
  // Lines past the bound are counted, not kept; a name line after them still counts.
  std::string bytes;
  // Seven past the bound, the number omittedEntries must report. The whole text has to stay within
  // kMaxFileBytes, or parse refuses it and this test fails; keep that in mind when changing either
  // limit.
  const size_t lines = M3UPlaylist::kMaxEntries + 7;
  // Just a hint against repeated regrowth: a line is 11 bytes plus its digits, and the string
  // still grows if the numbers are longer.
  bytes.reserve(lines * 14);
  for (size_t i = 0; i < lines; ++i) bytes += "Music/" + std::to_string(i) + ".mp3\r";
  bytes += "#PLAYLIST:Late\r";
  const auto parsed = M3UPlaylist::parse(bytes);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->name(), "Late");
  ASSERT_EQ(parsed->entries().size(), M3UPlaylist::kMaxEntries);
  EXPECT_EQ(parsed->omittedEntries(), 7u);
  // The first lines are the ones kept: numbering starts at 0, so the last kept line carries
  // kMaxEntries - 1.
  EXPECT_EQ(parsed->entries().back().line, "Music/" + std::to_string(M3UPlaylist::kMaxEntries - 1) + ".mp3");
}

TEST(M3UPlaylistText, WritesTheNameLineAndRelativeLinesThatReadBack) {
  // A start value no call here should leave behind: it shows that text() writes the count even
  // when nothing was left out.
  size_t omitted = 99;
  EXPECT_EQ(M3UPlaylist::text("a:b", {"/Music/x.flac", "/Space Name/Ü.flac"}, &omitted),
            "#PLAYLIST:a:b\nMusic/x.flac\nSpace Name/Ü.flac\n");
  EXPECT_EQ(omitted, 0u);
  // The count pointer may be left out, and a playlist without members still gets its name line.
  EXPECT_EQ(M3UPlaylist::text("Empty", {}), "#PLAYLIST:Empty\n");

  // Paths that would read as the name line or lose a leading "./" keep their meaning behind
  // "./"; paths no line can carry are left out and counted.
  const std::vector<std::string> stored = {
      "/file:/x.flac", "/#PLAYLIST:odd/x.flac", "/#1 Hits/d.flac", "/./x.flac", "/a\nb.flac",
      "/end\r",        "/",                      "http://h/a%20b.flac", "/mid\rdle.flac"};
  // The line feed in the name becomes a space; left in, it would end the name line and turn
  // "Lines" into a member.
  const std::string text = M3UPlaylist::text("Two\nLines", stored, &omitted);
  // The four are the three paths holding a CR or LF and "/", which without its slash would be an
  // empty line.
  EXPECT_EQ(omitted, 4u);
  // Writing drops the first slash and reading drops one leading "./". "/./x.flac" would become
  // "./x.flac" and read back as "/x.flac", so it is written "././x.flac".
  EXPECT_EQ(text,
            "#PLAYLIST:Two Lines\nfile:/x.flac\n./#PLAYLIST:odd/x.flac\n#1 Hits/d.flac\n././x.flac\n"
            "http://h/a%20b.flac\n");
  const auto back = M3UPlaylist::parse(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->name(), "Two Lines");
  // The URL had no leading slash and was written as it stands, yet it reads back with one, because
  // import treats each line as a relative path.
  EXPECT_EQ(storedPaths(*back),
            (std::vector<std::string>{"/file:/x.flac", "/#PLAYLIST:odd/x.flac", "/#1 Hits/d.flac",
                                      "/./x.flac", "/http://h/a%20b.flac"}));
}

TEST(M3UPlaylistText, FileNamesAreEscapedSuffixedAndCutOnACharacter) {
  EXPECT_EQ(M3UPlaylist::fileName("Jazz/Live"), "Jazz Live.m3u");
  EXPECT_EQ(M3UPlaylist::fileName("a/b:c"), "a b c.m3u");
  // Eleven reserved characters each become a space and the twelfth space is the name's own: runs
  // are neither collapsed nor trimmed.
  EXPECT_EQ(M3UPlaylist::fileName(":\\/,;*?\"<>| x"), "            x.m3u");
  // The number goes before the extension; with the default of 0 none is written.
  EXPECT_EQ(M3UPlaylist::fileName("a:b", 2), "a b-2.m3u");
  // Control characters become spaces too, including DEL, whose space stays in front of the
  // extension.
  EXPECT_EQ(M3UPlaylist::fileName("t\tn\nl\x7f"), "t n l .m3u");
  EXPECT_EQ(M3UPlaylist::fileName("Über"), "Über.m3u");

  std::string longName;
  for (int i = 0; i < 200; ++i) longName += "é";  // 400 bytes
  // The ending takes 4 bytes for ".m3u" and 7 for "-12.m3u", so the two lengths put the cut at an
  // odd and an even offset, one of which falls inside a two-byte "é".
  for (unsigned suffix : {0u, 12u}) {
    const std::string name = M3UPlaylist::fileName(longName, suffix);
    EXPECT_LE(name.size(), M3UPlaylist::kMaxFileNameBytes);
    // Backing up to a whole "é" costs at most one byte, so a shorter name would mean too much was
    // cut.
    EXPECT_GE(name.size(), M3UPlaylist::kMaxFileNameBytes - 1);
    const std::string tail = suffix ? "é-12.m3u" : "é.m3u";
    // The name is what gets shortened, never the suffix or extension, and the character before
    // them must be whole.
    EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
  }
}

TEST(M3UPlaylistFile, WritesAtomicallyAndReadsOnlyRegularFiles) {
  const fs::path dir = testsupport::makeTempDir("m3u");
  const fs::path target = dir / "list.m3u";
  ASSERT_TRUE(M3UPlaylist::writeFileAtomically(target, "#PLAYLIST:one\n"));
  ASSERT_TRUE(M3UPlaylist::writeFileAtomically(target, "#PLAYLIST:two\nx\n"));
  EXPECT_EQ(M3UPlaylist::readFile(target), "#PLAYLIST:two\nx\n");
  // Mode 0644: a stricter mode used while writing must not carry over to the finished file.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);

  // A target that cannot be replaced stays as it was, and no temporary file is left behind.
  const fs::path folderTarget = dir / "folder.m3u";
  // A file cannot be renamed over a folder, which makes the replacing step itself fail.
  fs::create_directory(folderTarget);
  platform::Error error;
  EXPECT_FALSE(M3UPlaylist::writeFileAtomically(folderTarget, "#PLAYLIST:x\n", &error));
  EXPECT_EQ(error.code, M3UPlaylist::kErrorIO);
  EXPECT_TRUE(fs::is_directory(folderTarget));
  EXPECT_FALSE(M3UPlaylist::writeFileAtomically(dir / "missing" / "x.m3u", "x", &error));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  // list.m3u and folder.m3u. The iterator also reports dot files, so a leftover temporary file
  // would raise the count.
  EXPECT_EQ(entries, 2u);

  // Folders and FIFOs are refused at once (a FIFO would block a reader for ever).
  EXPECT_FALSE(M3UPlaylist::readFile(folderTarget, &error));
  const fs::path fifo = dir / "pipe.m3u";
  // The owner may read the FIFO, so the refusal comes from its type and not from its permissions.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(M3UPlaylist::readFile(fifo, &error));
  EXPECT_FALSE(M3UPlaylist::readFile(dir / "absent.m3u", &error));
}

TEST(M3UPlaylistFile, TemporaryFilesOfAWriteAKillInterruptedAreRemovedAndNothingElse) {
  const fs::path dir = testsupport::makeTempDir("m3u-interrupted");
  struct Case {
    const char* name;
    bool removed;
  };
  const Case cases[] = {
      {".m3u-writing-a1B2c3", true},       // what a write makes
      {".m3u-writing-a1B2c", false},       // other names are the user's
      {".m3u-writing-a1B2c3d", false},
      {"m3u-writing-a1B2c3", false},
      {"list.m3u", false},
      {".list.m3u.a1B2c3", false},
  };
  // All get the same content, so the name alone can decide which one goes.
  for (const Case& c : cases) testsupport::writeFile(dir / c.name, "#PLAYLIST:x\n");
  // A folder of that name is nobody's temporary file.
  fs::create_directory(dir / ".m3u-writing-Folder");
  // Six characters must follow the prefix: "a1B2c3" fits, five or seven do not. "Folder" has six
  // as well, so only being a folder spares it.
  EXPECT_EQ(M3UPlaylist::removeInterruptedWrites(dir), 1u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir / ".m3u-writing-Folder"));
  // A finished write leaves nothing behind to remove.
  ASSERT_TRUE(M3UPlaylist::writeFileAtomically(dir / "new.m3u", "#PLAYLIST:new\n"));
  EXPECT_EQ(M3UPlaylist::removeInterruptedWrites(dir), 0u);
  // A missing folder counts as nothing to remove, not as an error.
  EXPECT_EQ(M3UPlaylist::removeInterruptedWrites(dir / "absent"), 0u);
}

}  // namespace
