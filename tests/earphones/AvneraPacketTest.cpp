/*
 * Checks how Avnera EAP packets are built, parsed, joined and decoded, using only bytes in memory.
 * Host packets go from initWithBuffer to raw bytes compared with fixed ones. Device packets are
 * laid out by devicePacket, parsed by initWithPacket, then handed to the multi-packet joiner or to
 * AvneraModel::decodeReply. The tests share no state.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "earphones/avnera/AvneraEapPacketData.h"
#include "earphones/avnera/AvneraModel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The header is 16 bytes, zero where nothing is set, and the payload follows it. The length field
// is one byte, so a payload must stay under 256 bytes.
Bytes devicePacket(uint8_t id, uint8_t opcode, std::initializer_list<uint8_t> payload, uint8_t index = 0,
                   uint8_t count = 0, uint8_t status = 0) {
  Bytes b(16, 0);
  // Source 64 (application) and destination 8 (USB) are the reverse of a host packet's.
  b[4] = 64;
  b[5] = 8;
  b[6] = opcode;
  b[7] = status;
  b[8] = index;
  b[10] = count;
  b[11] = id;
  b[12] = uint8_t(payload.size());
  b.insert(b.end(), payload);
  return b;
}

TEST(AvneraEapPacket, HostPacketLayout) {
  const Bytes payload = {0xA1, 0xA2, 0xA3, 0xA4};
  // Id 32 is the 0x20 at offset 11. The read opcode becomes 0x81 at offset 6: 0x01 with the
  // payload flag 0x80 added.
  auto p = AvneraEapPacketData::initWithBuffer(32, CmdOpcode_Read, 0, payload);
  const Bytes expected = {0x00, 0x00, 0x00, 0x00, 0x08, 0x40, 0x81, 0x00, 0x00, 0x00,
                          0x00, 0x20, 0x04, 0x00, 0x00, 0x00, 0xA1, 0xA2, 0xA3, 0xA4};
  EXPECT_EQ(p->rawPacketData(), expected);
  EXPECT_FALSE(p->sequenceNumbersAssigned());
  EXPECT_DOUBLE_EQ(p->timeOut(), 0.1);
  // The number goes into byte 0 and can be set only once; a second call throws.
  p->setHostToDeviceSequenceNumber(18);
  EXPECT_EQ(p->rawPacketData()[0], 18);
  EXPECT_THROW(p->setHostToDeviceSequenceNumber(19), std::logic_error);

  // An empty payload still carries the payload flag; the address takes 24 bits.
  auto q = AvneraEapPacketData::initWithBuffer(39, CmdOpcode_Write, 0x123456, {});
  EXPECT_EQ(q->commandOpcode(), 0x82);
  EXPECT_EQ(q->address(), 0x123456u);
  EXPECT_EQ(q->rawPacketData().size(), 16u);
  // 112 payload bytes are the most a packet takes, 128 with the header.
  EXPECT_THROW(AvneraEapPacketData::initWithBuffer(1, CmdOpcode_Write, 0, Bytes(113, 0)), std::logic_error);
  EXPECT_NO_THROW(AvneraEapPacketData::initWithBuffer(1, CmdOpcode_Write, 0, Bytes(112, 0)));
}

TEST(AvneraEapPacket, ParsingReceivedBytes) {
  // Without the payload flag nothing follows, whatever the length field says.
  Bytes noFlag = devicePacket(7, 0x02, {});
  // The field claims 50 bytes and 64 really follow the header, so only the missing flag can bring
  // the packet down to 16.
  noFlag[12] = 50;
  noFlag.resize(80, 0xEE);
  auto p = AvneraEapPacketData::initWithPacket(noFlag, true);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->rawPacketData().size(), 16u);
  EXPECT_TRUE(p->payloadData().empty());
  EXPECT_TRUE(p->sequenceNumbersAssigned());

  // Bytes short of the header or of the announced payload are no packet.
  const Bytes whole = devicePacket(5, 0x81, {1, 2, 3, 4}, 0, 0, 9);
  EXPECT_FALSE(AvneraEapPacketData::initWithPacket(Bytes(whole.begin(), whole.begin() + 10), true));
  EXPECT_FALSE(AvneraEapPacketData::initWithPacket(Bytes(whole.begin(), whole.end() - 1), true));
  auto w = AvneraEapPacketData::initWithPacket(whole, true);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->payloadData().size(), 4u);
  EXPECT_EQ(w->commandStatus(), 9);
  EXPECT_EQ(w->srcModule(), Module_Application);
  EXPECT_EQ(w->dstModule(), Module_USB);

  // A passthrough packet gets four zero bytes in front.
  const Bytes tail(whole.begin() + 4, whole.end());
  // The tail has its id at offset 7; the four zeros move it back to offset 11, and sequence
  // numbers count as not assigned.
  auto pt = AvneraEapPacketData::initWithPassthroughPacket(tail);
  ASSERT_TRUE(pt);
  EXPECT_EQ(pt->packetId(), 5);
  EXPECT_FALSE(pt->sequenceNumbersAssigned());

  EXPECT_TRUE(AvneraEapPacketData::initWithPacket(devicePacket(192, 0x82, {1}), true)->isMultipartMessage());
  EXPECT_FALSE(AvneraEapPacketData::initWithPacket(devicePacket(191, 0x82, {1}), true)->isMultipartMessage());
}

TEST(AvneraEapPacket, Names) {
  EXPECT_EQ(AvneraEapPacketData::decodeCmdOpcodeName(0x82), "Write | buf");
  EXPECT_EQ(AvneraEapPacketData::decodeCmdOpcodeName(0x07), "Opcode 0x7");
  EXPECT_EQ(AvneraEapPacketData::decodeModuleName(64), "Application");
  EXPECT_EQ(AvneraEapPacketData::decodeModuleName(18), "NVM");
  EXPECT_EQ(AvneraEapPacketData::decodeModuleName(19), "Module 0x13");
  EXPECT_EQ(AvneraEapPacketData::decodeStatusCode(7), "CommFailure");
  EXPECT_EQ(AvneraEapPacketData::decodeStatusCode(9), "Unknown ResultStatus 0x9");
  auto p = AvneraEapPacketData::initWithBuffer(5, CmdOpcode_Read, 0, Bytes(4, 0));
  EXPECT_EQ(p->logPacketHeader(), "SrcMod = USB, DstMod = Application, OpCode = Read | buf, Status = Success, len = 4");
}

TEST(AvneraMultiPacketReassembly, JoinsInOrderAndAbandonsGaps) {
  struct Case {
    const char* name;
    // Order of arrival. The packet with index n carries the single byte 10 + n, so the joined
    // bytes show which packets were kept and in what order.
    std::vector<uint8_t> indexes;
    bool finished;
    Bytes joined;
  };
  const Case cases[] = {
      {"three in order", {0, 1, 2}, true, {10, 11, 12}},
      {"a gap abandons the transfer", {0, 2}, false, {}},
      {"a first packet that is not index 0 is discarded", {1, 0, 1, 2}, true, {10, 11, 12}},
      {"a gap, then a new start", {0, 2, 0, 1, 2}, true, {10, 11, 12}},
  };
  for (const auto& c : cases) {
    AvneraMultiPacketDataTrackingInfo info(200);
    for (uint8_t index : c.indexes)
      info.appendPacketPayload(
          AvneraEapPacketData::initWithPacket(devicePacket(200, 0x82, {uint8_t(10 + index)}, index, 3), true));
    EXPECT_EQ(info.isTransactionFinished(), c.finished) << c.name;
    if (c.finished) {
      const auto payload = info.packet()->payloadData();
      EXPECT_EQ(Bytes(payload.begin(), payload.end()), c.joined) << c.name;
      EXPECT_EQ(info.packet()->payloadLength(), 3u) << c.name;
    } else {
      // Giving up returns the tracker to its not-started state, which lets a later index 0 begin
      // again, as in {0, 2, 0, 1, 2}.
      EXPECT_FALSE(info.multiPacketPushStarted()) << c.name;
    }
  }
  // A packet of another id is not taken.
  AvneraMultiPacketDataTrackingInfo info(200);
  // Index 0 of 1 would otherwise be a valid start, so the id alone keeps it out.
  info.appendPacketPayload(AvneraEapPacketData::initWithPacket(devicePacket(201, 0x82, {1}, 0, 1), true));
  EXPECT_FALSE(info.multiPacketPushStarted());
}

TEST(AvneraReplyDecoders, ValuesAndShortPayloads) {
  const auto decode = [](uint8_t id, std::initializer_list<uint8_t> payload) {
    return AvneraModel::decodeReply(*AvneraEapPacketData::initWithPacket(devicePacket(id, 0x81, payload), true));
  };
  auto v = decode(197, {1});
  ASSERT_EQ(v.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<AvneraEngineBool>(v[0])->value());
  v = decode(198, {4});
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUnsignedChar>(v.at(0))->value(), 4);
  v = decode(135, {3, 4, 5, 0});
  auto version = std::dynamic_pointer_cast<AvneraEngineVersion>(v.at(0));
  // The parentheses keep a function-like macro named major, which some system headers define, from
  // expanding here.
  EXPECT_EQ((version->major)(), 3);
  EXPECT_EQ(version->revision(), 5);
  v = decode(117, {0x00, 0x00, 0xC0, 0x3F});
  EXPECT_FLOAT_EQ(std::dynamic_pointer_cast<AvneraEngineFloat>(v.at(0))->value(), 1.5f);
  // Four little-endian 32-bit values; F4 FF FF FF is 0xFFFFFFF4, or -12 when signed.
  v = decode(144, {10, 0, 0, 0, 25, 0, 0, 0, 0xF4, 0xFF, 0xFF, 0xFF, 12, 0, 0, 0});
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(*v[2]->parameterName(), "settingsMin");
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineInt32>(v[2])->value(), -12);
  EXPECT_EQ(*v[3]->parameterName(), "SettingsMax");
  v = decode(148, {2, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3});
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(std::dynamic_pointer_cast<AvneraEngineUint32>(v[2])->value(), 8u);
  // Too short for their values: nothing is read past the payload.
  for (uint8_t id : {5, 33, 135, 137, 138, 139, 140, 115, 144, 148, 149, 151})
    EXPECT_TRUE(decode(id, {1, 2}).empty()) << int(id);
  EXPECT_TRUE(decode(32, {}).empty());
}

TEST(AvneraModelPure, CrcAndChallengeResponse) {
  const Bytes abc = {'a', 'b', 'c'};
  // The usual CRC-32 without its final inversion: abc normally gives 0x352441C2, whose complement
  // is 0xCADBBE3D. Empty input returns the start value.
  EXPECT_EQ(AvneraModel::calculateCrc32(abc), 0xCADBBE3Du);
  EXPECT_EQ(AvneraModel::calculateCrc32({}), 0xFFFFFFFFu);
  std::array<uint8_t, 16> challenge{};
  // The bytes run 0x00, 0x11 up to 0xFF. Each response byte is its challenge byte XORed with the
  // constant, so 0x11 gives 0x4D.
  for (size_t i = 0; i < 16; ++i) challenge[i] = uint8_t(i * 17);
  const auto response = AvneraModel::challengeResponse(challenge, 0x5C);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(response[i], uint8_t(challenge[i] ^ 0x5C));
}

}  // namespace
