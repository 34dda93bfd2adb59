// Base64 and the minisign key and signature parsers on any text: whatever they
// accept is written again in its own form and read back as the same thing,
// and a signature that parses is checked against a key without crashing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base64_text.h"
#include "fuzz_check.h"
#include "shell/updater/minisign.h"

using zuv::fuzz::base64_encode;
using zuv::fuzz::require;
namespace shell = zuv::shell;

namespace {

template <typename Array>
std::string_view bytes_of(const Array& array) {
  return {reinterpret_cast<const char*>(array.data()), array.size()};
}

std::string key_line(const shell::MinisignPublicKey& key) {
  return base64_encode("Ed" + std::string(bytes_of(key.key_id)) + std::string(bytes_of(key.key)));
}

bool same_key(const shell::MinisignPublicKey& a, const shell::MinisignPublicKey& b) {
  return a.key_id == b.key_id && a.key == b.key;
}

void check_base64(std::string_view text) {
  const auto decoded = shell::base64_decode(text);
  if (decoded) {
    std::size_t pad = 0;
    if (text.ends_with("=="))
      pad = 2;
    else if (text.ends_with('='))
      pad = 1;
    require(decoded->size() == text.size() / 4 * 3 - pad, "three bytes for every four characters");
    const auto again = shell::base64_decode(base64_encode(*decoded));
    require(again && *again == *decoded, "decoded bytes encode and decode to themselves");
  }
  const auto round = shell::base64_decode(base64_encode(text));
  require(round && *round == text, "any bytes encode and decode to themselves");
}

void check_keys(std::string_view text) {
  if (auto key = shell::parse_public_key_line(text)) {
    auto again = shell::parse_public_key_line(key_line(*key));
    require(again && same_key(*again, *key), "a key line is written and read back");
  }
  if (auto key = shell::parse_updater_pubkey(text)) {
    const std::string file = "untrusted comment: minisign public key\n" + key_line(*key) + "\n";
    auto again = shell::parse_updater_pubkey(base64_encode(file));
    require(again && same_key(*again, *key), "a key setting is written and read back");
  }
}

void check_signature(std::string_view text) {
  auto signature = shell::parse_signature(text);
  if (!signature) return;
  const std::string file = "untrusted comment: signature\n" +
                           base64_encode(std::string(signature->prehashed ? "ED" : "Ed") +
                                         std::string(bytes_of(signature->key_id)) +
                                         std::string(bytes_of(signature->signature))) +
                           "\ntrusted comment: " + signature->trusted_comment + "\n" +
                           base64_encode(bytes_of(signature->global_signature)) + "\n";
  auto again = shell::parse_signature(file);
  require(again.has_value(), "a signature is written and read back");
  require(again->prehashed == signature->prehashed && again->key_id == signature->key_id &&
              again->signature == signature->signature &&
              again->trusted_comment == signature->trusted_comment &&
              again->global_signature == signature->global_signature,
          "a signature reads back the same");

  shell::MinisignPublicKey key;
  key.key_id = signature->key_id;
  key.key.fill(0x5a);
  (void)shell::verify_minisign(key, *signature, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_base64(text);
  check_keys(text);
  check_signature(text);
  return 0;
}
