/*
 * Serves the page's files from the table built into the executable, and builds the
 * content-security policy the page runs under. find_page_file looks a path up by exact match and
 * turns the stored bytes into plain ones through plain_bytes. plain_bytes either checks the plain
 * length or brotli-decodes into a buffer of the recorded size. page_policy turns each configured
 * address into an origin through url_origin and adds it to connect-src.
 */
#include "shell/page/page_files.h"

#include <algorithm>
#include <cctype>

#if ZUV_PAGE_BROTLI
#include <brotli/decode.h>
#endif

#include "text/text.h"

namespace zuv::shell {
namespace {

// Any size mismatch yields nothing, so an entry of the wrong length is never served in part.
std::optional<std::string> plain_bytes(const PageTable& table, const PageFile& file) {
  if (table.storage == PageStorage::kPlain) {
    if (file.stored.size() != file.plain_size) return std::nullopt;
    return std::string(file.stored);
  }
#if ZUV_PAGE_BROTLI
  // The buffer is exactly plain_size bytes long. A stream that would decode longer makes the
  // decoder fail, and one that decodes shorter is caught by the size check below.
  std::string out(file.plain_size, '\0');
  std::size_t size = out.size();
  const auto result = BrotliDecoderDecompress(
      file.stored.size(), reinterpret_cast<const std::uint8_t*>(file.stored.data()), &size,
      reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != file.plain_size) return std::nullopt;
  return out;
#else
  return std::nullopt;  // a brotli table in a build without the decoder
#endif
}

}  // namespace

std::optional<ServedFile> find_page_file(const PageTable& table, std::string_view path) {
  const auto it = std::find_if(table.files.begin(), table.files.end(),
                               [&](const PageFile& f) { return f.path == path; });
  if (it == table.files.end()) return std::nullopt;
  auto body = plain_bytes(table, *it);
  if (!body) return std::nullopt;
  return ServedFile{it->content_type, std::move(*body)};
}

std::optional<ServedFile> find_page_file(std::string_view path) {
  return find_page_file(kPageTable, path);
}

std::optional<std::string> url_origin(std::string_view url) {
  std::string_view scheme;
  for (std::string_view s : {"https://", "http://"}) {
    if (url.size() > s.size() && text::ascii_iequal(url.substr(0, s.size()), s)) {
      scheme = s;
    }
  }
  if (scheme.empty()) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // An '@' means user info in the authority, and such an address gives no origin at all.
  if (rest.empty() || rest.find('@') != std::string_view::npos) return std::nullopt;
  // A policy source must not smuggle in another directive or source.
  for (char c : rest) {
    if (std::isspace(static_cast<unsigned char>(c)) || c == ';' || c == ',' || c == '\'') {
      return std::nullopt;
    }
  }
  return std::string(scheme) + text::ascii_lower(rest);
}

std::string page_policy(std::string_view relay_url, std::string_view api_url) {
  std::string connect = "connect-src 'self'";
  for (std::string_view url : {relay_url, api_url}) {
    if (auto origin = url_origin(url)) connect += " " + *origin;
  }
  return "default-src 'self'; " + connect + "; style-src 'self' 'unsafe-inline'";
}

}  // namespace zuv::shell
