#pragma once
// A stand-in web service on loopback HTTP, or HTTPS under a certificate
// authority made for the test, for the module's online lookups: it records
// every request and answers each with whatever the test's handler says,
// including never answering at all.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvo::test {

struct StandInRequest {
  std::string method;
  std::string target;                          // the path and query, as sent
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct StandInReply {
  int status = 200;
  std::string body;
  std::string location;  // sent as Location when not empty
  bool hang = false;     // read the request, then never answer
};

class LookupStandIn {
 public:
  using Handler = std::function<StandInReply(const StandInRequest&)>;

  enum class Transport { Http, Https };

  explicit LookupStandIn(Transport transport = Transport::Http);
  ~LookupStandIn();
  LookupStandIn(const LookupStandIn&) = delete;
  LookupStandIn& operator=(const LookupStandIn&) = delete;

  // "http://127.0.0.1:<port>" (or https).
  std::string origin() const;
  // The authority that signed the HTTPS certificate; empty for HTTP.
  const std::filesystem::path& ca_file() const { return ca_file_; }
  void answer_with(Handler handler);
  std::vector<StandInRequest> requests() const;

 private:
  void serve();
  void converse(int fd);
  // Reads what has arrived (TLS or not); 0 or less when the connection or
  // the stand-in ends.
  long receive(int fd, void* ssl, char* buffer, std::size_t size) const;
  // Waits until fd is readable; false once the stand-in stops.
  bool wait_readable(int fd) const;

  void* tls_ = nullptr;  // SSL_CTX when serving HTTPS
  std::filesystem::path ca_file_;
  int listener_ = -1;
  int port_ = 0;
  int stop_pipe_[2] = {-1, -1};
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<StandInRequest> requests_;
  std::vector<std::thread> conversations_;
  std::thread server_;
};

// The text of a percent-encoded URL component ("+" stays "+").
std::string percent_decoded(const std::string& text);

// The fields of a query string or form body, decoded; a repeated name keeps
// every value in order.
std::multimap<std::string, std::string> form_fields(const std::string& text);

}  // namespace norvo::test
