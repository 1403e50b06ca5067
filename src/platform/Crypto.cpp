/*
 * Hashes or ciphers a whole buffer per call through OpenSSL's EVP interface. Encryption and
 * decryption share one routine and differ only in a flag; no state is kept between calls.
 */
#include "platform/Crypto.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace platform::Crypto {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* ctx) const noexcept { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

std::optional<Data> aes128Cbc(bool encrypt, std::span<const uint8_t> in,
                              std::span<const uint8_t, kAes128KeyBytes> key,
                              std::span<const uint8_t, kAesBlockBytes> iv) {
  // EVP takes and returns lengths as int. Leaving a block of headroom below INT_MAX keeps the cast
  // of the input size and the sum of the two output counts in range.
  if (in.size() > static_cast<size_t>(INT_MAX) - kAesBlockBytes) return std::nullopt;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key.data(), iv.data(),
                        encrypt ? 1 : 0) != 1)
    return std::nullopt;
  // Room for one block more than the input, as PKCS#7 may add a whole block.
  Data out(in.size() + kAesBlockBytes);
  int updateBytes = 0;
  if (EVP_CipherUpdate(ctx.get(), out.data(), &updateBytes, in.data(),
                       static_cast<int>(in.size())) != 1)
    return std::nullopt;
  int finalBytes = 0;
  // Encrypting, this writes the padded last block; decrypting, it checks the padding and fails on
  // input that is not whole blocks.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + updateBytes, &finalBytes) != 1)
    return std::nullopt;
  // Encrypting 20 bytes reserves 36: the update writes 16, the final step 16 more, and the buffer
  // shrinks to 32.
  out.resize(static_cast<size_t>(updateBytes + finalBytes));
  return out;
}

}  // namespace

Sha256Digest sha256(std::span<const uint8_t> bytes) {
  Sha256Digest digest{};
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::optional<Data> aes128CbcEncrypt(std::span<const uint8_t> plain,
                                     std::span<const uint8_t, kAes128KeyBytes> key,
                                     std::span<const uint8_t, kAesBlockBytes> iv) {
  return aes128Cbc(true, plain, key, iv);
}

std::optional<Data> aes128CbcDecrypt(std::span<const uint8_t> cipher,
                                     std::span<const uint8_t, kAes128KeyBytes> key,
                                     std::span<const uint8_t, kAesBlockBytes> iv) {
  return aes128Cbc(false, cipher, key, iv);
}

}  // namespace platform::Crypto
