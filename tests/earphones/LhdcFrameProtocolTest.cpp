/*
 * Checks both directions of the framed protocol between host and transmitter. The builders write a
 * command byte, a sequence byte, a payload length with the high byte first and then the payload
 * into txData of a ProtocolState. The receive side is fed raw bytes, keeps an unfinished frame in
 * that same state and passes finished ones to the report, file or downloader callback. Callbacks
 * must be set before feeding, which the fixture does. Numbers inside tagged fields travel as
 * decimal text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "earphones/lhdc/LhdcFrameProtocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that hex values and character literals can be mixed in one list; each is narrowed
// to a byte.
Bytes bytesOf(std::initializer_list<int> v) { return Bytes(v.begin(), v.end()); }

// Opening advances the session number and sends it as text in the payload. With a 17-character
// protocol name the payload is 3 + 2 + 17 + 3 = 25 bytes, so the high length byte stays 0.
TEST(LhdcFrameBuilders, OpenCarriesTheNewSessionNumber) {
  lhdc::ProtocolState st;
  const std::string p = "com.example.proto";
  ASSERT_EQ(lhdc_cmd_open(st, p), 0);
  Bytes payload = {0x03, 0x01, '1', 0x04, static_cast<uint8_t>(p.size())};
  payload.insert(payload.end(), p.begin(), p.end());
  payload.insert(payload.end(), {0x16, 0x01, '1'});
  Bytes expected = {0xC1, 0x00, 0x00, static_cast<uint8_t>(payload.size())};
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(st.txData, expected);

  st.txData.clear();
  lhdc_cmd_open(st, p);
  EXPECT_EQ(st.txData[1], 0);  // the open frame's own sequence byte
  // Index 6 is the text of the first field: four header bytes, then its tag and its length.
  // Clearing txData first makes the index refer to the new frame.
  EXPECT_EQ(st.txData[6], '2');
  // From 255 the next number is 1, because the counter steps over 0 when it wraps.
  st.sequence = 255;
  st.txData.clear();
  lhdc_cmd_open(st, p);
  EXPECT_EQ(st.sequence, 1);  // never 0
  EXPECT_EQ(st.txData[6], '1');
}

// After an open, the session number stands in header byte 1, here 5. Every case starts from a
// fresh state, so frames cannot mix. A value is sent as tag, text length and text: volume -12 is
// 7, 3, "-12", five payload bytes. A start with a last argument of 0 leaves out field 18, while 3
// adds it and lengthens the payload from 11 to 14.
TEST(LhdcFrameBuilders, CommandsCarryTheSessionNumber) {
  struct Case {
    const char* name;
    std::function<int(lhdc::ProtocolState&)> build;
    Bytes frame;
  };
  const uint8_t audio[3] = {9, 8, 7};
  const Case cases[] = {
      {"stop", [](auto& st) { return lhdc_cmd_stop_stream(st); }, bytesOf({0xC4, 5, 0, 0})},
      {"close", [](auto& st) { return lhdc_cmd_close(st); }, bytesOf({0xC2, 5, 0, 0})},
      {"get volume", [](auto& st) { return lhdc_cmd_get_volume(st); }, bytesOf({0xC6, 5, 0, 0})},
      {"set volume", [](auto& st) { return lhdc_cmd_set_volume(st, -12); },
       bytesOf({0xC7, 5, 0, 5, 7, 3, '-', '1', '2'})},
      {"start", [](auto& st) { return lhdc_cmd_start_stream(st, 96000, 24, 0); },
       bytesOf({0xC3, 5, 0, 11, 5, 5, '9', '6', '0', '0', '0', 6, 2, '2', '4'})},
      {"start test", [](auto& st) { return lhdc_cmd_start_stream(st, 48000, 16, 3); },
       bytesOf({0xC3, 5, 0, 14, 5, 5, '4', '8', '0', '0', '0', 6, 2, '1', '6', 18, 1, '3'})},
      {"audio", [&](auto& st) { return lhdc_cmd_audio(st, audio, 3); }, bytesOf({0xC5, 5, 0, 3, 9, 8, 7})},
      {"numbered", [&](auto& st) { return lhdc_cmd_audio_numbered(st, 300, audio, 3); },
       bytesOf({0xC5, 5, 0, 3, 0x01, 0x2C, 9, 8, 7})},
      {"downloader", [&](auto& st) { return lhdc_cmd_dldr(st, audio, 2); }, bytesOf({0xC8, 5, 0, 2, 9, 8})},
      {"read file", [](auto& st) { return lhdc_cmd_read_file(st, "a.cfg"); },
       bytesOf({0xC9, 5, 0, 10, 19, 1, '0', 20, 5, 'a', '.', 'c', 'f', 'g'})},
      {"underrun", [](auto& st) { return lhdc_cmd_underrun(st); }, bytesOf({0xC9, 5, 0, 3, 19, 1, '2'})},
  };
  for (const auto& c : cases) {
    lhdc::ProtocolState st;
    st.sequence = 5;
    EXPECT_EQ(c.build(st), 0) << c.name;
    EXPECT_EQ(st.txData, c.frame) << c.name;
  }
}

// The frame number 300 (01 2C) sits between header and audio but is not counted in the length
// field, which still says 1000 (03 E8). The whole is 4 + 2 + 1000 = 1006 bytes. An oversized frame
// must leave txData untouched, so that no header without data can go out.
TEST(LhdcFrameBuilders, NumberedAudioHeaderAndLimit) {
  lhdc::ProtocolState st;
  st.sequence = 7;
  const Bytes frame(1000, 0xAA);
  ASSERT_EQ(lhdc_cmd_audio_numbered(st, 300, frame.data(), frame.size()), 0);
  EXPECT_EQ(Bytes(st.txData.begin(), st.txData.begin() + 6), bytesOf({0xC5, 7, 0x03, 0xE8, 0x01, 0x2C}));
  EXPECT_EQ(st.txData.size(), 1006u);
  const Bytes tooLong(2049, 0);
  st.txData.clear();
  EXPECT_EQ(lhdc_cmd_audio_numbered(st, 1, tooLong.data(), tooLong.size()), -1);
  EXPECT_TRUE(st.txData.empty());
}

// Collects what the dispatcher hands out.
class LhdcReceive : public ::testing::Test {
 protected:
  // The payloads arrive as spans, so each callback copies the bytes into its own list. Separate
  // lists let a test show where a frame went and also where it did not.
  void SetUp() override {
    lhdc_set_notify_callback(st_, [this](uint8_t cmd, std::span<const uint8_t> p) {
      reports_.push_back({cmd, Bytes(p.begin(), p.end())});
    });
    lhdc_set_file_callback(st_, [this](std::span<const uint8_t> b) { files_.emplace_back(b.begin(), b.end()); });
    st_.downloader = [this](std::span<const uint8_t> b) { downloader_.emplace_back(b.begin(), b.end()); };
  }
  // One call to the parser per feed; cutting the input into several feeds is how the tests
  // exercise the state kept between calls.
  void feed(const Bytes& b) { lhdc_rx_parse(st_, b.data(), b.size()); }

  lhdc::ProtocolState st_;
  std::vector<std::pair<uint8_t, Bytes>> reports_;
  std::vector<Bytes> files_;
  std::vector<Bytes> downloader_;
};

TEST_F(LhdcReceive, SkipsNoiseAndDispatchesAReport) {
  // 00 and FF start no frame and are skipped. CC then opens one with number 7 and length 3, whose
  // payload is field 8 with the text "1".
  feed(bytesOf({0x00, 0xFF, 0xCC, 0x07, 0x00, 0x03, 0x08, 0x01, 0x31}));
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].first, 0xCC);
  int state = 0;
  ASSERT_EQ(lhdc_tlv_get_int(lhdc::kTagStreamState, &state, reports_[0].second), 0);
  EXPECT_EQ(state, 1);
}

TEST_F(LhdcReceive, SplitAndJoinedFramesDispatchOnce) {
  const Bytes report = bytesOf({0xCB, 1, 0, 4, 7, 2, '4', '2'});
  for (size_t i = 0; i < report.size(); ++i) {
    // Checked before each byte is fed, so the report may appear only after the eighth and last
    // byte.
    EXPECT_TRUE(reports_.empty()) << i;
    feed(Bytes{report[i]});
  }
  ASSERT_EQ(reports_.size(), 1u);
  Bytes two = report;
  // A frame without payload has to be dispatched on its fourth header byte, since no further byte
  // would trigger it.
  two.insert(two.end(), {0xCF, 1, 0, 0});  // and a zero-length frame
  feed(two);
  ASSERT_EQ(reports_.size(), 3u);
  EXPECT_EQ(reports_[2].first, 0xCF);
  EXPECT_TRUE(reports_[2].second.empty());
}

TEST_F(LhdcReceive, RoutesByCommand) {
  feed(bytesOf({0xC3, 0, 0, 1, 0x55}));                          // host commands are dropped
  feed(bytesOf({0xC8, 0, 0, 3, 1, 2, 3}));                       // to the downloader
  feed(bytesOf({0xC9, 0, 0, 8, 19, 1, '1', 21, 3, 0xA, 0xB, 0xC}));  // file data
  feed(bytesOf({0xC9, 0, 0, 5, 19, 1, '0', 21, 0}));             // not file data: ignored
  // The payload is three 32-bit values with the low byte first, unlike the header's length: FF FF
  // FF FF is -1, 10 00 00 00 is 16 and 2C 01 00 00 is 300.
  feed(bytesOf({0xD0, 0, 0, 12, 0xFF, 0xFF, 0xFF, 0xFF, 0x10, 0, 0, 0, 0x2C, 0x01, 0, 0}));
  EXPECT_EQ(downloader_, std::vector<Bytes>{bytesOf({1, 2, 3})});
  EXPECT_EQ(files_, std::vector<Bytes>{bytesOf({0xA, 0xB, 0xC})});
  ASSERT_EQ(reports_.size(), 1u);
  const auto flow = lhdc::parseFlowReport(reports_[0].second);
  ASSERT_TRUE(flow);
  EXPECT_EQ(flow->emptyBuffer, -1);
  EXPECT_EQ(flow->timestampMs, 16);
  EXPECT_EQ(flow->lastFrame, 300);
  // Three bytes cannot hold the three values, so parsing yields nothing.
  EXPECT_FALSE(lhdc::parseFlowReport(bytesOf({1, 2, 3})));
}

TEST_F(LhdcReceive, OversizedFieldsAndFramesStayInBounds) {
  // A 600-byte report is read through and dropped; the next frame still parses.
  Bytes big = {0xCA, 0, 0x02, 0x58};
  // The header announces 0x0258 = 600 bytes. The parser has to count all of them off even though
  // it drops the frame, or it would search the payload for the next command.
  big.resize(4 + 600, 'x');
  big.insert(big.end(), {0xCB, 0, 0, 4, 7, 2, '1', '0'});
  feed(big);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].first, 0xCB);
  EXPECT_EQ(st_.droppedFrames, 1u);

  // File data over 64 bytes is not handed on.
  Bytes file = {0xC9, 0, 0, 0, 19, 1, '1', 21, 65};
  file.resize(file.size() + 65, 1);
  // The length is filled in last: 3 bytes for field 19, 2 for the head of field 21 and 65 of data
  // make 70.
  file[3] = static_cast<uint8_t>(file.size() - 4);
  feed(file);
  EXPECT_TRUE(files_.empty());

  struct Case {
    const char* name;
    Bytes payload;
    int result;
    int value;
  };
  // A lookup walks the fields in order and fails on a missing tag, a byte that is no tag or a
  // field longer than the payload. Number text may begin with blanks and ends at the first
  // non-digit, so " 4x" gives 4.
  const Case ints[] = {
      {"plain", bytesOf({2, 2, '9', '9', 0}), 0, 99},
      {"blanks", bytesOf({2, 3, ' ', '4', 'x', 0}), 0, 4},
      {"eight digits", bytesOf({2, 8, '1', '2', '3', '4', '5', '6', '7', '8', 0}), -1, 0},
      {"after other fields", bytesOf({9, 1, 'a', 2, 1, '7', 0}), 0, 7},
      {"absent", bytesOf({9, 1, 'a', 0}), -1, 0},
      {"after a non-tag", bytesOf({30, 2, 2, 1, '7'}), -1, 0},
      {"runs past the end", bytesOf({2, 9, '1'}), -1, 0},
  };
  for (const auto& c : ints) {
    int v = 0;
    EXPECT_EQ(lhdc_tlv_get_int(2, &v, c.payload), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(v, c.value) << c.name;
    }
  }
  Bytes longText = {9, 100};
  longText.resize(102, 'n');
  std::string name;
  // A text of 100 characters is cut to 63 and still reported as success, so the caller gets no
  // sign of the loss.
  ASSERT_EQ(lhdc_tlv_get_str(9, &name, longText), 0);
  EXPECT_EQ(name, std::string(63, 'n'));
}

TEST(LhdcTlv, WritersAndReadersAgree) {
  Bytes payload;
  // The writers return the bytes they added, tag and length included: "4660" takes 2 + 4 and
  // "Model X" takes 2 + 7. Finding tag 12 then means stepping over the field with tag 15.
  EXPECT_EQ(lhdc_tlv_put_int(15, 4660, payload), 6u);
  EXPECT_EQ(lhdc_tlv_put_str(12, "Model X", payload), 9u);
  payload.push_back(0);
  int v = 0;
  std::string s;
  ASSERT_EQ(lhdc_tlv_get_int(15, &v, payload), 0);
  ASSERT_EQ(lhdc_tlv_get_str(12, &s, payload), 0);
  EXPECT_EQ(v, 4660);
  EXPECT_EQ(s, "Model X");
}

TEST(LhdcReceiveReset, ClearsParserAndNotify) {
  lhdc::ProtocolState st;
  int calls = 0;
  lhdc_set_notify_callback(st, [&](uint8_t, std::span<const uint8_t>) { ++calls; });
  // Five bytes leave a frame open: four payload bytes are announced and one has come. After the
  // reset and a new registration, one whole frame must give exactly one call.
  const Bytes half = bytesOf({0xCB, 0, 0, 4, 7});
  lhdc_rx_parse(st, half.data(), half.size());
  lhdc_rx_reset(st);
  lhdc_set_notify_callback(st, [&](uint8_t, std::span<const uint8_t>) { ++calls; });
  const Bytes whole = bytesOf({0xCB, 0, 0, 4, 7, 2, '1', '0'});
  lhdc_rx_parse(st, whole.data(), whole.size());
  EXPECT_EQ(calls, 1);
}

}  // namespace
