// Test data made at run time: compressed bodies, and a self-signed certificate for 127.0.0.1.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fixtures {

std::string gzip(std::string_view text);
std::string zlib_deflate(std::string_view text);
std::string brotli(std::string_view text);

// A fresh key and certificate in PEM files, removed again with this value.
class SelfSignedCertificate {
  public:
    SelfSignedCertificate();
    ~SelfSignedCertificate();
    SelfSignedCertificate(const SelfSignedCertificate&) = delete;
    SelfSignedCertificate& operator=(const SelfSignedCertificate&) = delete;

    std::string certificate_path() const { return (folder_ / "cert.pem").string(); }
    std::string key_path() const { return (folder_ / "key.pem").string(); }

  private:
    std::filesystem::path folder_;
};

}  // namespace fixtures
