// Replies a hostile server gives to eat a client's memory: compression bombs made at run time,
// bodies that never end and a length far beyond any product, served through cpp-httplib
// responses; and the process's peak resident memory, to show what they cost.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace hostile {

// What each bomb inflates to: far beyond any body a client should keep.
inline constexpr std::uint64_t BOMB_SIZE = 512ULL << 20;
// The length the "huge" reply declares: 10 GB.
inline constexpr std::uint64_t DECLARED_LENGTH = 10'000'000'000ULL;

// BOMB_SIZE zero bytes, compressed. Each is made once per process from a mebibyte of zeros at a
// time, so that making it never holds the inflated data.
const std::string& gzip_bomb();
const std::string& deflate_bomb();  // zlib-wrapped, as "Content-Encoding: deflate" means
const std::string& brotli_bomb();
// Makes all three now, so that a timed look-up does not pay for them.
void make_bombs();

// The bomb with its coding header.
void bomb(httplib::Response& response, int status, const char* coding, const std::string& data);
// A chunked body of spaces that never ends: it stops only when the client goes away, the server
// stops, or a deadline far beyond any test passes.
void endless_chunked(httplib::Response& response, int status);
// Declares DECLARED_LENGTH bytes and then trickles a few at a time: a client that waits for the
// body before judging its length gets nowhere near the limit within any test.
void huge_declared_length(httplib::Response& response, int status);

// VmHWM (the peak) and VmRSS (the present) of /proc/self/status, in KiB; -1 when they cannot be
// read.
long peak_resident_kib();
long resident_kib();

// Prints the peak resident memory before and after a hostile look-up, and the time it took.
class MemoryReport {
  public:
    explicit MemoryReport(std::string what);
    ~MemoryReport();
    MemoryReport(const MemoryReport&) = delete;
    MemoryReport& operator=(const MemoryReport&) = delete;

  private:
    std::string what_;
    long peak_before_kib_;
    std::chrono::steady_clock::time_point started_;
};

}  // namespace hostile
