/*
 * Seals short texts into a printable form with AES-256-GCM and opens them again. The sealed form
 * is the prefix followed by the hex of nonce, tag and ciphertext, in that order, and opening cuts
 * the same layout apart. Both directions take their key from one helper, which makes and saves a
 * key when the identity store holds no usable one. A failure to seal throws, while a value that
 * does not open gives nothing.
 */
#include "peer_secrets.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <mutex>

#include "hex_text.h"
#include "runtime.h"
#include "stores.h"

namespace pendrell::core {

namespace {

constexpr char kKeyName[] = "peer-secret-key";
constexpr char kPrefix[] = "s1:";  // the form's version
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Takes lowercase digits only: "1f" gives the byte 1 * 16 + 15 = 31, while "1F" or an odd length
// gives nothing. The empty text gives an empty string, not a failure, so callers check the size
// themselves.
std::optional<std::string> fromHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 2);
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]);
    const int lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string randomBytes(size_t n) {
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
    throw CoreError("RANDOM", "no random bytes");
  return out;
}

// The sealing key, made on first use and kept.
std::string sealingKey() {
  // Held from the look-up to the save: otherwise two first callers could each make a key, and what
  // one of them sealed would be lost when the other's key replaced it.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  auto& id = stores().identity;
  // A stored value that is not exactly 64 hex digits counts as no key and is replaced.
  if (auto key = fromHex(id.get(kKeyName)); key && key->size() == kKeyBytes) return *key;
  const std::string key = randomBytes(kKeyBytes);
  id.save(kKeyName, hexText(key));
  return key;
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

bool isPeerSecretOption(const std::string& key) {
  return key == "os-password";
}

std::string sealPeerSecret(const std::string& text) {
  if (text.empty()) return text;
  const std::string key = sealingKey();
  // Fresh for each call, since GCM must not meet the same nonce twice under one key. Sealing one
  // text twice therefore gives two different forms.
  const std::string nonce = randomBytes(kNonceBytes);
  std::string out(text.size(), '\0');
  std::string tag(kTagBytes, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(text),
                        static_cast<int>(text.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
          1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes, tag.data()) != 1)
    throw CoreError("SEAL", "a peer secret could not be sealed");
  // GCM output is as long as its input, so a text of 5 bytes becomes 3 + 2 * (12 + 16 + 5) = 69
  // characters.
  return kPrefix + hexText(nonce + tag + out);
}

std::optional<std::string> openPeerSecret(const std::string& sealed) {
  if (sealed.empty()) return sealed;
  if (sealed.rfind(kPrefix, 0) != 0) return std::nullopt;
  // sizeof counts the closing zero of the literal: 4 - 1 = 3 characters are skipped.
  const auto raw = fromHex(sealed.substr(sizeof kPrefix - 1));
  if (!raw || raw->size() < kNonceBytes + kTagBytes) return std::nullopt;
  const std::string key = sealingKey();
  const std::string nonce = raw->substr(0, kNonceBytes);
  std::string tag = raw->substr(kNonceBytes, kTagBytes);
  const std::string body = raw->substr(kNonceBytes + kTagBytes);
  std::string out(body.size(), '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  int len = 0;
  int tail = 0;
  // The tag has to be set before the final call, which compares it. Until then out holds
  // unverified bytes, so a failure at any step returns nothing instead of them.
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, bytes(body),
                        static_cast<int>(body.size())) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) !=
          1)
    return std::nullopt;
  return out;
}

}  // namespace pendrell::core
