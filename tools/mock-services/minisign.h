#pragma once

// Minisign signatures (Ed25519 over the BLAKE2b-512 digest of the file, the
// "ED" algorithm), made with a key pair that exists for tests only.

#include <string>
#include <string_view>

namespace mock {

struct TestKey {
  std::string key_id_hex;       // as minisign prints it
  std::string public_key_file;  // the two-line minisign public-key file
  std::string public_key_line;  // its second line, for `minisign -P`
  std::string updater_pubkey;   // the file in base64, the updater's setting form
};

// The test key; never the product's.
[[nodiscard]] const TestKey& test_key();

// The minisign signature file of `data` with the test key.
[[nodiscard]] std::string minisign_signature(std::string_view data,
                                             const std::string& trusted_comment);

// The same in minisign's legacy form: pure Ed25519 over the file ("Ed").
[[nodiscard]] std::string minisign_signature_legacy(std::string_view data,
                                                    const std::string& trusted_comment);

[[nodiscard]] std::string base64(std::string_view bytes);

}  // namespace mock
