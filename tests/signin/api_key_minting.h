#pragma once

// API keys minted at test time: an RSA key pair made once per test program, and keys signed with
// it the way issued keys are (PKCS #1 v1.5 over SHA-256 of "header.payload", standard Base64).

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "applogic/signin/client/base64.h"

namespace applogic::signin::test {

struct TestKeyPair {
  std::shared_ptr<EVP_PKEY> key;
  std::string publicPem;   // "-----BEGIN PUBLIC KEY-----" (SubjectPublicKeyInfo)
  std::string privatePem;  // "-----BEGIN PRIVATE KEY-----" (PKCS #8)
};

inline std::string bioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

inline TestKeyPair makeKeyPair() {
  TestKeyPair pair;
  pair.key.reset(EVP_RSA_gen(2048), &EVP_PKEY_free);
  if (!pair.key) throw std::runtime_error("RSA key generation failed");
  std::unique_ptr<BIO, decltype(&BIO_free)> pub(BIO_new(BIO_s_mem()), &BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> priv(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_PUBKEY(pub.get(), pair.key.get());
  PEM_write_bio_PrivateKey(priv.get(), pair.key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  pair.publicPem = bioText(pub.get());
  pair.privatePem = bioText(priv.get());
  return pair;
}

// Made once per program: generating a 2048-bit key takes a noticeable moment.
inline const TestKeyPair& issuerKeys() {
  static const TestKeyPair pair = makeKeyPair();
  return pair;
}
inline const TestKeyPair& otherKeys() {
  static const TestKeyPair pair = makeKeyPair();
  return pair;
}

inline std::string base64Of(std::string_view text) {
  return base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::string sign(const TestKeyPair& keys, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  std::size_t size = 0;
  if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, keys.key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  std::vector<std::uint8_t> signature(size);
  if (EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw std::runtime_error("signing failed");
  }
  signature.resize(size);
  return base64::encode(signature);
}

// A key whose payload part is `payloadPart` as given (already Base64, or deliberately not).
inline std::string mintWithPayloadPart(std::string_view payloadPart, const TestKeyPair& keys = issuerKeys()) {
  const std::string head = base64Of(R"({"alg":"RS256"})") + "." + std::string(payloadPart);
  return head + "." + sign(keys, head);
}

// A key whose payload is the Base64 of `payloadJson`.
inline std::string mint(std::string_view payloadJson, const TestKeyPair& keys = issuerKeys()) {
  return mintWithPayloadPart(base64Of(payloadJson), keys);
}

}  // namespace applogic::signin::test
