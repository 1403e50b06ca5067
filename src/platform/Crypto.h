// Digest and cipher primitives on OpenSSL libcrypto: SHA-256 (FIPS 180-4) and AES-128 in CBC
// mode with PKCS#7 padding (FIPS 197, SP 800-38A, RFC 5652 section 6.3).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/Value.h"

namespace platform::Crypto {

constexpr size_t kSha256DigestBytes = 32;
constexpr size_t kAes128KeyBytes = 16;
constexpr size_t kAesBlockBytes = 16;

using Sha256Digest = std::array<uint8_t, kSha256DigestBytes>;

Sha256Digest sha256(std::span<const uint8_t> bytes);

// Encrypts with PKCS#7 padding; the result is 1 to 16 bytes longer than the input.
// Empty when the cipher fails.
std::optional<Data> aes128CbcEncrypt(std::span<const uint8_t> plain,
                                     std::span<const uint8_t, kAes128KeyBytes> key,
                                     std::span<const uint8_t, kAesBlockBytes> iv);

// Empty when the input is not whole blocks or its padding is wrong (wrong key, damaged data).
std::optional<Data> aes128CbcDecrypt(std::span<const uint8_t> cipher,
                                     std::span<const uint8_t, kAes128KeyBytes> key,
                                     std::span<const uint8_t, kAesBlockBytes> iv);

}  // namespace platform::Crypto
