/*
 * Parses minisign public keys and signature files and verifies their Ed25519 signatures through
 * libgcrypt. Keys and signatures are base64-decoded by the local decoder and split at fixed
 * offsets into algorithm tag, key id and key or signature bytes. When the signature is prehashed,
 * verify_minisign hashes the data with BLAKE2b-512. verify_message then checks the key id, the
 * signature over the message, and the global signature over the signature plus the trusted
 * comment. Blake2b512 builds the digest piece by piece for verify_minisign_digest, and every
 * gcrypt use calls init_gcrypt first.
 */
#include "shell/updater/minisign.h"

#include <gcrypt.h>

#include <algorithm>

namespace zuv::shell {
namespace {

void init_gcrypt() {
  // The function-local static runs this setup once, even when several threads call at the same
  // time; libgcrypt must be initialised before its other calls.
  static const bool ready = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)ready;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  // Copies exactly N bytes. Callers pass slices of buffers whose length was checked, so the source
  // always holds N.
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

bool ed25519_verify(const MinisignPublicKey& key, const std::uint8_t* signature,
                    std::string_view message) {
  init_gcrypt();
  gcry_sexp_t pk = nullptr;
  gcry_sexp_t sig = nullptr;
  gcry_sexp_t data = nullptr;
  // The && chain stops at the first failing step, so ok is true only if all three expressions
  // build and verification returns 0. The releases below run either way.
  bool ok = gcry_sexp_build(&pk, nullptr, "(public-key (ecc (curve Ed25519) (flags eddsa) (q %b)))",
                            static_cast<int>(key.key.size()), key.key.data()) == 0 &&
            gcry_sexp_build(&sig, nullptr, "(sig-val (eddsa (r %b) (s %b)))", 32, signature, 32,
                            signature + 32) == 0 &&
            gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo sha512) (value %b))",
                            static_cast<int>(message.size()), message.data()) == 0 &&
            gcry_pk_verify(sig, data, pk) == 0;
  gcry_sexp_release(pk);
  gcry_sexp_release(sig);
  gcry_sexp_release(data);
  return ok;
}

Result<void> verify_message(const MinisignPublicKey& key, const MinisignSignature& signature,
                            std::string_view message) {
  if (signature.key_id != key.key_id) {
    return error("the update is signed with another key than the configured one");
  }
  if (!ed25519_verify(key, signature.signature.data(), message)) {
    return error("the update's signature does not verify");
  }
  // The global signature covers the 64 raw signature bytes followed by the trusted comment text. A
  // changed comment therefore fails even when the signature over the file holds.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()),
                     signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(key, signature.global_signature.data(), global)) {
    return error("the update's trusted comment does not verify");
  }
  return {};
}

}  // namespace

std::optional<std::string> base64_decode(std::string_view text) {
  // Empty text passes this check and decodes to an empty string.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding is accepted only in the last group, and only in its third or fourth place. Once
      // one '=' is seen, any other character after it fails.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else if (pad > 0 || (v[k] = base64_value(c)) < 0) {
        return std::nullopt;
      }
    }
    // Example: "TWE=" gives 19, 22, 4 and a pad of 0, so n is 0x4D6100 and the output is "M" then
    // "a". With one pad, the third byte is dropped.
    const std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>(n >> 16));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

Result<MinisignPublicKey> parse_public_key_line(std::string_view line) {
  auto bytes = base64_decode(trim_line_end(line));
  // The 42 bytes are the 2-byte algorithm tag, the 8-byte key id and the 32-byte key.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) {
    return error("the updater's public key is not a minisign Ed25519 key");
  }
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

Result<MinisignPublicKey> parse_updater_pubkey(std::string_view setting) {
  auto file = base64_decode(setting);
  if (!file) return error("the updater's public key is not base64");
  std::string_view text = *file;
  // The decoded file must contain a line end and begin with the untrusted comment. The key is the
  // second line, up to the next line end or the end of the text.
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos || !text.starts_with("untrusted comment:")) {
    return error("the updater's public key is not a minisign public-key file");
  }
  std::string_view line = text.substr(end + 1);
  line = line.substr(0, line.find('\n'));
  return parse_public_key_line(line);
}

Result<MinisignSignature> parse_signature(std::string_view file) {
  std::string_view lines[4];
  std::size_t n = 0;
  // At most four lines are read, and anything after the fourth is ignored. Each line loses
  // trailing CR and spaces, so files with CRLF line ends parse.
  while (!file.empty() && n < 4) {
    const std::size_t end = file.find('\n');
    lines[n++] = trim_line_end(file.substr(0, end));
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
  }
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (n < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrusted)) {
    return error("the update's signature is not a minisign signature");
  }
  auto sig = base64_decode(lines[1]);
  auto global = base64_decode(lines[3]);
  // The signature line decodes to 74 bytes: the 2-byte tag, the 8-byte key id and the 64-byte
  // signature. The global signature is 64 bytes on its own.
  if (!sig || sig->size() != 74 || !global || global->size() != 64 ||
      (!sig->starts_with("ED") && !sig->starts_with("Ed"))) {
    return error("the update's signature is not a minisign signature");
  }
  MinisignSignature out;
  // "ED" marks a signature over the BLAKE2b-512 digest; "Ed" marks one over the data itself.
  out.prehashed = sig->starts_with("ED");
  copy_into(out.key_id, std::string_view(*sig).substr(2, 8));
  copy_into(out.signature, std::string_view(*sig).substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, *global);
  return out;
}

Blake2b512::Blake2b512() {
  init_gcrypt();
  gcry_md_hd_t hd = nullptr;
  gcry_md_open(&hd, GCRY_MD_BLAKE2B_512, 0);
  // The handle is stored untyped so the header needs no gcrypt include; every method casts it
  // back.
  handle_ = hd;
}

Blake2b512::~Blake2b512() { gcry_md_close(static_cast<gcry_md_hd_t>(handle_)); }

void Blake2b512::update(std::string_view bytes) {
  gcry_md_write(static_cast<gcry_md_hd_t>(handle_), bytes.data(), bytes.size());
}

std::string Blake2b512::finish() {
  // Algorithm 0 reads the digest of the one algorithm the handle was opened with, which is 64
  // bytes long.
  const unsigned char* digest = gcry_md_read(static_cast<gcry_md_hd_t>(handle_), 0);
  return std::string(reinterpret_cast<const char*>(digest), 64);
}

Result<void> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::string_view data) {
  if (!signature.prehashed) return verify_message(key, signature, data);
  Blake2b512 digest;
  digest.update(data);
  return verify_message(key, signature, digest.finish());
}

Result<void> verify_minisign_digest(const MinisignPublicKey& key,
                                    const MinisignSignature& signature,
                                    std::string_view blake2b_digest) {
  // A legacy signature covers the file itself, so a digest alone cannot check it.
  if (!signature.prehashed) return error("a legacy signature needs the whole file");
  return verify_message(key, signature, blake2b_digest);
}

}  // namespace zuv::shell
