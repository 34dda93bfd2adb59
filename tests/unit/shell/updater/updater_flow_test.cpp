// The updater's flow over a fake HTTP layer: what it offers, what it sends the
// page, and that nothing it cannot verify is ever written where it could run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "minisign.h"  // the test key's signer
#include "platform/environment.h"
#include "shell/updater/updater.h"
#include "support/raw_http_server.h"
#include "support/test_env.h"

namespace zuv::shell {
namespace {

namespace fs = std::filesystem;

// These addresses are where the fake HTTP layer answers; any other URL is refused as a network
// failure.
const std::string kManifestUrl = "https://releases.example/latest.json";
const std::string kPackageUrl = "https://releases.example/download/v1.0.9/Zuv_1.0.9_x64-setup.exe";
// 150002 bytes in all: two full 65536-byte chunks and 18930 more, which the progress events in the
// install test match.
const std::string kChunkedPackage = "MZ" + std::string(150000, 'z');  // three chunks

// Builds a manifest entry for this platform whose signature covers `signed_bytes`, so the served
// package can differ from what was signed.
std::string signed_manifest(const std::string& version, const std::string& signed_bytes,
                            const std::string& url = kPackageUrl) {
  const std::string sig =
      mock::base64(mock::minisign_signature(signed_bytes, "timestamp:1\tfile:Zuv\thashed"));
  return R"({"version":")" + version + R"(","notes":"Notas","platforms":{")" +
         std::string(platform_key()) + R"(":{"signature":")" + sig + R"(","url":")" + url +
         R"("}}})";
}

// Missing files read as an empty string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class UpdaterFlow : public ::testing::Test {
 protected:
  // Each test starts with a program file holding known text, so any replacement of it can be seen.
  void SetUp() override { std::ofstream(program_) << "old program"; }

  // Builds an updater over the fixture's fake HTTP layer and fake installer starter, both of which
  // record what they are asked to do.
  Updater make(std::string pubkey = mock::test_key().updater_pubkey,
               platform::UpdateKind kind = platform::update_kind()) {
    UpdaterSettings s;
    s.endpoint = kManifestUrl;
    s.pubkey = std::move(pubkey);
    s.kind = kind;
    s.program = program_;
    s.installer_folder = installers_;
    return Updater(
        s,
        [this](const platform::HttpRequest& req) -> platform::HttpResult {
          requested_.push_back(req.url);
          sent_.push_back(req);
          if (too_large_.count(req.url) != 0) {
            return tl::make_unexpected(
                platform::HttpError{platform::HttpFailure::kTooLarge, "big"});
          }
          auto it = replies_.find(req.url);
          // A URL without a reply fails with a network error whose text, "refused", reaches the
          // updater's own error message.
          if (it == replies_.end()) {
            return tl::make_unexpected(
                platform::HttpError{platform::HttpFailure::kNetwork, "refused"});
          }
          return it->second;
        },
        [this](const fs::path& installer) -> Status {
          started_.push_back(installer);
          // While the installer starts nobody may change the file.
          std::ofstream change(installer, std::ios::binary | std::ios::app);
          // The install test expects false here, meaning the updater holds the installer closed to
          // writers while it starts.
          changeable_while_starting_ = change.is_open();
          return {};
        });
  }

  // What could run after the flow: the program, the names beside it, and what
  // the folder the installer starts from holds.
  std::vector<std::string> runnable() const {
    // The program's contents come first, then the sorted names in the temp folder, then the sorted
    // contents of every file in the installer folder.
    std::vector<std::string> out{read(program_)};
    std::set<std::string> beside;
    for (const auto& e : fs::directory_iterator(dir_.path()))
      beside.insert(e.path().filename().string());
    out.insert(out.end(), beside.begin(), beside.end());
    // The installer folder may not exist yet, and then it adds nothing.
    if (fs::exists(installers_)) {
      std::set<std::string> installers;
      for (const auto& e : fs::directory_iterator(installers_)) installers.insert(read(e.path()));
      out.insert(out.end(), installers.begin(), installers.end());
    }
    return out;
  }

  test::TempDir dir_;
  // The program, the installer folder and any `.update` file all live in `dir_`, so `runnable`
  // sees every place a package could land.
  const fs::path program_ = dir_.path() / "zuv";
  const fs::path installers_ = dir_.path() / "updates";
  std::map<std::string, platform::HttpResponse> replies_;
  std::vector<std::string> requested_;
  std::vector<platform::HttpRequest> sent_;
  // URLs listed here answer as too large, whatever `replies_` holds.
  std::set<std::string> too_large_;
  std::vector<fs::path> started_;
  // Starts true, so an installer that was never started cannot pass the check by accident.
  bool changeable_while_starting_ = true;
};

TEST_F(UpdaterFlow, ChecksOfferOnlyANewerRelease) {
  struct Case {
    int status;
    std::string body;
    std::string offer;  // or the error
    bool ok;
  };
  // The manifest from `signed_manifest` has no publication date, so the offer's date is null;
  // 1.0.8 and older give "null", so only versions above them are offered, and a 204 also means no
  // update.
  const std::vector<Case> cases = {
      {200, signed_manifest("1.0.9", kChunkedPackage),
       R"({"version":"1.0.9","body":"Notas","date":null})", true},
      {200, signed_manifest("1.0.8", kChunkedPackage), "null", true},
      {200, signed_manifest("0.9.0", kChunkedPackage), "null", true},
      {204, "", "null", true},
      {404, "", "the update manifest answered HTTP 404", false},
      {200, "<html>", "the update manifest is not JSON", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // The status is narrowed to the response's 16-bit field.
    replies_[kManifestUrl] =
        platform::HttpResponse{static_cast<std::uint16_t>(c.status), "", c.body};
    Updater updater = make();
    auto found = updater.check();
    if (!c.ok) {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), c.offer);
      continue;
    }
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(offer_json(*found), c.offer);
  }
  // With no replies left, the manifest request fails as a network error.
  replies_.clear();
  auto unreachable = make().check();
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "the update server could not be reached: refused");
}

TEST_F(UpdaterFlow, InstallsAVerifiedPackageAfterItsEvents) {
  // The signature covers exactly the served package, so verification must pass.
  replies_[kManifestUrl] = {200, "", signed_manifest("1.0.9", kChunkedPackage)};
  replies_[kPackageUrl] = {200, "", kChunkedPackage};
  Updater updater = make();
  ASSERT_TRUE(updater.check());
  std::vector<std::string> events;
  Status done = updater.download_and_install([&](const std::string& e) { events.push_back(e); });
  ASSERT_TRUE(done) << done.error();
  // "Started" carries the full content length, then one "Progress" event arrives per chunk
  // received, with 65536 + 65536 + 18930 = 150002, and "Finished" comes last.
  EXPECT_EQ(events,
            (std::vector<std::string>{R"({"event":"Started","data":{"contentLength":150002}})",
                                      R"({"event":"Progress","data":{"chunkLength":65536}})",
                                      R"({"event":"Progress","data":{"chunkLength":65536}})",
                                      R"({"event":"Progress","data":{"chunkLength":18930}})",
                                      R"({"event":"Finished"})"}));
  // Which way is checked depends on the system the test runs on: running an installer, or
  // replacing the program file.
  if (platform::update_kind() == platform::UpdateKind::kInstaller) {
    ASSERT_EQ(started_.size(), 1u);
    // The installer is named after the last segment of the package URL and written into the
    // installer folder.
    EXPECT_EQ(started_[0], installers_ / "Zuv_1.0.9_x64-setup.exe");
    EXPECT_EQ(read(started_[0]), kChunkedPackage);
    EXPECT_FALSE(changeable_while_starting_);
    // The installer replaces the program; the updater leaves it alone.
    EXPECT_EQ(read(program_), "old program");
  } else {
    EXPECT_TRUE(started_.empty());
    // The program itself is replaced, with nothing left beside it.
    EXPECT_EQ(runnable(), (std::vector<std::string>{kChunkedPackage, "zuv"}));
  }
}

TEST_F(UpdaterFlow, APackageThatDoesNotVerifyIsNeverWrittenWhereItCouldRun) {
  std::string flipped = kChunkedPackage;
  // Byte 70000 lies in the second 65536-byte chunk, so the change arrives only after a full chunk
  // has already been received.
  flipped[70000] ^= 1;
  struct Case {
    const char* what;
    std::string package;
    std::string pubkey;
    std::string error;
  };
  // The manifest always signs the intact package; only the served bytes or the configured key
  // change from case to case.
  const std::vector<Case> cases = {
      {"tampered", flipped, mock::test_key().updater_pubkey,
       "the update's signature does not verify"},
      {"truncated", kChunkedPackage.substr(0, kChunkedPackage.size() - 10),
       mock::test_key().updater_pubkey, "the update's signature does not verify"},
      {"signed by another key", kChunkedPackage,
       mock::base64("untrusted comment: other\n" +
                    mock::base64("Ed" + std::string(8, '\x01') + std::string(32, '\x02')) + "\n"),
       "the update is signed with another key than the configured one"},
      {"no key configured", kChunkedPackage, "SET_AT_DEPLOYMENT",
       "the updater's public key is not base64"},
  };
  // Taken once, before any case, so every failed case must leave exactly the same state.
  const std::vector<std::string> before = runnable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    replies_[kManifestUrl] = {200, "", signed_manifest("1.0.9", kChunkedPackage)};
    replies_[kPackageUrl] = {200, "", c.package};
    Updater updater = make(c.pubkey);
    ASSERT_TRUE(updater.check());
    Status done = updater.download_and_install([](const std::string&) {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.error);
    // `started_` is never cleared in this loop, so it stays empty only if no case ever started an
    // installer.
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(runnable(), before);
  }
}

// Both ways of installing run on both builds: this system's platform calls
// refuse the other system's way, and the updater starts nothing and changes
// nothing it could run.
TEST_F(UpdaterFlow, EachWayNamesWhatItWritesAndStartsNothingItCouldNotWrite) {
  const bool installs_here = platform::update_kind() == platform::UpdateKind::kInstaller;
  struct Row {
    platform::UpdateKind kind;
    std::string url;
    fs::path written;  // the installer, or what the program's replacement is staged as
  };
  const std::string download = "https://releases.example/download/v1.0.9/";
  // The installer's name is the last path segment with query and fragment removed; an empty
  // segment, "..", or a name with a drive prefix falls back to "zuv-update". The replacement for
  // the program is staged beside it as its name plus ".update".
  const std::vector<Row> rows = {
      {platform::UpdateKind::kInstaller, kPackageUrl, installers_ / "Zuv_1.0.9_x64-setup.exe"},
      {platform::UpdateKind::kInstaller, download + "Zuv_setup.exe?mirror=2#top",
       installers_ / "Zuv_setup.exe"},
      {platform::UpdateKind::kInstaller, download, installers_ / "zuv-update"},
      {platform::UpdateKind::kInstaller, download + "..", installers_ / "zuv-update"},
      {platform::UpdateKind::kInstaller, download + "C:setup.exe", installers_ / "zuv-update"},
      {platform::UpdateKind::kReplaceProgram, kPackageUrl, fs::path(program_).concat(".update")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    started_.clear();
    // Taken per row, because a row done this system's way really changes the program.
    const std::vector<std::string> before = runnable();
    replies_[kManifestUrl] = {200, "", signed_manifest("1.0.9", kChunkedPackage, row.url)};
    replies_[row.url] = {200, "", kChunkedPackage};
    Updater updater = make(mock::test_key().updater_pubkey, row.kind);
    ASSERT_TRUE(updater.check());
    Status done = updater.download_and_install([](const std::string&) {});
    // True when the row's way is the way this system installs.
    const bool this_systems_way = installs_here == (row.kind == platform::UpdateKind::kInstaller);
    if (this_systems_way) {
      ASSERT_TRUE(done) << done.error();
      if (row.kind == platform::UpdateKind::kInstaller) {
        EXPECT_EQ(started_, std::vector<fs::path>{row.written});
      } else {
        // Replacing the program leaves the verified package as the program's contents.
        EXPECT_EQ(read(program_), kChunkedPackage);
      }
      continue;
    }
    ASSERT_FALSE(done);
    const std::string written = platform::path_to_utf8(row.written);
    // The written path appears in the error either way, but only the installer way adds why this
    // system refuses it.
    EXPECT_EQ(done.error(), row.kind == platform::UpdateKind::kInstaller
                                ? "the update could not be written to " + written +
                                      ": this system installs an update by replacing the program"
                                : "the update could not be written to " + written);
    EXPECT_TRUE(started_.empty());
    EXPECT_EQ(runnable(), before);
  }
}

TEST_F(UpdaterFlow, DownloadNeedsAnOfferAndAnAnsweringServer) {
  Updater updater = make();
  // Without a successful check there is no offer, so nothing is requested.
  Status without_check = updater.download_and_install([](const std::string&) {});
  ASSERT_FALSE(without_check);
  EXPECT_EQ(without_check.error(), "there is no update to install: check for one first");

  replies_[kManifestUrl] = {200, "", signed_manifest("1.0.9", kChunkedPackage)};
  replies_[kPackageUrl] = {404, "", "missing"};
  ASSERT_TRUE(updater.check());
  std::vector<std::string> events;
  Status missing = updater.download_and_install([&](const std::string& e) { events.push_back(e); });
  ASSERT_FALSE(missing);
  // The download's status is known before any bytes arrive, so no "Started" event is sent for a
  // 404.
  EXPECT_EQ(missing.error(), "the update download answered HTTP 404");
  EXPECT_TRUE(events.empty());

  // A newer check that finds nothing forgets the earlier offer.
  replies_[kManifestUrl] = {200, "", signed_manifest("1.0.8", kChunkedPackage)};
  ASSERT_TRUE(updater.check());
  EXPECT_FALSE(updater.download_and_install([](const std::string&) {}));
  // The last request is the manifest, which shows the failed install never asked for the package.
  EXPECT_EQ(requested_.back(), kManifestUrl);
}

TEST_F(UpdaterFlow, AsksForBoundedBodiesAndNamesWhatWasTooLarge) {
  // Only the manifest is too large here, so the check fails before any package is requested.
  too_large_ = {kManifestUrl};
  auto manifest_too_large = make().check();
  ASSERT_FALSE(manifest_too_large);
  EXPECT_EQ(manifest_too_large.error(), "the update manifest is larger than 8 MiB");

  too_large_ = {kPackageUrl};
  replies_[kManifestUrl] = {200, "", signed_manifest("1.0.9", kChunkedPackage)};
  Updater updater = make();
  ASSERT_TRUE(updater.check());
  const std::vector<std::string> before = runnable();
  Status package_too_large = updater.download_and_install([](const std::string&) {});
  ASSERT_FALSE(package_too_large);
  // A too-large package is refused before anything is written or started.
  EXPECT_EQ(package_too_large.error(), "the update package is larger than 256 MiB");
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(runnable(), before);

  // Release downloads usually redirect to another host: both requests follow
  // redirects, each with its own bound.
  ASSERT_EQ(sent_.size(), 3u);
  for (std::size_t i = 0; i < sent_.size(); ++i) {
    SCOPED_TRACE(sent_[i].url);
    EXPECT_TRUE(sent_[i].follow_redirects);
    // 256 << 20 is 256 MiB for the package and 8 << 20 is 8 MiB for the manifest, matching the two
    // error messages.
    EXPECT_EQ(sent_[i].body_limit,
              sent_[i].url == kPackageUrl ? std::size_t{256} << 20 : std::size_t{8} << 20);
  }
}

// A loopback http manifest address is never redirected to another host or
// scheme: the redirect is the answer, and its target hears nothing.
TEST(UpdaterRedirects, FromALoopbackHttpAddressStayOnItsHost) {
  const std::string ok = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  // `elsewhere` is the redirect target and answers 204, which the updater reads as no update.
  test::RawHttpServer elsewhere({ok});
  const std::string port = std::to_string(elsewhere.port());
  struct Row {
    std::string location;
    std::string answer;  // "offer" when the check succeeded
  };
  const std::vector<Row> rows = {
      {"http://127.0.0.1:" + port + "/latest.json", "offer"},
      {"http://localhost:" + port + "/latest.json", "the update manifest answered HTTP 302"},
      {"https://127.0.0.1:" + port + "/latest.json", "the update manifest answered HTTP 302"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.location);
    // Each row gets a new first server that answers only with the redirect to that row's location.
    test::RawHttpServer first({"HTTP/1.1 302 Found\r\nLocation: " + row.location +
                               "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
    // Counting from the requests `elsewhere` already had shows whether this row reached it.
    const std::size_t before = elsewhere.requests().size();
    UpdaterSettings settings;
    settings.endpoint = "http://127.0.0.1:" + std::to_string(first.port()) +
                        "/releases/latest/download/latest.json";
    settings.pubkey = mock::test_key().updater_pubkey;
    // Uses the real HTTP sender, so the rule on following redirects is the platform's, not the
    // fake's.
    Updater updater(settings, platform::http_send, [](const fs::path&) -> Status { return {}; });
    auto found = updater.check();
    if (row.answer == "offer") {
      ASSERT_TRUE(found) << found.error();
      EXPECT_FALSE(found->has_value());  // 204: nothing newer
      EXPECT_EQ(elsewhere.requests().size(), before + 1);
    } else {
      ASSERT_FALSE(found);
      EXPECT_EQ(found.error(), row.answer);
      EXPECT_EQ(elsewhere.requests().size(), before);
    }
  }
}

}  // namespace
}  // namespace zuv::shell
