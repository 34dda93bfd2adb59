#include "minisign.h"

#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <stdexcept>

namespace mock {
namespace {

// Made once for these tests: the Ed25519 seed and the key number.
constexpr std::array<unsigned char, 32> kSeed = {
    0x5a, 0x75, 0x76, 0x2d, 0x74, 0x65, 0x73, 0x74, 0x2d, 0x6f, 0x6e, 0x6c, 0x79, 0x2d, 0x6d, 0x69,
    0x6e, 0x69, 0x73, 0x69, 0x67, 0x6e, 0x2d, 0x73, 0x65, 0x65, 0x64, 0x2d, 0x32, 0x30, 0x32, 0x35};
constexpr std::array<unsigned char, 8> kKeyNumber = {0x3c, 0x91, 0x5e, 0x07,
                                                     0xa4, 0x2b, 0xd8, 0x61};

void init_gcrypt() {
  static const bool ready = [] {
    if (!gcry_check_version(GCRYPT_VERSION)) throw std::runtime_error("libgcrypt too old");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

std::string sexp_bytes(gcry_sexp_t list, const char* token) {
  gcry_sexp_t part = gcry_sexp_find_token(list, token, 0);
  if (part == nullptr) throw std::runtime_error(std::string("no ") + token);
  std::size_t n = 0;
  void* data = gcry_sexp_nth_buffer(part, 1, &n);
  std::string bytes(static_cast<const char*>(data), n);
  gcry_free(data);
  gcry_sexp_release(part);
  return bytes;
}

std::string public_key_bytes() {
  init_gcrypt();
  gcry_sexp_t key = nullptr;
  if (gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (d %b)))",
                      static_cast<int>(kSeed.size()), kSeed.data()) != 0) {
    throw std::runtime_error("bad test key");
  }
  gcry_ctx_t ctx = nullptr;
  if (gcry_mpi_ec_new(&ctx, key, nullptr) != 0) throw std::runtime_error("no curve context");
  gcry_mpi_t q = gcry_mpi_ec_get_mpi("q@eddsa", ctx, 1);
  unsigned int bits = 0;
  const void* raw = gcry_mpi_get_opaque(q, &bits);
  std::string bytes(static_cast<const char*>(raw), bits / 8);
  gcry_mpi_release(q);
  gcry_ctx_release(ctx);
  gcry_sexp_release(key);
  return bytes;
}

// Pure Ed25519 over `message` with the test key.
std::string ed25519_sign(std::string_view message) {
  init_gcrypt();
  static const std::string pk = public_key_bytes();
  gcry_sexp_t key = nullptr;
  gcry_sexp_t data = nullptr;
  gcry_sexp_t sig = nullptr;
  gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve Ed25519) (flags eddsa) (q %b) (d %b)))",
                  static_cast<int>(pk.size()), pk.data(), static_cast<int>(kSeed.size()),
                  kSeed.data());
  gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                  static_cast<int>(message.size()), message.data());
  if (gcry_pk_sign(&sig, data, key) != 0) throw std::runtime_error("signing failed");
  std::string r = sexp_bytes(sig, "r");
  std::string s = sexp_bytes(sig, "s");
  gcry_sexp_release(sig);
  gcry_sexp_release(data);
  gcry_sexp_release(key);
  // Each half is 32 bytes; libgcrypt may drop leading zero bytes.
  r.insert(0, 32 - r.size(), '\0');
  s.insert(0, 32 - s.size(), '\0');
  return r + s;
}

std::string key_number() {
  return std::string(reinterpret_cast<const char*>(kKeyNumber.data()), 8);
}

}  // namespace

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                      (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(n >> shift) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

const TestKey& test_key() {
  static const TestKey key = [] {
    TestKey k;
    static constexpr char kHex[] = "0123456789ABCDEF";
    // minisign shows the key number as a little-endian 64-bit number.
    for (auto it = kKeyNumber.rbegin(); it != kKeyNumber.rend(); ++it) {
      k.key_id_hex.push_back(kHex[*it >> 4]);
      k.key_id_hex.push_back(kHex[*it & 15]);
    }
    k.public_key_line = base64("Ed" + key_number() + public_key_bytes());
    k.public_key_file =
        "untrusted comment: minisign public key " + k.key_id_hex + "\n" + k.public_key_line + "\n";
    k.updater_pubkey = base64(k.public_key_file);
    return k;
  }();
  return key;
}

std::string minisign_signature(std::string_view data, const std::string& trusted_comment) {
  init_gcrypt();
  std::string digest(64, '\0');
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
  const std::string signature = ed25519_sign(digest);
  const std::string global = ed25519_sign(signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         base64("ED" + key_number() + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64(global) + "\n";
}

std::string minisign_signature_legacy(std::string_view data, const std::string& trusted_comment) {
  const std::string signature = ed25519_sign(data);
  const std::string global = ed25519_sign(signature + trusted_comment);
  return "untrusted comment: signature from minisign secret key\n" +
         base64("Ed" + key_number() + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
         base64(global) + "\n";
}

}  // namespace mock
