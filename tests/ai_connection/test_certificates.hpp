#pragma once
// A certificate authority and a server certificate for 127.0.0.1, made fresh
// for each test run, so the client's TLS verification stays switched on.
#include <filesystem>
#include <string>

namespace norvo::ai_connection::testing {

struct TestCertificates {
  std::string ca_pem;
  std::string server_cert_pem;
  std::string server_key_pem;
};

TestCertificates make_test_certificates();

// Writes `text` to a new file under a fresh temporary directory.
std::filesystem::path write_temp_file(const std::string& name, const std::string& text);

// A fresh, empty temporary directory.
std::filesystem::path make_temp_dir();

}  // namespace norvo::ai_connection::testing
