#pragma once

// The page's files as the executable carries them: one read-only table made at
// build time from the page's build output, each file under the path the page
// requests it by.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zuv::shell {

enum class PageStorage {
  kBrotli,  // each file is a brotli stream (RFC 7932)
  kPlain,   // the build has no brotli decoder: the files as they are
};

struct PageFile {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view content_type;
  std::string_view stored;  // the stream, or the plain bytes
  std::size_t plain_size = 0;
  // HTML documents: the hashes of their inline scripts (none for ours).
  std::span<const std::string_view> script_hashes;
};

struct PageTable {
  std::span<const PageFile> files;
  // Every page: "'sha256-<base64>'" of each script file.
  std::span<const std::string_view> script_hashes;
  PageStorage storage = PageStorage::kPlain;
};

// The table generated from the page's build output.
extern const PageTable kPageTable;

struct ServedFile {
  std::string_view content_type;
  std::string body;  // plain bytes
};

// The plain bytes of the file at `path`, or nothing for a path that is not in
// the table (or a stream that does not decode to its recorded size).
[[nodiscard]] std::optional<ServedFile> find_page_file(const PageTable& table,
                                                       std::string_view path);
[[nodiscard]] std::optional<ServedFile> find_page_file(std::string_view path);

// The content-security policy the page runs under: the program's own origin,
// plus the origins of the maker's relay and API hosts for connections.
[[nodiscard]] std::string page_policy(std::string_view relay_url, std::string_view api_url);

// "https://host[:port]" of an address, or nothing when it is not an http(s) URL.
[[nodiscard]] std::optional<std::string> url_origin(std::string_view url);

}  // namespace zuv::shell
