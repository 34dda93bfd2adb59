// The loopback shell serves the page itself, so the page runs in any browser.
#include <gtest/gtest.h>

#include "shell/page/page_files.h"
#include "support/http_client.h"
#include "support/zuv_process.h"

namespace zuv::test {
namespace {

constexpr std::string_view kPolicyStart = "default-src 'self'; connect-src 'self' https://";
constexpr std::string_view kPolicyEnd = "; style-src 'self' 'unsafe-inline'";

void expect_page_headers(HttpResponse& res) {
  const std::string& policy = res.headers["content-security-policy"];
  EXPECT_TRUE(policy.starts_with(kPolicyStart)) << policy;
  EXPECT_TRUE(policy.ends_with(kPolicyEnd)) << policy;
  EXPECT_EQ(std::count(policy.begin(), policy.end(), ';'), 2) << policy;
  EXPECT_EQ(res.headers["referrer-policy"], "no-referrer");
}

TEST(ShellPage, ServesEveryPageFileWithItsTypeAndThePolicy) {
  ZuvProcess zuv;
  std::vector<std::string> targets = {"/"};
  for (const shell::PageFile& file : shell::kPageTable.files) targets.emplace_back(file.path);
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    const std::string path = target == "/" ? "/index.html" : target;
    auto expected = shell::find_page_file(path);
    ASSERT_TRUE(expected);
    auto res = http_request(zuv.port(), "GET", target, "", {});
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, 200u);
    EXPECT_EQ(res->headers["content-type"], expected->content_type);
    EXPECT_TRUE(res->body == expected->body);
    expect_page_headers(*res);
  }
}

TEST(ShellPage, UnknownPathsAre404WithNoBody) {
  ZuvProcess zuv;
  for (const char* target : {"/nothing", "/index.htm", "/assets/", "/assets/../index.html",
                             "/invoke", "/%69ndex.html", "/events/x"}) {
    SCOPED_TRACE(target);
    auto res = http_request(zuv.port(), "GET", target, "", {});
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(res->status, 404u);
    EXPECT_EQ(res->body, "");
    expect_page_headers(*res);
  }
}

TEST(ShellPage, EventStreamNeedsTheToken) {
  ZuvProcess zuv;
  auto res = http_request(zuv.port(), "GET", "/events", "", {});
  ASSERT_TRUE(res) << res.error();
  EXPECT_EQ(res->status, 401u);
}

}  // namespace
}  // namespace zuv::test
