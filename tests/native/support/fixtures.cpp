/*
 * Builds test inputs at run time: gzip, zlib and brotli compressions of a text, and a self-signed
 * RSA certificate and key. Each compression is made in one library call into a buffer sized by the
 * library's worst-case bound, then trimmed to the bytes actually written. The certificate and key
 * are written as PEM files into a fresh temporary folder that lives as long as the
 * SelfSignedCertificate value and is deleted with it. Every failure throws std::runtime_error
 * naming the call that failed.
 */
#include "fixtures.h"

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace fixtures {

namespace {

// window_bits picks the wrapper. 15 gives a zlib header and Adler-32 trailer, and 15 + 16 gives a
// gzip header and CRC-32 trailer, both with a 32 KiB window.
std::string zlib_stream(std::string_view text, int window_bits) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // deflateBound is the largest output this input can give, so a single deflate call with
    // Z_FINISH can end the stream. A smaller buffer would stop short of Z_STREAM_END and throw.
    std::string out(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    int status = deflate(&stream, Z_FINISH);
    // total_out counts the bytes written, so the resize drops the unused tail of the bound.
    out.resize(stream.total_out);
    // Runs before the status check so the stream's state is freed on the failing path too.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// write gets the open file and must return 1 on success, as the PEM_write functions do. A file
// that cannot be opened, or any other result, throws. The file closes when the pointer leaves
// scope.
void write_pem(const std::filesystem::path& path, auto write) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.c_str(), "w"), &std::fclose);
    if (!file || write(file.get()) != 1) throw std::runtime_error("PEM_write");
}

}  // namespace

std::string gzip(std::string_view text) {
    return zlib_stream(text, 15 + 16);
}

std::string zlib_deflate(std::string_view text) {
    return zlib_stream(text, 15);
}

std::string brotli(std::string_view text) {
    // size goes in as the buffer's capacity and comes back as the number of bytes written, which
    // the resize keeps.
    std::size_t size = BrotliEncoderMaxCompressedSize(text.size());
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT,
                               text.size(), reinterpret_cast<const uint8_t*>(text.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data()))) {
        throw std::runtime_error("BrotliEncoderCompress");
    }
    out.resize(size);
    return out;
}

SelfSignedCertificate::SelfSignedCertificate() {
    // mkdtemp replaces the trailing XXXXXX in place, so it works on pattern's own buffer, and the
    // result becomes the folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "http-tests-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    folder_ = pattern;

    // Both the key and the certificate are freed by their deleters on every path, including each
    // throw.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    if (!key || !cert) throw std::runtime_error("key or certificate");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from now until 24 * 60 * 60 seconds, one day, later.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 60 * 60);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer is the same name, and signing with the certificate's own key makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) throw std::runtime_error("X509_sign");

    write_pem(folder_ / "cert.pem", [&](FILE* file) { return PEM_write_X509(file, cert.get()); });
    write_pem(folder_ / "key.pem", [&](FILE* file) {
        return PEM_write_PrivateKey(file, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
}

SelfSignedCertificate::~SelfSignedCertificate() {
    std::error_code ignored;
    // The error code overload keeps the destructor from throwing. A folder that cannot be removed
    // stays behind.
    std::filesystem::remove_all(folder_, ignored);
}

}  // namespace fixtures
