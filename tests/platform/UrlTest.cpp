/*
 * Pins which texts Url accepts, how it splits them into components, and how file paths become URL
 * strings and come back unchanged. The path is returned decoded, while the query keeps its escapes
 * and string() gives back the parsed text as it was. The last tests cover the percent-coding
 * helpers on their own. Most checks run over tables of literals, with SCOPED_TRACE naming the row
 * that failed.
 */
#include "platform/Url.h"

#include <gtest/gtest.h>

using platform::Url;

TEST(Url, ParsesTheComponentsOfAbsoluteUrls) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    // -1 when the text has no port; no default is filled in, so the HTTPS row expects -1 and not
    // 443.
    int port;
    const char* path;
    // Without the question mark and still encoded: %2F stays %2F, since decoding a whole query
    // could turn an escaped & or = into a separator.
    const char* query;
    // A trailing slash is ignored, so /path/ gives "path". The root gives "/" and an empty path
    // gives an empty string.
    const char* last;
    // What follows the last dot of the last component: a.tar.gz gives "gz". A dot that only starts
    // the name makes no extension, so .hidden gives an empty one.
    const char* extension;
  };
  const Case cases[] = {
      {"file:///home/a/Music/song.flac", "file", "", -1, "/home/a/Music/song.flac", "", "song.flac", "flac"},
      {"http://192.168.1.5:8080/ExternalStorage/a%20b.dsf?x=1&y=%2F", "http", "192.168.1.5", 8080,
       "/ExternalStorage/a b.dsf", "x=1&y=%2F", "a b.dsf", "dsf"},
      {"HTTPS://Example.com/path/", "HTTPS", "Example.com", -1, "/path/", "", "path", ""},
      {"storage:///Music/Album/01.wav", "storage", "", -1, "/Music/Album/01.wav", "", "01.wav", "wav"},
      {"wireless://device/dir/Track%E2%99%AA.flac", "wireless", "device", -1, "/dir/Track\u266A.flac", "",
       "Track\u266A.flac", "flac"},
      {"ipod-library://item/item.m4a?id=1234567890", "ipod-library", "item", -1, "/item.m4a", "id=1234567890",
       "item.m4a", "m4a"},
      {"storage:/Music/noext", "storage", "", -1, "/Music/noext", "", "noext", ""},
      {"http://[::1]:9000/a.tar.gz#frag", "http", "::1", 9000, "/a.tar.gz", "", "a.tar.gz", "gz"},
      {"http://user:pw@host/.hidden", "http", "host", -1, "/.hidden", "", ".hidden", ""},
      {"file:///", "file", "", -1, "/", "", "/", ""},
      {"http://host", "http", "host", -1, "", "", "", ""},
      {"http://host?q", "http", "host", -1, "", "q", "", ""},
      {"file:///m/\u66F2.flac", "file", "", -1, "/m/\u66F2.flac", "", "\u66F2.flac", "flac"},  // UTF-8 as is
      {"file:///a/100%25.flac", "file", "", -1, "/a/100%.flac", "", "100%.flac", "flac"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Url url = Url::parse(c.text);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.string(), c.text);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.query(), c.query);
    EXPECT_EQ(url.lastPathComponent(), c.last);
    EXPECT_EQ(url.pathExtension(), c.extension);
  }
  EXPECT_EQ(Url::parse("http://h/a#frag").fragment(), "frag");
}

TEST(Url, RejectsTextThatIsNotAnAbsoluteUrl) {
  // The rows cover a missing or malformed scheme, raw spaces and control characters, escapes
  // without two hex digits, a port above 65535 or with letters in it, and an unclosed IPv6
  // bracket.
  for (const char* text : {"", "/no/scheme", "no scheme", ":nothing", "1http://x/", "ht tp://x/",
                           "file:///a b.flac", "http://x/%zz", "http://x/%4", "http://x:99999/",
                           "http://x:12ab/", "http://[::1/", "http://x/\n", "http://x/\x7f"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(Url::parse(text).isValid());
    EXPECT_EQ(Url::parse(text).port(), -1);
    EXPECT_TRUE(Url::parse(text).path().empty());
  }
  EXPECT_FALSE(Url().isValid());
  EXPECT_FALSE(Url().isFileUrl());
}

TEST(Url, FileUrlsRoundTripPathsThroughTheirString) {
  // The hard rows hold characters with a meaning in URLs. In the last one %41 is part of the file
  // name, so its percent sign has to be encoded too; otherwise the path would come back with an A.
  const char* paths[] = {"/music/plain.flac",         "/music/with space/a b.flac",
                         "/music/100% pure.wav",      "/music/\u97F3\u697D/\u66F2.dsf",
                         "/music/q?and#hash.flac",    "/music/no_extension",
                         "/music/trailing/",          "/music/a+b=c;d@e:f.mp3",
                         "/music/%41 literal.flac"};
  for (const char* p : paths) {
    SCOPED_TRACE(p);
    Url url = Url::fileUrl(p);
    ASSERT_TRUE(url.isValid());
    EXPECT_TRUE(url.isFileUrl());
    EXPECT_EQ(url.scheme(), "file");
    EXPECT_EQ(url.string().find(' '), std::string::npos);
    EXPECT_EQ(url.path(), p);
    EXPECT_EQ(url.filePath(), std::filesystem::path(p));
    EXPECT_TRUE(url.query().empty());
    Url again = Url::parse(url.string());
    ASSERT_TRUE(again.isValid());
    EXPECT_EQ(again, url);
    EXPECT_EQ(again.filePath(), std::filesystem::path(p));
  }
  EXPECT_EQ(Url::fileUrl("/a b/c.flac").string(), "file:///a%20b/c.flac");
  EXPECT_EQ(Url::fileUrl("/music/trailing/").lastPathComponent(), "trailing");
  EXPECT_EQ(Url::fileUrl("/music/trailing/").pathExtension(), "");
}

TEST(Url, FileUrlOfARelativePathIsAbsoluteAndEmptyPathIsInvalid) {
  Url url = Url::fileUrl("relative/x.flac");
  ASSERT_TRUE(url.isValid());
  // A relative path is resolved against the working directory, but an empty one is refused rather
  // than taken for that directory.
  EXPECT_EQ(url.filePath(), std::filesystem::current_path() / "relative/x.flac");
  EXPECT_FALSE(Url::fileUrl("").isValid());
}

TEST(Url, OnlyTheFileSchemeIsAFileUrlWhateverItsCase) {
  EXPECT_TRUE(Url::parse("FILE:///x").isFileUrl());
  // The scheme keeps the case it was written in; only the file test ignores case, so comparing
  // scheme() with "file" would miss this URL.
  EXPECT_EQ(Url::parse("FILE:///x").scheme(), "FILE");
  EXPECT_EQ(Url::parse("FILE:///x").filePath(), "/x");
  EXPECT_FALSE(Url::parse("storage:///x").isFileUrl());
  // Other schemes have a path() but no filePath(), which stays empty.
  EXPECT_TRUE(Url::parse("storage:///x").filePath().empty());
  EXPECT_FALSE(Url::parse("files:///x").isFileUrl());
}

TEST(PercentCoding, EncodesAllButUnreservedAndAllowedAndDecodesBack) {
  // The allowed characters are kept as they are beside the unreserved ones: the slash of "a b/c"
  // stays when allowed and becomes %2F when not. Encoding goes byte by byte, so é gives two
  // escapes.
  struct Case { const char* plain; const char* allowed; const char* encoded; };
  const Case cases[] = {
      {"a b/c", "/", "a%20b/c"},
      {"a b/c", "", "a%20b%2Fc"},
      {"AZaz09-._~", "", "AZaz09-._~"},
      {"100%", "/", "100%25"},
      {"\u00E9", "/", "%C3%A9"},
      {"k=v&x", "=&", "k=v&x"},
      {"?#[]", "/", "%3F%23%5B%5D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(platform::percentEncode(c.plain, c.allowed), c.encoded);
    EXPECT_EQ(platform::percentDecode(c.encoded), c.plain);
  }
  // The length is given explicitly because a view made from the bare literal would end at the NUL
  // and be empty.
  EXPECT_EQ(platform::percentEncode(std::string_view("\0x", 2), ""), "%00x");
}

TEST(PercentCoding, DecodingLeavesBrokenEscapesAlone) {
  EXPECT_EQ(platform::percentDecode("%"), "%");
  EXPECT_EQ(platform::percentDecode("a%2"), "a%2");
  // A broken escape is copied through and decoding goes on after it, so the valid %41 still
  // becomes A.
  EXPECT_EQ(platform::percentDecode("%zz%41"), "%zzA");
  // Lower-case hex digits count as well, and the three decoded bytes form one character.
  EXPECT_EQ(platform::percentDecode("%e3%81%82"), "\u3042");
}
