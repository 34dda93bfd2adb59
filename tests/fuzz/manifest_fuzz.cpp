// The update manifest and semantic versions. A manifest that is read offers a
// valid version the check can compare; a manifest written from any fields is
// read back with those fields; versions order totally and read back from
// their own text.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base64_text.h"
#include "fuzz_check.h"
#include "json/json.h"
#include "shell/updater/release.h"
#include "text/text.h"

using zuv::fuzz::base64_encode;
using zuv::fuzz::require;
namespace shell = zuv::shell;

namespace {

std::string version_text(const shell::SemVer& v) {
  std::string out =
      std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
  for (std::size_t i = 0; i < v.pre.size(); ++i) out += (i == 0 ? "-" : ".") + v.pre[i];
  return out;
}

int sign(int n) { return n < 0 ? -1 : n > 0 ? 1 : 0; }

void check_versions(std::string_view text) {
  std::vector<shell::SemVer> versions;
  while (versions.size() < 3) {
    const std::size_t end = text.find('\n');
    if (auto v = shell::parse_semver(text.substr(0, end))) {
      require(v->compare(*v) == 0, "a version equals itself");
      auto again = shell::parse_semver(version_text(*v));
      require(again && again->compare(*v) == 0 && again->major == v->major &&
                  again->minor == v->minor && again->patch == v->patch && again->pre == v->pre,
              "a version reads back from its own text");
      versions.push_back(std::move(*v));
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      require(sign(a.compare(b)) == -sign(b.compare(a)), "comparison is antisymmetric");
      for (const auto& c : versions) {
        if (a.compare(b) <= 0 && b.compare(c) <= 0) {
          require(a.compare(c) <= 0, "comparison is transitive");
        }
      }
    }
  }
}

void check_manifest(std::string_view text) {
  auto release = shell::parse_manifest(text, shell::platform_key());
  if (!release) return;
  require(shell::parse_semver(release->version).has_value(), "an offered version is valid");
  require(shell::is_newer(*release, shell::kProgramVersion).has_value(),
          "an offered version can be compared");
  auto offer = zuv::json::parse_value(shell::offer_json(std::optional<shell::Release>(*release)));
  require(offer.has_value(), "the offer is JSON");
  const zuv::json::Value* version = offer->find("version");
  require(version != nullptr && version->as_string() != nullptr &&
              *version->as_string() == release->version,
          "the offer names the version");
}

void check_written_manifest(FuzzedDataProvider& in) {
  shell::SemVer v;
  v.major = in.ConsumeIntegral<std::uint32_t>();
  v.minor = in.ConsumeIntegral<std::uint32_t>();
  v.patch = in.ConsumeIntegral<std::uint32_t>();
  // JSON text is UTF-8: the written fields are too.
  const std::string notes = zuv::text::decode_utf8_lossy(in.ConsumeRandomLengthString(64));
  const std::string url = zuv::text::decode_utf8_lossy(in.ConsumeRandomLengthString(64));
  const std::string signature = in.ConsumeRandomLengthString(128);
  zuv::json::Writer w(zuv::json::Writer::Style::kPretty);
  w.begin_object();
  w.key("version");
  w.string("v" + version_text(v));
  w.key("notes");
  w.string(notes);
  w.key("platforms");
  w.begin_object();
  w.key(shell::platform_key());
  w.begin_object();
  w.key("signature");
  w.string(base64_encode(signature));
  w.key("url");
  w.string(url);
  w.end_object();
  w.end_object();
  w.end_object();
  auto release = shell::parse_manifest(w.take(), shell::platform_key());
  require(release.has_value(), "a written manifest is read");
  require(release->version == version_text(v) && release->notes == notes &&
              !release->pub_date.has_value() && release->url == url &&
              release->signature == signature,
          "a written manifest reads back its fields");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_manifest(text);
  check_versions(text);
  FuzzedDataProvider in(data, size);
  check_written_manifest(in);
  return 0;
}
