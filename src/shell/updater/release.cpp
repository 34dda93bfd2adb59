/*
 * Parses and orders semantic versions, and reads the updater's release manifest. parse_semver
 * validates build metadata and then drops it, keeps the pre-release identifiers, and requires
 * exactly three numeric core parts; SemVer::compare orders the results. parse_manifest takes the
 * version, the optional notes and date, and the entry for one platform key, decoding that entry's
 * base64 signature. is_newer compares the manifest's version with the running one, and offer_json
 * renders an offered release for the page.
 */
#include "shell/updater/release.h"

#include <algorithm>
#include <charconv>

#include "json/json.h"
#include "platform/update_files.h"
#include "shell/updater/minisign.h"

namespace zuv::shell {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are rejected ("01") while "0" passes. A value past 2^64-1 makes from_chars
  // report out of range, which gives nothing.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  // Always yields at least one part: "" gives {""} and "a..b" gives {"a", "", "b"}. Empty
  // identifiers therefore reach identifier_chars and fail there.
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s = s.substr(at + 1);
  }
}

const std::string* string_at(const json::Value& object, std::string_view key) {
  const json::Value* v = object.find(key);
  return v == nullptr ? nullptr : v->as_string();
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata is cut off first, so a '-' inside it is not taken as the start of a
  // pre-release.
  const std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!identifier_chars(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  SemVer v;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // An all-digit pre-release identifier must also be a valid number, so "rc.01" fails while
      // "rc.1" and "rc-01" pass. Example: "v1.2.3-rc.1+build.5" gives 1, 2, 3 with pre {"rc",
      // "1"}.
      if (!identifier_chars(id) || (all_digits(id) && !number(id))) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]);
  auto minor = number(core[1]);
  auto patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int SemVer::compare(const SemVer& o) const {
  for (auto [a, b] : {std::pair{major, o.major}, {minor, o.minor}, {patch, o.patch}}) {
    if (a != b) return a < b ? -1 : 1;
  }
  // When only one side is a release, that side is the greater: 1.0.0 is above 1.0.0-rc.1.
  if (pre.empty() || o.pre.empty())
    return pre.empty() == o.pre.empty() ? 0 : (pre.empty() ? 1 : -1);
  // Example order: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-alpha.beta < 1.0.0-beta.2 < 1.0.0-beta.11,
  // where 2 and 11 compare as numbers.
  for (std::size_t i = 0; i < std::min(pre.size(), o.pre.size()); ++i) {
    const bool an = all_digits(pre[i]);
    const bool bn = all_digits(o.pre[i]);
    if (an && bn) {
      const auto a = number(pre[i]).value_or(0);
      const auto b = number(o.pre[i]).value_or(0);
      if (a != b) return a < b ? -1 : 1;
    } else if (an != bn) {
      return an ? -1 : 1;
    } else if (pre[i] != o.pre[i]) {
      // Two alphanumeric identifiers compare byte by byte, so "Beta" sorts before "alpha".
      return pre[i] < o.pre[i] ? -1 : 1;
    }
  }
  // When the shared identifiers are all equal, the longer list is the greater.
  if (pre.size() == o.pre.size()) return 0;
  return pre.size() < o.pre.size() ? -1 : 1;
}

std::string_view platform_key() { return platform::release_target(); }

Result<Release> parse_manifest(std::string_view text, std::string_view platform) {
  auto doc = json::parse_value(text);
  // The manifest's top level must be a JSON object.
  if (!doc || doc->as_object() == nullptr) return error("the update manifest is not JSON");
  const std::string* version = string_at(*doc, "version");
  if (version == nullptr || !parse_semver(*version)) {
    return error("the update manifest has no valid version");
  }
  Release release;
  release.version = *version;
  // The version is stored without its leading 'v', so "v1.0.9" is offered as "1.0.9".
  if (version->starts_with('v')) release.version.erase(0, 1);
  // Notes and date are kept only when they are strings; values of any other type count as absent.
  if (const std::string* notes = string_at(*doc, "notes")) release.notes = *notes;
  if (const std::string* date = string_at(*doc, "pub_date")) release.pub_date = *date;
  const json::Value* platforms = doc->find("platforms");
  const json::Value* entry = platforms == nullptr ? nullptr : platforms->find(platform);
  const std::string* url = entry == nullptr ? nullptr : string_at(*entry, "url");
  const std::string* signature = entry == nullptr ? nullptr : string_at(*entry, "signature");
  // Both url and signature must be strings in this platform's entry, or the manifest offers
  // nothing for this build.
  if (url == nullptr || signature == nullptr) {
    return error("the update manifest has no release for " + std::string(platform));
  }
  auto decoded = base64_decode(*signature);
  if (!decoded) return error("the update's signature is not base64");
  release.url = *url;
  release.signature = std::move(*decoded);
  return release;
}

Result<bool> is_newer(const Release& release, std::string_view current) {
  auto offered = parse_semver(release.version);
  auto running = parse_semver(current);
  if (!offered || !running) return error("the update manifest has no valid version");
  // Example: an offered "1.0.9" is newer than a running "1.0.8", while "1.0.8-rc.1" is not.
  return offered->compare(*running) > 0;
}

std::string offer_json(const std::optional<Release>& release) {
  json::Writer w(json::Writer::Style::kCompact);
  if (!release) {
    w.null();
    return w.take();
  }
  w.begin_object();
  w.key("version");
  w.string(release->version);
  w.key("body");
  release->notes ? w.string(*release->notes) : w.null();
  w.key("date");
  release->pub_date ? w.string(*release->pub_date) : w.null();
  w.end_object();
  return w.take();
}

}  // namespace zuv::shell
