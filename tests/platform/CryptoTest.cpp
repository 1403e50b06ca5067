/*
 * Checks SHA-256 and AES-128-CBC against published answers, then AES against its own inverse, then
 * with input that decryption must refuse. Expected values are kept as lower-case hex text: one
 * helper turns them into bytes for the calls, the other turns results back, so a failed comparison
 * prints something readable. The AES tests share a fixture that owns key and IV and lends them out
 * as fixed-size views.
 */
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::Data;
namespace Crypto = platform::Crypto;

Data fromHex(const std::string& hex) {
  Data out;
  // Stopping at i + 1 skips empty text and drops a lone last digit: "2b7e1" gives the bytes 2b 7e.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

std::string toHex(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    // High half first, so 0x2b becomes digits[2] and digits[11], "2b", the order fromHex reads.
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

Data bytesOf(const std::string& s) { return Data(s.begin(), s.end()); }

TEST(CryptoTest, Sha256KnownAnswers) {
  struct Case {
    std::string input, digest;
  } cases[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(Crypto::sha256(bytesOf(c.input))), c.digest) << c.input;
}

// NIST SP 800-38A, F.2.1 CBC-AES128.Encrypt.
const std::string kNistKey = "2b7e151628aed2a6abf7158809cf4f3c";
const std::string kNistIv = "000102030405060708090a0b0c0d0e0f";
const std::string kNistPlain =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const std::string kNistCipher =
    "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
    "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";

struct CryptoAesTest : ::testing::Test {
  Data key = fromHex(kNistKey);
  Data iv = fromHex(kNistIv);
  // The view points into the fixture's own bytes and needs exactly 16 of them, which the 32 hex
  // digits of the key give.
  std::span<const uint8_t, 16> k() const { return std::span<const uint8_t, 16>(key.data(), 16); }
  std::span<const uint8_t, 16> v() const { return std::span<const uint8_t, 16>(iv.data(), 16); }
};

TEST_F(CryptoAesTest, KnownAnswerVectorWithPkcs7Block) {
  auto cipher = Crypto::aes128CbcEncrypt(fromHex(kNistPlain), k(), v());
  ASSERT_TRUE(cipher);
  // Whole-block input gets one full block of padding (16 × 0x10) after the NIST blocks.
  ASSERT_EQ(cipher->size(), 80u);
  EXPECT_EQ(toHex(std::span(*cipher).first(64)), kNistCipher);

  auto plain = Crypto::aes128CbcDecrypt(*cipher, k(), v());
  ASSERT_TRUE(plain);
  EXPECT_EQ(toHex(*plain), kNistPlain);
}

TEST_F(CryptoAesTest, RoundTripsEveryPaddingLength) {
  for (size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 1000u}) {
    Data plain(length);
    for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7 + 3);
    auto cipher = Crypto::aes128CbcEncrypt(plain, k(), v());
    ASSERT_TRUE(cipher) << length;
    // Padding is added even to whole blocks: 15 bytes give 16, 16 give 32, and 1000 give (62 + 1)
    // * 16 = 1008.
    EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16) << length;
    auto back = Crypto::aes128CbcDecrypt(*cipher, k(), v());
    ASSERT_TRUE(back) << length;
    EXPECT_EQ(*back, plain) << length;
  }
}

TEST_F(CryptoAesTest, DecryptRefusesBadInput) {
  // 14 characters leave two bytes of the block for padding, which the IV case below relies on.
  auto cipher = Crypto::aes128CbcEncrypt(bytesOf("a short secret"), k(), v());
  ASSERT_TRUE(cipher);

  // One block: flipping the IV's last bit turns the pad 02 02 into 02 03, which is invalid.
  ASSERT_EQ(cipher->size(), 16u);
  Data badIv = iv;
  badIv[15] ^= 0x01;
  EXPECT_FALSE(Crypto::aes128CbcDecrypt(*cipher, k(), std::span<const uint8_t, 16>(badIv.data(), 16)));

  Data damaged = *cipher;
  damaged.back() ^= 0x01;  // garbles the whole block
  EXPECT_FALSE(Crypto::aes128CbcDecrypt(damaged, k(), v()));

  Data notWholeBlocks(cipher->begin(), cipher->end() - 1);
  EXPECT_FALSE(Crypto::aes128CbcDecrypt(notWholeBlocks, k(), v()));
  // Even an empty text encrypts to one block, so no ciphertext is empty.
  EXPECT_FALSE(Crypto::aes128CbcDecrypt(Data{}, k(), v()));

  // A wrong key shows only through the padding, which about one key in 256 would pass by chance;
  // fixed key, IV and text make the result the same on each run.
  Data otherKey = key;
  otherKey[0] ^= 0xff;
  EXPECT_FALSE(Crypto::aes128CbcDecrypt(*cipher, std::span<const uint8_t, 16>(otherKey.data(), 16), v()));
}

}  // namespace
