/*
 * Unit tests for the updater's parts. One group checks the public key setting and base64 decoding,
 * one checks minisign signature parsing and verification, and one checks semantic version order
 * and the release manifest. Signatures come from the mock signer with the test key and are changed
 * one line or byte at a time, so each case names the check that must refuse it. `with_line`
 * rebuilds a signature file with one line replaced.
 */
#include <gtest/gtest.h>

#include "minisign.h"  // the test key's signer
#include "shell/updater/minisign.h"
#include "shell/updater/release.h"

namespace zuv::shell {
namespace {

// Data of 5002 bytes that the test key signs in every minisign case.
const std::string kPackage = "MZ" + std::string(5000, 'p');
const std::string kComment = "timestamp:1736935200\tfile:Zuv_1.0.9_x64-setup.exe\thashed";

// The parse must succeed; if it fails the test is marked failed, and the value is read anyway.
MinisignPublicKey test_key() {
  auto key = parse_updater_pubkey(mock::test_key().updater_pubkey);
  EXPECT_TRUE(key) << key.error();
  return *key;
}

TEST(UpdaterKey, ReadsTheSettingForm) {
  // The setting is the whole key file: its comment line, then the key line.
  EXPECT_EQ(base64_decode(mock::test_key().updater_pubkey),
            "untrusted comment: minisign public key " + mock::test_key().key_id_hex + "\n" +
                mock::test_key().public_key_line + "\n");
  auto from_setting = parse_updater_pubkey(mock::test_key().updater_pubkey);
  auto from_line = parse_public_key_line(mock::test_key().public_key_line);
  ASSERT_TRUE(from_setting) << from_setting.error();
  ASSERT_TRUE(from_line) << from_line.error();
  EXPECT_EQ(from_setting->key, from_line->key);
  EXPECT_EQ(from_setting->key_id, from_line->key_id);
}

TEST(UpdaterKey, RefusesWhatIsNotAMinisignKey) {
  const std::string line = mock::test_key().public_key_line;
  // The short key keeps 40 base64 characters of the key line, which decode to 30 bytes; "other
  // algorithm" swaps the first two decoded bytes for "EX". The cut setting is 148 characters, a
  // multiple of four, so it still decodes and is refused for its content.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not base64", "!!!!"},
      {"no comment line", mock::base64(line + "\n")},
      {"short key", mock::base64("untrusted comment: k\n" + line.substr(0, 40) + "\n")},
      {"other algorithm", mock::base64("untrusted comment: k\n" +
                                       mock::base64("EX" + base64_decode(line)->substr(2)) + "\n")},
      {"setting cut short", mock::test_key().updater_pubkey.substr(0, 148)},
  };
  for (const auto& [what, setting] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(parse_updater_pubkey(setting));
  }
}

TEST(Base64, DecodesOnlyCanonicalPaddedText) {
  // Only padded text whose length is a multiple of four and which uses the standard alphabet
  // decodes; padding in the middle, '-', and a newline are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""},
      {"TQ==", "M"},
      {"TWE=", "Ma"},
      {"TWFu", "Man"},
      {"TQ", std::nullopt},
      {"TQ=", std::nullopt},
      {"T===", std::nullopt},
      {"TQ==TWFu", std::nullopt},
      {"TW-u", std::nullopt},
      {"TWF\n", std::nullopt},
  };
  for (const auto& [text, bytes] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(base64_decode(text), bytes);
  }
}

struct VerifyCase {
  const char* what;
  std::string signature_file;
  std::string data;
  std::string expected_error;  // empty: verifies
};

// Splits the file at each '\n', keeping only lines ended by one, replaces line `index`, and joins
// the lines again each with '\n'; `index` must be below the number of lines.
std::string with_line(const std::string& file, int index, const std::string& line) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(file.substr(start, end - start));
  }
  lines[static_cast<std::size_t>(index)] = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

TEST(Minisign, VerifiesTheSignedFileAndNothingElse) {
  // `good` is the prehashed form, whose signature covers a BLAKE2b-512 digest of the data, and
  // `legacy` signs the data itself.
  const std::string good = mock::minisign_signature(kPackage, kComment);
  const std::string legacy = mock::minisign_signature_legacy(kPackage, kComment);
  std::string flipped = kPackage;
  flipped[100] ^= 1;
  // The same signature under another key id.
  const std::size_t line1 = good.find('\n') + 1;
  std::string other_id = *base64_decode(good.substr(line1, good.find('\n', line1) - line1));
  other_id[2] ^= 0x55;
  const std::vector<VerifyCase> cases = {
      {"prehashed", good, kPackage, ""},
      {"legacy", legacy, kPackage, ""},
      {"a byte changed", good, flipped, "the update's signature does not verify"},
      {"legacy, a byte changed", legacy, flipped, "the update's signature does not verify"},
      {"truncated", good, kPackage.substr(0, kPackage.size() - 1),
       "the update's signature does not verify"},
      {"a byte added", good, kPackage + "x", "the update's signature does not verify"},
      {"empty file", good, "", "the update's signature does not verify"},
      {"another key", with_line(good, 1, mock::base64(other_id)), kPackage,
       "the update is signed with another key than the configured one"},
      {"trusted comment changed", with_line(good, 2, "trusted comment: timestamp:0"), kPackage,
       "the update's trusted comment does not verify"},
  };
  const MinisignPublicKey key = test_key();
  for (const VerifyCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto signature = parse_signature(c.signature_file);
    ASSERT_TRUE(signature) << signature.error();
    auto verified = verify_minisign(key, *signature, c.data);
    if (c.expected_error.empty()) {
      EXPECT_TRUE(verified) << verified.error();
    } else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), c.expected_error);
    }
  }
  // Checked while downloading: the digest in pieces gives the same answer.
  Blake2b512 digest;
  digest.update(kPackage.substr(0, 1000));
  digest.update(kPackage.substr(1000));
  EXPECT_TRUE(verify_minisign_digest(key, *parse_signature(good), digest.finish()));
  // A legacy signature checked against a digest must be refused.
  EXPECT_FALSE(verify_minisign_digest(key, *parse_signature(legacy), "x"));
}

TEST(Minisign, RefusesSignatureFilesOfAnotherShape) {
  const std::string good = mock::minisign_signature(kPackage, kComment);
  // The signature line decodes to 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the
  // signature. So "ED12345678" is too short, and "EX" with 72 bytes has the right length but an
  // unknown algorithm. "three lines" drops the last line.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"no untrusted comment", with_line(good, 0, "comment: x")},
      {"no trusted comment", with_line(good, 2, "comment: x")},
      {"signature not base64", with_line(good, 1, "@@@@")},
      {"signature too short", with_line(good, 1, mock::base64("ED12345678"))},
      {"global signature too short", with_line(good, 3, mock::base64("short"))},
      {"unknown algorithm", with_line(good, 1, mock::base64("EX" + std::string(72, 'a')))},
  };
  for (const auto& [what, file] : cases) {
    SCOPED_TRACE(what);
    auto parsed = parse_signature(file);
    ASSERT_FALSE(parsed);
    // Every shape fault gives the same message, so none of them tells which part was wrong.
    EXPECT_EQ(parsed.error(), "the update's signature is not a minisign signature");
  }
}

TEST(SemVerTest, OrdersBySemanticVersionRules) {
  // Each row: a < b.
  const std::vector<std::pair<const char*, const char*>> ascending = {
      {"1.0.8", "1.0.9"},
      {"1.0.9", "1.0.10"},
      {"1.0.10", "1.1.0"},
      {"1.9.9", "2.0.0"},
      {"1.0.9-alpha", "1.0.9"},
      {"1.0.9-alpha", "1.0.9-alpha.1"},
      {"1.0.9-alpha.1", "1.0.9-alpha.beta"},
      {"1.0.9-beta.2", "1.0.9-beta.11"},
      {"1.0.9-beta.11", "1.0.9-rc.1"},
      {"1.0.8", "1.0.9-rc.1"},
      {"0.99.99", "1.0.0"},
  };
  for (const auto& [a, b] : ascending) {
    SCOPED_TRACE(std::string(a) + " < " + b);
    auto va = parse_semver(a);
    auto vb = parse_semver(b);
    ASSERT_TRUE(va && vb);
    EXPECT_EQ(va->compare(*vb), -1);
    EXPECT_EQ(vb->compare(*va), 1);
  }
  // Build metadata after '+' and a leading 'v' are ignored when comparing.
  for (const auto& [a, b] : std::vector<std::pair<const char*, const char*>>{
           {"1.0.8", "1.0.8"}, {"1.0.8+build.5", "1.0.8"}, {"v1.0.8", "1.0.8"}}) {
    SCOPED_TRACE(std::string(a) + " = " + b);
    EXPECT_EQ(parse_semver(a)->compare(*parse_semver(b)), 0);
  }
}

TEST(SemVerTest, RefusesWhatIsNotASemanticVersion) {
  for (const char* text :
       {"", "1", "1.0", "1.0.8.0", "01.0.8", "1.0.08", "1.0.8-", "1.0.8-01", "1.0.8-a..b", "1.0.8+",
        "1.0.x", "-1.0.8", " 1.0.8", "1.0.8 ", "99999999999999999999.0.0", "1.0.8-ä"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parse_semver(text));
  }
}

// Builds a full manifest; only the version, the platform key and the signature change between
// cases.
std::string manifest(const std::string& version, const std::string& platform = "linux-x86_64",
                     const std::string& signature = mock::base64("sig")) {
  return R"({"version":")" + version +
         R"(","notes":"Notas","pub_date":"2025-01-15T10:00:00Z","platforms":{")" + platform +
         R"(":{"signature":")" + signature + R"(","url":"https://r.example/z.exe"}}})";
}

TEST(Manifest, OffersOnlyANewerReleaseForThisPlatform) {
  struct Case {
    std::string json;
    std::string offer;  // or the error
    bool ok;
  };
  // The offer shows the normalised version, with "notes" as "body" and "pub_date" as "date", both
  // null when absent. 1.0.8 and 1.0.7 are not offered while 1.0.9-rc.1 is.
  const std::vector<Case> cases = {
      {manifest("1.0.9"), R"({"version":"1.0.9","body":"Notas","date":"2025-01-15T10:00:00Z"})",
       true},
      {manifest("v1.1.0"), R"({"version":"1.1.0","body":"Notas","date":"2025-01-15T10:00:00Z"})",
       true},
      {manifest("1.0.8"), "null", true},
      {manifest("1.0.7"), "null", true},
      {manifest("1.0.9-rc.1"),
       R"({"version":"1.0.9-rc.1","body":"Notas","date":"2025-01-15T10:00:00Z"})", true},
      {R"({"version":"1.0.9","platforms":{"linux-x86_64":{"signature":"c2ln","url":"u"}}})",
       R"({"version":"1.0.9","body":null,"date":null})", true},
      {"nonsense", "the update manifest is not JSON", false},
      {"[]", "the update manifest is not JSON", false},
      {manifest("1.0"), "the update manifest has no valid version", false},
      {R"({"platforms":{}})", "the update manifest has no valid version", false},
      {manifest("1.0.9", "windows-aarch64"), "the update manifest has no release for linux-x86_64",
       false},
      {manifest("1.0.9", "linux-x86_64", "***"), "the update's signature is not base64", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto release = parse_manifest(c.json, "linux-x86_64");
    if (!c.ok) {
      ASSERT_FALSE(release);
      EXPECT_EQ(release.error(), c.offer);
      continue;
    }
    ASSERT_TRUE(release) << release.error();
    // `is_newer` can fail on its own, so its result is asserted before it is read.
    auto newer = is_newer(*release, kProgramVersion);
    ASSERT_TRUE(newer);
    EXPECT_EQ(offer_json(*newer ? std::optional<Release>(*release) : std::nullopt), c.offer);
  }
  auto release = parse_manifest(manifest("1.0.9"), "linux-x86_64");
  EXPECT_EQ(release->url, "https://r.example/z.exe");
  // The manifest carries the signature in base64, and the parsed release holds it decoded.
  EXPECT_EQ(release->signature, "sig");
}

}  // namespace
}  // namespace zuv::shell
