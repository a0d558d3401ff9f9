/*
 * Runs a small HTTP server on a loopback port, with one thread that accepts a connection, reads
 * the head of one request, records it, asks the test's answer function for a reply and closes. The
 * test's thread and the serving thread share that function and the list of requests, both guarded
 * by one mutex, while the stop flag is atomic. The socket listens before the thread starts, so the
 * address can be used as soon as the constructor returns. The destructor raises the flag and joins
 * the thread before it closes the socket.
 */
#include "support/fake_geocoder_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

namespace arborel::test {

namespace {

// The cast matters because std::tolower is undefined for negative values other than EOF, which
// bytes above 0x7F become where char is signed.
std::string lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Undoes query encoding: "Saint%2DDenis+93" gives "Saint-Denis 93". A "%" without two characters
// behind it is kept as it stands.
std::string decode_component(std::string_view text) {
  std::string result;
  for (std::size_t index = 0; index < text.size(); ++index) {
    if (text[index] == '+') {
      result += ' ';
    } else if (text[index] == '%' && index + 2 < text.size()) {
      result += static_cast<char>(std::stoi(std::string(text.substr(index + 1, 2)), nullptr, 16));
      index += 2;
    } else {
      result += text[index];
    }
  }
  return result;
}

// Walks the pairs between "&" signs and decodes the first one whose name matches. The "=" belongs
// to the comparison, so that "q" does not match "query=x". In "format=json&q=Lyon" the second pair
// runs from 12 to 18 and gives "Lyon"; an absent name gives "".
std::string parameter(std::string_view query_string, std::string_view name) {
  std::size_t start = 0;
  while (start <= query_string.size()) {
    std::size_t end = std::min(query_string.find('&', start), query_string.size());
    std::string_view pair = query_string.substr(start, end - start);
    if (pair.substr(0, name.size() + 1) == std::string(name) + "=")
      return decode_component(pair.substr(name.size() + 1));
    // After the last pair this is one past the size, which ends the loop.
    start = end + 1;
  }
  return "";
}

// A send may take only part of the bytes, so the rest is sent in further rounds. MSG_NOSIGNAL
// turns a client that has gone into a failed send, which ends the loop, instead of a SIGPIPE that
// would end the test program.
void send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

struct FakeGeocoderService::Impl {
  int listener = -1;
  unsigned short port = 0;
  std::atomic<bool> stopping{false};
  // Guards answer and requests; mutable because the const method requests() locks it too.
  mutable std::mutex lock;
  std::function<FakeAnswer(const FakeRequest&)> answer = [](const FakeRequest&) { return FakeAnswer{}; };
  std::vector<FakeRequest> requests;
  std::thread thread;

  void serve() {
    while (!stopping) {
      pollfd waiting{listener, POLLIN, 0};
      // The wait ends after 50 ms at the latest so that the loop looks at the flag again; a bare
      // accept would keep the destructor waiting for one more client.
      if (::poll(&waiting, 1, 50) <= 0) continue;
      int connection = ::accept(listener, nullptr, nullptr);
      if (connection < 0) continue;
      handle(connection);
      ::close(connection);
    }
  }

  void handle(int connection) {
    std::string received;
    FakeRequest request;
    bool first = true;
    // The head may come in several pieces, so reading goes on until its blank line. A client that
    // closes earlier leaves no record.
    while (received.find("\r\n\r\n") == std::string::npos) {
      char buffer[4096];
      ssize_t length = ::recv(connection, buffer, sizeof buffer, 0);
      if (length <= 0) return;
      if (first) request.arrived = std::chrono::steady_clock::now();
      first = false;
      received.append(buffer, static_cast<std::size_t>(length));
    }
    std::string head = received.substr(0, received.find("\r\n\r\n"));
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    std::size_t space = request_line.find(' ');
    // Takes what lies between the first and the last space: in "GET /search?q=Lyon HTTP/1.1" these
    // are at 3 and 18, which leaves 14 characters.
    request.target = request_line.substr(space + 1, request_line.rfind(' ') - space - 1);
    if (auto mark = request.target.find('?'); mark != std::string::npos) {
      request.query_string = request.target.substr(mark + 1);
    }
    request.q = parameter(request.query_string, "q");
    // Without a header line line_end is npos, and adding 2 to it would wrap round to 1; the test
    // in the condition keeps the loop from running then.
    for (std::size_t start = line_end + 2; line_end != std::string::npos && start < head.size();) {
      std::size_t end = std::min(head.find("\r\n", start), head.size());
      std::string line = head.substr(start, end - start);
      if (auto colon = line.find(':'); colon != std::string::npos) {
        std::size_t value = line.find_first_not_of(' ', colon + 1);
        request.headers[lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
      }
      start = end + 2;
    }
    std::function<FakeAnswer(const FakeRequest&)> answer_of;
    std::size_t index = 0;
    {
      // Recorded at once, so that a test sees a request that is still
      // being answered.
      std::lock_guard guard(lock);
      // The function is copied so that it runs outside the lock: the test can read requests or set
      // another answer while a slow one is under way.
      answer_of = answer;
      // The list only grows, so this index still names the same request when its answer is stamped
      // below.
      index = requests.size();
      requests.push_back(request);
    }
    FakeAnswer answer_now = answer_of(request);
    if (answer_now.delay.count() > 0) std::this_thread::sleep_for(answer_now.delay);
    {
      // Stamped before the answer leaves: a client may read it and start its
      // next request before this thread runs again, and a later stamp would
      // shorten the gap that the pacing tests measure.
      std::lock_guard guard(lock);
      requests[index].answered = std::chrono::steady_clock::now();
    }
    if (!answer_now.drop) {
      std::string length =
          answer_now.unannounced_length ? "" : "Content-Length: " + std::to_string(answer_now.body.size()) + "\r\n";
      std::string response = "HTTP/1.1 " + std::to_string(answer_now.status) + " Fake\r\n" +
                             "Content-Type: application/json\r\nConnection: close\r\n" + length + "\r\n" +
                             answer_now.body;
      send_all(connection, response);
    }
    ::shutdown(connection, SHUT_RDWR);
  }
};

FakeGeocoderService::FakeGeocoderService() : impl_(std::make_unique<Impl>()) {
  impl_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname then reads back, so tests running
  // side by side do not collide.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (impl_->listener < 0 || ::bind(impl_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(impl_->listener, 16) != 0 ||
      ::getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("the fake geocoding service cannot listen");
  }
  impl_->port = ntohs(address.sin_port);
  // The thread holds a plain pointer to the Impl, which stays valid because the destructor joins
  // before impl_ is released.
  impl_->thread = std::thread([impl = impl_.get()] { impl->serve(); });
}

FakeGeocoderService::~FakeGeocoderService() {
  impl_->stopping = true;
  impl_->thread.join();
  ::close(impl_->listener);
}

std::string FakeGeocoderService::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port) + "/search"; }

void FakeGeocoderService::answer_with(std::function<FakeAnswer(const FakeRequest&)> answer) {
  std::lock_guard guard(impl_->lock);
  impl_->answer = std::move(answer);
}

void FakeGeocoderService::know(std::map<std::string, std::pair<double, double>> places) {
  answer_with([places = std::move(places)](const FakeRequest& request) {
    auto found = places.find(request.q);
    if (found == places.end()) return FakeAnswer{};
    // std::to_string writes six decimals, so 48.8566 is sent as the text "48.856600".
    boost::json::array results{boost::json::object{{"lat", std::to_string(found->second.first)},
                                                   {"lon", std::to_string(found->second.second)},
                                                   {"display_name", found->first + ", France"}}};
    return FakeAnswer{200, boost::json::serialize(results)};
  });
}

std::vector<FakeRequest> FakeGeocoderService::requests() const {
  std::lock_guard guard(impl_->lock);
  return impl_->requests;
}

double smallest_gap(const std::vector<FakeRequest>& requests) {
  double smallest = 1e9;
  for (std::size_t index = 1; index < requests.size(); ++index) {
    smallest = std::min(smallest,
                        std::chrono::duration<double>(requests[index].arrived - requests[index - 1].answered).count());
  }
  return smallest;
}

}  // namespace arborel::test
