/// redfish-gateway beside what its work needs: a GET of a subscription beside the read of its document and a bare
/// answer of the same length by the same library; a POST of a test event beside the daemon's own time for it. Gateway,
/// bare server, daemon, client and Redis share one CPU.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_support.h"
#include "bench/in_process_daemon.h"
#include "resource_store/resource_reader.h"
#include "service/redis_keys.h"

namespace event_service {
namespace {

constexpr const char* kTestEvent = "/redfish/v1/EventService/Actions/EventService.SubmitTestEvent";
constexpr const char* kTestEventBody =
    R"({"MessageId": "ResourceEvent.1.2.ResourceChanged", "EventId": "7", "EventType": "Alert"})";

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

/// A port that nobody serves.
uint16_t FreePort() {
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  Check(bind(probe, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size) == 0,
        "no port");
  close(probe);
  return ntohs(address.sin_port);
}

/// A client that keeps its connection.
class Client {
 public:
  explicit Client(uint16_t port) {
    const sockaddr_in address = Loopback(port);
    while (true) {
      socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) break;
      close(socket_);
      usleep(10'000);
    }
    const int yes = 1;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  }

  /// Sends a request, as the user of a sandbox, and gives the answer's body.
  std::string Ask(const std::string& method, const std::string& path, const std::string& body = "") {
    const std::string request = method + " " + path +
                                " HTTP/1.1\r\nHost: localhost\r\nAuthorization: Basic YWRtaW46c2FuZGJveA==\r\n"
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    Check(write(socket_, request.data(), request.size()) > 0, "not sent");
    std::string answer;
    for (;;) {
      char buffer[65536];
      const ssize_t count = read(socket_, buffer, sizeof buffer);
      Check(count > 0, "no answer");
      answer.append(buffer, static_cast<size_t>(count));
      constexpr std::string_view kLength = "Content-Length: ";
      const size_t end = answer.find("\r\n\r\n");
      const size_t length = answer.find(kLength);
      if (end == std::string::npos || length == std::string::npos) continue;
      size_t bodySize = 0;
      std::from_chars(answer.data() + length + kLength.size(), answer.data() + end, bodySize);
      if (answer.size() < end + 4 + bodySize) continue;
      Check(answer.starts_with("HTTP/1.1 200"), answer.c_str());
      return answer.substr(end + 4);
    }
  }

 private:
  int socket_ = -1;
};

/// The library alone: every request gets the same answer.
class BareServer {
 public:
  explicit BareServer(std::string body) : body_(std::move(body)), port_(FreePort()) {
    const sockaddr_in address = Loopback(port_);
    daemon_ = MHD_start_daemon(MHD_USE_EPOLL_INTERNAL_THREAD, port_, nullptr, nullptr, &Answer, this,
                               MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
    Check(daemon_ != nullptr, "no server");
  }
  ~BareServer() { MHD_stop_daemon(daemon_); }
  BareServer(const BareServer&) = delete;
  BareServer& operator=(const BareServer&) = delete;

  uint16_t Port() const { return port_; }

 private:
  static MHD_Result Answer(void* self, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                           size_t*, void** state) {
    if (*state == nullptr) {
      *state = self;
      return MHD_YES;
    }
    *state = nullptr;
    std::string& body = static_cast<BareServer*>(self)->body_;
    MHD_Response* const response = MHD_create_response_from_buffer(body.size(), body.data(), MHD_RESPMEM_PERSISTENT);
    const MHD_Result result = MHD_queue_response(connection, 200, response);
    MHD_destroy_response(response);
    return result;
  }

  std::string body_;
  uint16_t port_;
  MHD_Daemon* daemon_ = nullptr;
};

Client* theClient = nullptr;  // of the gateway, main's

void GetOfMember(benchmark::State& state) {
  const auto created = SendRequest(
      theDaemon->Redis(), {.method = "POSTCREATE", .targetUri = std::string(kSubscriptionsUri), .body = TypicalBody()});
  Check(created && !created->location.empty(), "not created");
  const std::string& uri = created->location;
  BareServer bareServer(theClient->Ask("GET", uri));
  Client bare(bareServer.Port());
  Times read, http, ours;
  for (auto _ : state) {
    Json document;
    read.Add(SecondsOf([&] { Check(ReadResource(theDaemon->Redis(), uri, document), "not read"); }));
    http.Add(SecondsOf([&] { bare.Ask("GET", uri); }));
    const double seconds = SecondsOf([&] { theClient->Ask("GET", uri); });
    ours.Add(seconds);
    state.SetIterationTime(seconds);
  }
  ReportRatio(state, read.Least() + http.Least(), ours.Least());
  state.counters["read_us"] = read.Least() * 1e6;
  state.counters["http_us"] = http.Least() * 1e6;
}

void PostOfTestEvent(benchmark::State& state) {
  const FrontEndRequest request{.method = "POSTACTION", .targetUri = kTestEvent, .body = Json::parse(kTestEventBody)};
  const StoredRequest stored = StoreRequest(theDaemon->Redis(), request).value();
  const RedisContext subscriber = ListenTo(stored.returnChannel);
  const Snapshot before(theDaemon->Redis());
  Times own, ours;
  for (auto _ : state) {
    before.Restore(theDaemon->Redis());
    own.Add(SecondsOf([&] {
      Check(AnnounceRequest(theDaemon->Redis(), kEventServiceChannel, stored), "not announced");
      Receive(subscriber.get());
    }));
    before.Restore(theDaemon->Redis());
    const double seconds = SecondsOf([&] { theClient->Ask("POST", kTestEvent, kTestEventBody); });
    ours.Add(seconds);
    state.SetIterationTime(seconds);
  }
  before.Restore(theDaemon->Redis());
  ReportRatio(state, own.Least(), ours.Least());
}

/// What the daemon registers when it starts.
void FillQueues() {
  redisContext* const redis = theDaemon->Redis();
  for (const char* method : {"GETQ", "PATCHQ", "DELETEQ", "POSTACTIONQ"}) {
    ListAppend(redis, std::string("&&/redfish/v1/EventDestination/") + method, kSubscriptionsChannel);
  }
  ListAppend(redis, "&&/redfish/v1/EventService/POSTACTIONQ", kEventServiceChannel);
  for (int i = 0; i < 3000; ++i) HashWrite(redis, "&&/redfish/v1/other/" + std::to_string(i), "a", "1");
}

BENCHMARK(GetOfMember)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(PostOfTestEvent)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace
}  // namespace event_service

int main(int argc, char** argv) {
  using namespace event_service;
  std::optional<ToolBesideDaemon> gateway;
  std::optional<Client> client;
  return RunBesideDaemon(argc, argv, [&] {
    FillQueues();
    const uint16_t port = FreePort();
    WriteFile(theDaemon->Root() + "/usr/local/etc/nginx/redfish-gateway.conf",
              "LOG_LEVEL=error\nRESOURCES=" GATEWAY_RESOURCES "\nHTTP_ADDRESS=127.0.0.1\nHTTP_PORT=" +
                  std::to_string(port) + "\n");
    gateway.emplace(REDFISH_GATEWAY);
    theClient = &client.emplace(port);
  });
}
