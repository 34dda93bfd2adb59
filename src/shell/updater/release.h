#pragma once

// The updater's release manifest and the version rules it is judged by.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace zuv::shell {

// A semantic version (semver.org 2.0.0): MAJOR.MINOR.PATCH[-PRE][+BUILD].
struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty: a release

  // Precedence: build metadata never counts; a pre-release sorts before its
  // release; numeric identifiers compare as numbers, below alphanumeric ones.
  [[nodiscard]] int compare(const SemVer& other) const;
};

// Nothing for a text that is not a semantic version (a leading "v" is allowed).
[[nodiscard]] std::optional<SemVer> parse_semver(std::string_view text);

// The running program's version.
inline constexpr std::string_view kProgramVersion = "1.0.8";

// One release as the manifest offers it for this platform.
struct Release {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // the minisign signature file, decoded from base64
};

// The manifest's platform key of this build: "windows-x86_64", "linux-x86_64".
[[nodiscard]] std::string_view platform_key();

// Reads the release manifest: {"version", "notes", "pub_date",
// "platforms": {KEY: {"url", "signature"}}}.
[[nodiscard]] Result<Release> parse_manifest(std::string_view json, std::string_view platform);

// Whether `release` is newer than `current` by the semantic-version rules.
[[nodiscard]] Result<bool> is_newer(const Release& release, std::string_view current);

// The answer of the updater's check: null, or
// {"version":…,"body":…,"date":…} with null for a missing note or date.
[[nodiscard]] std::string offer_json(const std::optional<Release>& release);

}  // namespace zuv::shell
