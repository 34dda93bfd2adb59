/*
 * Checks the page files built into the program and the policy text served with them. Every test
 * reads the table `kPageTable`, either straight or through `find_page_file`, which decodes a
 * stored stream back to its plain body. It checks the table against the page build directory, the
 * storage mode, each file's content type, the script's hash and which paths are refused.
 * `page_policy` and `url_origin` are tested last, because the policy is built from the origins of
 * two addresses.
 */
#include "shell/page/page_files.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "config/config.h"

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Standard padded base64, here only to rebuild the script hash by hand: each 3-byte group gives 4
// characters, and a short last group is padded with '=', so "M" gives "TQ==".
std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The bytes are cast to unsigned char first, so that a byte above 0x7f does not sign-extend
    // into the upper bits of n.
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kAlphabet[(n >> 18) & 63]);
    out.push_back(kAlphabet[(n >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=');
    out.push_back(i + 2 < bytes.size() ? kAlphabet[n & 63] : '=');
  }
  return out;
}

std::string sha256(std::string_view bytes) {
  // libgcrypt must be initialised by `gcry_check_version` before any hashing, and the static makes
  // that happen only once per test run.
  static const bool ready = gcry_check_version(nullptr) != nullptr;
  EXPECT_TRUE(ready);
  // A SHA-256 digest is always 32 bytes, so the buffer is sized up front for `gcry_md_hash_buffer`
  // to fill.
  std::string digest(32, '\0');
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return digest;
}

// The page build was handed the code the program answers, as a text in the
// page's script (so the name it stands for is gone).
TEST(PageFiles, TheScriptKnowsTheProgramsServiceUnavailableCode) {
  const std::string code = config::service_unavailable_code();
  std::size_t scripts = 0;
  // Only `.js` entries are searched, and the count at the end requires exactly one of them.
  for (const PageFile& file : kPageTable.files) {
    if (!std::string_view(file.path).ends_with(".js")) continue;
    ++scripts;
    auto served = find_page_file(file.path);
    ASSERT_TRUE(served) << file.path;
    const std::string& body = served->body;
    // The minifier may quote a text with any of JavaScript's three marks.
    bool quoted = false;
    for (char mark : {'"', '\'', '`'}) {
      quoted = quoted || body.find(mark + code + mark) != std::string::npos;
    }
    EXPECT_TRUE(quoted) << file.path;
    // The build-time placeholder name must not be left anywhere in the served script.
    EXPECT_EQ(body.find("ZUV_SERVICE_UNAVAILABLE_CODE"), std::string::npos) << file.path;
  }
  EXPECT_EQ(scripts, 1u);
}

// The table holds exactly the page's build output, byte for byte.
TEST(PageFiles, HoldEveryFileOfThePageBuildAsBuilt) {
  const fs::path dist = ZUV_TEST_PAGE_DIST;
  std::set<std::string> built;
  // Walks the whole build tree, folders included, but collects only regular files, because the
  // table holds only files.
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (entry.is_regular_file()) {
      // Table paths use forward slashes and a leading "/", so each relative path is made generic
      // and prefixed to compare equal.
      built.insert("/" + fs::relative(entry.path(), dist).generic_string());
    }
  }
  std::set<std::string> held;
  for (const PageFile& file : kPageTable.files) held.insert(std::string(file.path));
  // Comparing the two sets catches both a built file the table lacks and a table entry with no
  // built file.
  EXPECT_EQ(held, built);
  for (const std::string& path : built) {
    SCOPED_TRACE(path);
    auto served = find_page_file(path);
    ASSERT_TRUE(served);
    // The leading "/" is stripped first, because joining an absolute path with `/` would replace
    // `dist` rather than extend it.
    EXPECT_EQ(served->body, read_file(dist / path.substr(1)));
  }
}

TEST(PageFiles, AreStoredAsBrotliStreamsWhereTheBuildCanDecodeThem) {
  // Windows builds have no brotli decoder, so their table is stored plain.
  const PageStorage expected = ZUV_TEST_WINDOWS_BUILD ? PageStorage::kPlain : PageStorage::kBrotli;
  EXPECT_EQ(kPageTable.storage, expected);
  const auto script = std::find_if(kPageTable.files.begin(), kPageTable.files.end(),
                                   [](const PageFile& f) { return f.path.ends_with(".js"); });
  ASSERT_NE(script, kPageTable.files.end());
  if (expected == PageStorage::kBrotli) {
    // A brotli-stored script must take less than half its plain size, which shows it is truly
    // compressed and not just wrapped.
    EXPECT_LT(script->stored.size() * 2, script->plain_size);
  } else {
    // Plain storage keeps the bytes as they are, so the stored and plain sizes match exactly.
    EXPECT_EQ(script->stored.size(), script->plain_size);
  }
}

TEST(PageFiles, ServeEachTypeByItsExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
  };
  for (const PageFile& file : kPageTable.files) {
    SCOPED_TRACE(file.path);
    // The first extension the path ends with decides the expected type; `.js` does not match a
    // `.json` path.
    auto it = std::find_if(cases.begin(), cases.end(),
                           [&](const auto& c) { return file.path.ends_with(c.first); });
    // Every file in the table must have one of these five extensions.
    ASSERT_NE(it, cases.end());
    EXPECT_EQ(file.content_type, it->second);
  }
}

TEST(PageFiles, ScriptHashIsTheSha256OfTheEmbeddedScript) {
  std::vector<std::string> expected;
  for (const PageFile& file : kPageTable.files) {
    if (!file.path.ends_with(".js")) continue;
    auto served = find_page_file(file.path);
    ASSERT_TRUE(served);
    // The expected source has the form 'sha256-<base64 of the digest>', with the single quotes
    // included.
    expected.push_back("'sha256-" + base64(sha256(served->body)) + "'");
  }
  ASSERT_EQ(expected.size(), 1u) << "the page has one script";
  ASSERT_EQ(kPageTable.script_hashes.size(), 1u);
  EXPECT_EQ(kPageTable.script_hashes[0], expected[0]);
  // 8 characters of "'sha256-", plus 44 base64 characters for a 32-byte digest, plus the closing
  // quote, make 53.
  EXPECT_EQ(kPageTable.script_hashes[0].size(), 53u);
  // The start page has no inline script, so no hash of its own.
  const auto index = std::find_if(kPageTable.files.begin(), kPageTable.files.end(),
                                  [](const PageFile& f) { return f.path == "/index.html"; });
  ASSERT_NE(index, kPageTable.files.end());
  EXPECT_TRUE(index->script_hashes.empty());
}

TEST(PageFiles, UnknownPathsFindNothing) {
  // Lookup is an exact, case-sensitive match: the path is not normalised, and no query, trailing
  // slash, duplicate slash or dot segment is removed.
  for (const char* path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/",
                           "/assets/", "/assets", "//index.html", "/./index.html",
                           "/assets/../index.html", "/index.html?x=1", "/index.html%00"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(find_page_file(path));
  }
}

TEST(PageFiles, AStreamThatDoesNotDecodeToItsSizeFindsNothing) {
  constexpr std::string_view kHello = "hello";
  // Each entry lists path, content type, stored bytes, declared plain size and its own script
  // hashes; the second entry declares 6 bytes but holds 5.
  const PageFile plain_files[] = {
      {"/ok.txt", "text/plain", kHello, 5, {}},
      {"/short.txt", "text/plain", kHello, 6, {}},
  };
  // The table lists its files, its script hashes (none here) and how its streams are stored.
  const PageTable plain{plain_files, {}, PageStorage::kPlain};
  ASSERT_TRUE(find_page_file(plain, "/ok.txt"));
  EXPECT_EQ(find_page_file(plain, "/ok.txt")->body, "hello");
  // Even plain storage is checked against the declared size, so a 5-byte body declared as 6 finds
  // nothing.
  EXPECT_FALSE(find_page_file(plain, "/short.txt"));

  if (ZUV_TEST_WINDOWS_BUILD) return;  // no brotli decoder there
  // "hello" as a brotli stream, then the same stream cut short and with a
  // flipped byte.
  const std::string stream = "\x0f\x02\x80hello\x03";
  const PageFile brotli_files[] = {
      {"/ok.txt", "text/plain", stream, 5, {}},
      {"/cut.txt", "text/plain", std::string_view(stream).substr(0, 5), 5, {}},
      {"/longer.txt", "text/plain", stream, 9, {}},
      {"/garbage.txt", "text/plain", "\xff\xff\xff\xff", 5, {}},
  };
  const PageTable brotli{brotli_files, {}, PageStorage::kBrotli};
  auto ok = find_page_file(brotli, "/ok.txt");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->body, "hello");
  for (const char* path : {"/cut.txt", "/longer.txt", "/garbage.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(find_page_file(brotli, path));
  }
}

TEST(PagePolicy, HasThreeDirectivesWithTheTwoHostsOrigins) {
  // Each address is cut down to its origin before it goes into connect-src, so the relay's path is
  // gone in the expected text.
  EXPECT_EQ(page_policy("https://relay.example.com/relay/v1/messages", "https://api.example.com"),
            "default-src 'self'; connect-src 'self' https://relay.example.com "
            "https://api.example.com; style-src 'self' 'unsafe-inline'");
}

TEST(PagePolicy, OriginsOfAddresses) {
  // An origin keeps the lowercased scheme and host and any port, and drops path, query and
  // fragment. Only http and https with a non-empty host and no user part pass, and spaces or
  // semicolons, which would add directives to the policy, are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://API.Example.com/v1?x=1", "https://api.example.com"},
      {"http://127.0.0.1:8080/relay", "http://127.0.0.1:8080"},
      {"https://[::1]:99/x", "https://[::1]:99"},
      {"HTTPS://host#frag", "https://host"},
      {"https://", std::nullopt},
      {"https:///path", std::nullopt},
      {"ftp://host", std::nullopt},
      {"host.example.com", std::nullopt},
      {"https://user@host", std::nullopt},
      {"https://a.com; script-src *", std::nullopt},
      {"https://a.com 'unsafe-eval'", std::nullopt},
  };
  for (const auto& [url, origin] : cases) {
    SCOPED_TRACE(url);
    EXPECT_EQ(url_origin(url), origin);
  }
}

}  // namespace
}  // namespace zuv::shell
