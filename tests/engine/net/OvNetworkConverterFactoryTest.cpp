// The network converter chosen for a server's address: by its extension where that names the
// format, else by the file's first bytes (a media server that serves a DSF file at ".dsd", or an
// address without an extension), and the file then opens as what it is.
#include "engine/net/OvNetworkConverterFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/DsdTestSupport.h"
#include "engine/SystemAudioTestSupport.h"
#include "engine/net/NetworkConverterTestSupport.h"
#include "engine/net/OvDSDNetworkAudioConverter.h"
#include "engine/net/OvFlacNetworkAudioConverter.h"
#include "engine/net/OvStreamNetworkAudioConverter.h"
#include "fakes/FakeHttpServer.h"
#include "support/TestSupport.h"

namespace {

using Kind = OvNetworkConverterFactory::Kind;

Kind kindOf(const OvNetworkAudioConverter* converter) {
  if (dynamic_cast<const OvDSDNetworkAudioConverter*>(converter)) return Kind::DSD;
  if (dynamic_cast<const OvFlacNetworkAudioConverter*>(converter)) return Kind::Flac;
  EXPECT_NE(dynamic_cast<const OvStreamNetworkAudioConverter*>(converter), nullptr);
  return Kind::Stream;
}

std::vector<uint8_t> bytesOf(const std::filesystem::path& file) { return testsupport::readBytes(file); }

}  // namespace

TEST(NetworkConverterFactory, TheExtensionOrElseTheFirstBytesChooseAndTheFileOpensAsWhatItIs) {
  REQUIRE_FFMPEG_TOOL();
  const std::vector<dsdtest::Bytes> channels{dsdtest::sineDSD(1000, 0.4, 2822400, 352800 / 4),
                                             dsdtest::sineDSD(1500, 0.4, 2822400, 352800 / 4)};
  const dsdtest::Bytes dsf = dsdtest::makeDSF(channels);
  const dsdtest::Bytes dff = dsdtest::makeDSDIFF(channels);
  const auto flacFile = systemaudio::fixture("factory.flac", systemaudio::signalInput(0.5), "-c:a flac");
  const auto mp3File = systemaudio::fixture("factory.mp3", systemaudio::signalInput(0.5), "-c:a libmp3lame -b:a 128k");
  ASSERT_FALSE(flacFile.empty());
  ASSERT_FALSE(mp3File.empty());
  const std::vector<uint8_t> flac = bytesOf(flacFile), mp3 = bytesOf(mp3File);

  struct Case {
    const char* path;
    const std::vector<uint8_t>* bytes;
    Kind kind;
    OvAudioFormatType format;
    bool asked;  // whether the first bytes were asked for before the open
  };
  const Case cases[] = {
      // As minidlna serves DSF and DSDIFF files.
      {"/MediaItems/21.dsd", &dsf, Kind::DSD, OvAudioFormatTypeDSD, true},
      {"/MediaItems/22.dsd", &dff, Kind::DSD, OvAudioFormatTypeDSD, true},
      {"/content/7", &flac, Kind::Flac, OvAudioFormatTypeFLAC, true},
      {"/content/8", &mp3, Kind::Stream, OvAudioFormatTypeMP3, true},
      {"/MediaItems/23.dsd", &mp3, Kind::Stream, OvAudioFormatTypeMP3, true},
      // The extension says: no request before the open.
      {"/files/a.DSF", &dsf, Kind::DSD, OvAudioFormatTypeDSD, false},
      {"/files/b.dff", &dff, Kind::DSD, OvAudioFormatTypeDSD, false},
      {"/files/c.flac", &flac, Kind::Flac, OvAudioFormatTypeFLAC, false},
      {"/files/d.mp3", &mp3, Kind::Stream, OvAudioFormatTypeMP3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    FakeHttpServer server;
    server.serve(std::string(c.path).substr(1), *c.bytes);
    const std::string url = server.url(std::string(c.path).substr(1));
    auto converter = OvNetworkConverterFactory::create(platform::Url::parse(url));
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(kindOf(converter.get()), c.kind);
    EXPECT_EQ(server.requests().size(), c.asked ? 1u : 0u);
    const nettest::Opened opened = nettest::openAndWait(*converter, url);
    EXPECT_TRUE(opened.ready) << "the file did not open";
    EXPECT_EQ(converter->getAudioFileFormatType(), c.format);
    converter->close();
  }

  // No server answers the first bytes' request: the system decoders, as before.
  auto fallback = OvNetworkConverterFactory::create(platform::Url::parse("http://127.0.0.1:1/MediaItems/9.dsd"));
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(kindOf(fallback.get()), Kind::Stream);
}
