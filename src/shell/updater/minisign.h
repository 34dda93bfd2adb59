#pragma once

// Minisign signatures: Ed25519 over the BLAKE2b-512 digest of the file ("ED")
// or, in the legacy form, over the file itself ("Ed"), plus the global
// signature that binds the trusted comment.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace zuv::shell {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED"; false: legacy "Ed"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Standard base64 with padding; nothing for any other character or length.
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// The updater's key setting: the base64 of a minisign public-key file (an
// untrusted comment line, then the key line).
[[nodiscard]] Result<MinisignPublicKey> parse_updater_pubkey(std::string_view setting);
// The key line of a public-key file: base64 of "Ed", the key id and the key.
[[nodiscard]] Result<MinisignPublicKey> parse_public_key_line(std::string_view line);

// A minisign signature file (the text itself, not base64).
[[nodiscard]] Result<MinisignSignature> parse_signature(std::string_view file);

// Whether `data` carries a valid signature by `key`: the key ids match, the
// signature verifies over the data (or its BLAKE2b-512 digest), and the
// global signature verifies over the signature and the trusted comment.
[[nodiscard]] Result<void> verify_minisign(const MinisignPublicKey& key,
                                           const MinisignSignature& signature,
                                           std::string_view data);

// The BLAKE2b-512 digest, fed in pieces, for files checked while they download.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;
  void update(std::string_view bytes);
  [[nodiscard]] std::string finish();

 private:
  void* handle_ = nullptr;
};

// As verify_minisign, for a prehashed signature whose digest is given.
[[nodiscard]] Result<void> verify_minisign_digest(const MinisignPublicKey& key,
                                                  const MinisignSignature& signature,
                                                  std::string_view blake2b_digest);

}  // namespace zuv::shell
