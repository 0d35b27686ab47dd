#include "net/http_client.h"

#include <gtest/gtest.h>

#include <atomic>

#include "net/internal/http_settings.h"
#include "net/sync_protocol.h"
#include "store/codec.h"
#include "support/http_stub.h"
#include "support/hub_process.h"
#include "support/test_support.h"

using namespace testing_support;

namespace {

const std::map<std::string, std::string> k_fast = {{"ORRERY_HTTP_RETRY_BASE_MS", "50"},
                                                   {"ORRERY_HTTP_RETRY_MAX", k_unset},
                                                   {"ORRERY_HTTP_TIMEOUT_SEC", k_unset}};

long gap_ms(const StubRequest& a, const StubRequest& b) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(b.at - a.at).count();
}

TEST(HttpSettings, ReadsEachVariableWithItsBoundsAndDefault) {
  struct Case {
    std::string value;
    int retry_max, base_ms;
    long timeout;
  } cases[] = {{"0", 1, 50, 60},   {"-3", 1, 50, 60}, {"99", 15, 99, 99},
               {"4x", 4, 300, 60}, {"", 4, 300, 60},  {"100000", 15, 30000, 100000}};
  for (const Case& c : cases) {
    ScopedEnv env({{"ORRERY_HTTP_RETRY_MAX", c.value},
                   {"ORRERY_HTTP_RETRY_BASE_MS", c.value},
                   {"ORRERY_HTTP_TIMEOUT_SEC", c.value}});
    HttpSettings settings = read_http_settings();
    EXPECT_EQ(settings.retry_max, c.retry_max) << c.value;
    EXPECT_EQ(settings.retry_base_ms, c.base_ms) << c.value;
    EXPECT_EQ(settings.timeout_sec, c.timeout) << c.value;
  }
  std::vector<int> delays;
  for (int attempt = 1; attempt <= 8; ++attempt) delays.push_back(backoff_delay_ms(attempt, 300));
  EXPECT_EQ(delays, (std::vector<int>{300, 600, 1200, 2400, 4800, 8000, 8000, 8000}));
}

TEST(HttpClient, RetriesAGetThroughGatewayErrorsWithGrowingPauses) {
  ScopedEnv env(k_fast);
  std::atomic<int> calls = 0;
  StubServer server([&](const StubRequest&) {
    return ++calls <= 3 ? StubReply{503, "busy"} : StubReply{200, "ok"};
  });
  HttpClient client;
  HttpResponse response = client.get(server.url() + "/x", {"X-A: 1"}, Redirects::follow);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "ok");
  std::vector<StubRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].header("X-A"), "1");
  EXPECT_EQ(seen[0].headers.count("Accept") + seen[0].headers.count("User-Agent"), 0u);
  EXPECT_GE(gap_ms(seen[0], seen[1]), 50);
  EXPECT_GE(gap_ms(seen[1], seen[2]), 100);
  EXPECT_GE(gap_ms(seen[2], seen[3]), 200);

  calls = -10;  // busy for good: the last answer comes back
  response = client.get(server.url() + "/x", {}, Redirects::follow);
  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.body, "busy");
  EXPECT_EQ(server.requests().size(), 8u);
}

TEST(HttpClient, NeverRetriesAStatusForPostOrPut) {
  ScopedEnv env(k_fast);
  StubServer server([](const StubRequest&) { return StubReply{503}; });
  HttpClient client;
  EXPECT_EQ(client.post(server.url() + "/p", "", {}).status, 503);
  EXPECT_EQ(client.put(server.url() + "/p", "body", {}).status, 503);
  std::vector<StubRequest> seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].method + " " + seen[1].body, "PUT body");
}

TEST(HttpClient, RetriesARefusedConnectionButNotAStalledOne) {
  ScopedEnv env(k_fast);
  HttpClient client;
  // A loopback port that has just stopped listening.
  const std::string closed = StubServer([](const StubRequest&) { return StubReply{}; }).url();
  const auto start = std::chrono::steady_clock::now();
  HttpResponse refused = client.get(closed + "/x", {}, Redirects::follow);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(350));
  EXPECT_EQ(describe_http_response(refused), "Couldn't connect to server");

  ScopedEnv slow({{"ORRERY_HTTP_TIMEOUT_SEC", "1"}, {"ORRERY_HTTP_RETRY_MAX", "1"}});
  StubServer stalled([](const StubRequest&) { return StubReply{200, "late", "", 5000}; });
  HttpResponse late = client.get(stalled.url() + "/x", {}, Redirects::follow);
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.error, "Timeout was reached");
}

TEST(HttpClient, FollowsRedirectsOnlyForAGetThatAsksAndOnlyToHttp) {
  ScopedEnv env(k_fast);
  StubServer server([](const StubRequest& request) {
    if (request.path == "/old") return StubReply{302, "", "/new"};
    if (request.path == "/file") return StubReply{302, "", "file:///etc/passwd"};
    return StubReply{200, "moved here"};
  });
  HttpClient client;
  const std::string old_url = server.url() + "/old";
  EXPECT_EQ(client.get(old_url, {}, Redirects::follow).body, "moved here");
  EXPECT_EQ(client.get(old_url, {}, Redirects::stay).status, 302);
  EXPECT_EQ(client.post(old_url, "x", {}).status, 302);
  EXPECT_EQ(client.put(old_url, "x", {}).status, 302);
  EXPECT_EQ(server.requests().size(), 5u);
  HttpResponse to_file = client.get(server.url() + "/file", {}, Redirects::follow);
  EXPECT_NE(to_file.error, "");
  EXPECT_EQ(to_file.body.find("root:"), std::string::npos);
}

TEST(HttpClient, PutsObjectsToTheHubWithoutWaitingForContinue) {
  HubProcess hub;
  HttpHeaders headers = sync_headers(hub.add_user("alice"));
  headers.push_back("Content-Type: application/octet-stream");
  hub.create_repo("alice/proj");
  HttpClient client;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    // Past 1 KiB libcurl asks "Expect: 100-continue" and, unanswered, waits
    // a second before sending the body.
    const std::string content = std::string(2048, 'x') + std::to_string(i);
    const std::string url =
        hub.repo_url("alice", "proj") + "/objects/" + object_hash("blob", content);
    ASSERT_EQ(client.put(url, compress_object("blob", content), headers).status / 100, 2) << i;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(DescribeHttpResponse, NamesTheStatusOrTheTransportError) {
  std::pair<HttpResponse, std::string> cases[] = {
      {{404, "", ""},
       "404 Not Found — ref или объект отсутствует на удалённом; проверь ветку и URL."},
      {{504, "", ""},
       "HTTP 504 — временная недоступность сервера; при необходимости увеличьте "
       "ORRERY_HTTP_RETRY_MAX."},
      {{500, "", ""}, "HTTP 500"},
      {{0, "", ""}, "неизвестная ошибка сети"},
      {{200, "", "Failure when receiving data from the peer"},
       "Failure when receiving data from the peer (HTTP 200)"},
  };
  for (const auto& [response, text] : cases) EXPECT_EQ(describe_http_response(response), text);
  EXPECT_EQ(format_http_failure("", "https://u:p@h/x", {500, "", ""}),
            "HTTP https://h/x — HTTP 500");
}

TEST(RedactUrlCredentials, DropsOnlyUserInformation) {
  std::pair<std::string, std::string> cases[] = {
      {"https://user:secret@hub.example/r", "https://hub.example/r"},
      {"https://name@hub.example", "https://hub.example"},
      {"https://@hub.example", "https://@hub.example"},
      {"user@hub.example:r", "user@hub.example:r"},
  };
  for (const auto& [url, redacted] : cases) EXPECT_EQ(redact_url_credentials(url), redacted);
  EXPECT_EQ(hub_json_headers("t"),
            (HttpHeaders{"User-Agent: OrreryCLI/1.2.1", "Authorization: Bearer t",
                         "Content-Type: application/json", "Accept: application/json"}));
  EXPECT_EQ(hub_read_headers("a\r\nX-Evil: 1")[1], "Authorization: Bearer ");
}

}  // namespace
