/*
 * Builds the replies a hostile server gives. Three compression bombs each hold BOMB_SIZE zeros;
 * each is made once per process and kept in a function-local static. Two other bodies never finish
 * or declare a length they never deliver. The gzip and zlib bombs share one raw deflate stream and
 * differ only in their header and trailer, and their checksums come from combining a single
 * mebibyte's checksum instead of reading all the data. Each streamed reply stops at a deadline.
 * Memory figures are read from /proc/self/status, and MemoryReport prints the peak at its
 * construction and destruction.
 */
#include "hostile.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace hostile {

namespace {

using namespace std::chrono_literals;

// Every hostile reply gives up after this long, so that a client that never lets go cannot keep
// a server thread for ever.
constexpr auto SERVE_AT_MOST = 2min;

// One mebibyte (1 << 20 = 1,048,576 bytes), the unit in which zeros are compressed, counted and
// checksummed. BOMB_SIZE is 512 of these units.
constexpr std::size_t ZEROS_PER_STEP = 1 << 20;

// Counts what raw deflate data inflates to, without keeping it.
std::uint64_t inflated_size(std::string_view data) {
    z_stream stream{};
    // A window of -15 reads raw deflate with no zlib or gzip wrapper, which is the form
    // raw_deflate_of_zeros produces.
    if (inflateInit2(&stream, -15) != Z_OK) throw std::runtime_error("inflateInit2");
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string buffer(ZEROS_PER_STEP, '\0');
    int status = Z_OK;
    // Each pass overwrites the same one-mebibyte buffer while total_out keeps the running count.
    // Any status other than Z_OK ends the loop, and only Z_STREAM_END gives a size. For example, a
    // stream cut short stops on an error and yields 0.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
    }
    const std::uint64_t size = status == Z_STREAM_END ? stream.total_out : 0;
    inflateEnd(&stream);
    return size;
}

// Raw deflate data of BOMB_SIZE zeros. A full flush after every step resets the compressor,
// so every step after the first compresses to the same bytes: those are repeated instead of
// compressing half a gigabyte, and the result is inflated once to prove what it holds.
std::string raw_deflate_of_zeros() {
    z_stream stream{};
    // A window of -15 produces raw deflate with no header or trailer, leaving those to the gzip
    // and zlib wrappers below. Memory level 9 is used instead of the usual 8.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    const std::string zeros(ZEROS_PER_STEP, '\0');
    const auto step = [&](int flush) {
        std::string out;
        char buffer[64 * 1024];
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        // The finishing step feeds no input. It only writes the end of the stream.
        stream.avail_in = flush == Z_FINISH ? 0 : static_cast<uInt>(zeros.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            if (deflate(&stream, flush) == Z_STREAM_ERROR) throw std::runtime_error("deflate");
            out.append(buffer, sizeof buffer - stream.avail_out);
        } while (stream.avail_out == 0);
        return out;
    };
    // The first mebibyte's output is kept as it is. The second, compressed after a full flush,
    // stands for every later mebibyte.
    std::string out = step(Z_FULL_FLUSH);
    const std::string repeated = step(Z_FULL_FLUSH);
    // Reserves room for all the copies at once, so the appends do not reallocate half-way.
    out.reserve(out.size() + repeated.size() * (BOMB_SIZE / ZEROS_PER_STEP));
    // Starting at one step counts the first output, so the loop adds 511 copies: 1 + 511 = 512
    // mebibytes, which is BOMB_SIZE.
    for (std::uint64_t made = ZEROS_PER_STEP; made < BOMB_SIZE; made += ZEROS_PER_STEP)
        out += repeated;
    out += step(Z_FINISH);
    deflateEnd(&stream);
    // A stream that does not end cleanly counts as 0 here, so a broken bomb fails this check as
    // well as a wrong-sized one.
    if (inflated_size(out) != BOMB_SIZE)
        throw std::runtime_error("the bomb does not hold its size");
    return out;
}

void append_little_endian(std::string& out, std::uint32_t value) {
    // Least significant byte first. For example, BOMB_SIZE = 512 << 20 = 0x20000000 comes out as
    // bytes 00 00 00 20.
    for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void append_big_endian(std::string& out, std::uint32_t value) {
    // Most significant byte first. The same 0x20000000 would come out as 20 00 00 00.
    for (int i = 3; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The checksum of BOMB_SIZE zeros: one step's, combined with itself rather than computed over
// half a gigabyte.
std::uint32_t checksum_of_zeros(uLong (*checksum)(uLong, const Bytef*, uInt),
                                uLong (*combine)(uLong, uLong, z_off_t)) {
    const std::string zeros(ZEROS_PER_STEP, '\0');
    // checksum(0, nullptr, 0) gives the function's starting value, which then takes in one
    // mebibyte of zeros.
    const uLong step =
        checksum(checksum(0, nullptr, 0), reinterpret_cast<const Bytef*>(zeros.data()),
                 static_cast<uInt>(zeros.size()));
    uLong value = step;
    // Each combine appends one more mebibyte's checksum, given that part's length. It runs 511
    // times, for 512 mebibytes in all.
    for (std::uint64_t done = ZEROS_PER_STEP; done < BOMB_SIZE; done += ZEROS_PER_STEP)
        value = combine(value, step, static_cast<z_off_t>(ZEROS_PER_STEP));
    // CRC-32 and Adler-32 are both 32-bit values held in a uLong, so the cast keeps the whole
    // value.
    return static_cast<std::uint32_t>(value);
}

const std::string& raw_bomb() {
    // Built on first use, once and thread-safely. gzip_bomb and deflate_bomb both wrap this same
    // data.
    static const std::string data = raw_deflate_of_zeros();
    return data;
}

std::string make_brotli_bomb() {
    std::unique_ptr<BrotliEncoderState, decltype(&BrotliEncoderDestroyInstance)> encoder(
        BrotliEncoderCreateInstance(nullptr, nullptr, nullptr), &BrotliEncoderDestroyInstance);
    if (!encoder) throw std::runtime_error("BrotliEncoderCreateInstance");
    // The lowest qualities are quick on this much input, and zeros shrink to a few hundred
    // thousandths of their size anyway.
    BrotliEncoderSetParameter(encoder.get(), BROTLI_PARAM_QUALITY, 1);
    const std::string zeros(ZEROS_PER_STEP, '\0');
    std::string out;
    for (std::uint64_t fed = 0; fed < BOMB_SIZE; fed += ZEROS_PER_STEP) {
        // Only the step that reaches BOMB_SIZE asks the encoder to finish. With 512 steps, that is
        // the step starting at 511 MiB.
        const bool last = fed + ZEROS_PER_STEP >= BOMB_SIZE;
        std::size_t available_in = zeros.size();
        const auto* next_in = reinterpret_cast<const uint8_t*>(zeros.data());
        // Repeats until this step's input is used up and no output is pending. On the last step it
        // also waits until the stream is finished, so the end of the stream is written.
        do {
            // With no output buffer and an available_out of 0, the encoder keeps its output
            // inside, and each pass collects it with BrotliEncoderTakeOutput.
            std::size_t available_out = 0;
            if (!BrotliEncoderCompressStream(
                    encoder.get(), last ? BROTLI_OPERATION_FINISH : BROTLI_OPERATION_PROCESS,
                    &available_in, &next_in, &available_out, nullptr, nullptr)) {
                throw std::runtime_error("BrotliEncoderCompressStream");
            }
            std::size_t size = 0;
            const uint8_t* produced = BrotliEncoderTakeOutput(encoder.get(), &size);
            out.append(reinterpret_cast<const char*>(produced), size);
        } while (available_in > 0 || BrotliEncoderHasMoreOutput(encoder.get()) ||
                 (last && !BrotliEncoderIsFinished(encoder.get())));
    }
    return out;
}

bool past(std::chrono::steady_clock::time_point deadline) {
    return std::chrono::steady_clock::now() >= deadline;
}

long self_status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // std::stol skips the spaces after the field name and stops at " kB". For example, "VmHWM:
        // 123456 kB" gives 123456. The function returns -1 when the file or the field is missing.
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    }
    return -1;
}

}  // namespace

// No optional header fields are flagged, so the raw deflate data follows the fixed header
// directly. The trailer is the CRC-32 and then the length, both little-endian. BOMB_SIZE is below
// 2^32, so the length cast is exact.
const std::string& gzip_bomb() {
    static const std::string data = [] {
        // RFC 1952: magic, deflate, no flags, no time, best compression, Unix.
        std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
        out += raw_bomb();
        append_little_endian(out, checksum_of_zeros(&crc32, &crc32_combine));
        append_little_endian(out, static_cast<std::uint32_t>(BOMB_SIZE));
        return out;
    }();
    return data;
}

// The zlib trailer is the Adler-32 alone, big-endian, with no length.
const std::string& deflate_bomb() {
    static const std::string data = [] {
        // RFC 1950: a 32 KiB window, best compression.
        std::string out("\x78\xda", 2);
        out += raw_bomb();
        append_big_endian(out, checksum_of_zeros(&adler32, &adler32_combine));
        return out;
    }();
    return data;
}

const std::string& brotli_bomb() {
    static const std::string data = make_brotli_bomb();
    return data;
}

// Each accessor builds its bomb on its first call, so calling all three here moves that cost out
// of any measurement.
void make_bombs() {
    gzip_bomb();
    deflate_bomb();
    brotli_bomb();
}

// The data goes out as it stands, already compressed. The Content-Encoding header tells the client
// to decode it.
void bomb(httplib::Response& response, int status, const char* coding, const std::string& data) {
    response.status = status;
    response.set_header("Content-Encoding", coding);
    response.set_content(data, "application/octet-stream");
}

void endless_chunked(httplib::Response& response, int status) {
    response.status = status;
    const auto deadline = std::chrono::steady_clock::now() + SERVE_AT_MOST;
    response.set_chunked_content_provider(
        "application/octet-stream", [deadline](std::size_t, httplib::DataSink& sink) {
            // Built once and shared by every provider. Each call writes another 64 KiB, and the
            // offset argument is ignored.
            static const std::string spaces(64 * 1024, ' ');
            // A failed write means the client has gone: returning false ends the response.
            return !past(deadline) && sink.write(spaces.data(), spaces.size());
        });
}

// Each call sleeps 50 ms and writes 16 bytes, about 320 bytes a second. Even at the two-minute
// deadline, only about 38,400 of the declared 10,000,000,000 bytes would have been sent.
void huge_declared_length(httplib::Response& response, int status) {
    response.status = status;
    const auto deadline = std::chrono::steady_clock::now() + SERVE_AT_MOST;
    response.set_content_provider(DECLARED_LENGTH, "application/octet-stream",
                                  [deadline](std::size_t, std::size_t, httplib::DataSink& sink) {
                                      std::this_thread::sleep_for(50ms);
                                      return !past(deadline) && sink.write("                ", 16);
                                  });
}

long peak_resident_kib() {
    return self_status_kib("VmHWM:");
}

long resident_kib() {
    return self_status_kib("VmRSS:");
}

// The peak is read here, so the destructor's figure shows whether what ran in between raised the
// process's high-water mark. An unchanged figure means it stayed within the earlier peak.
MemoryReport::MemoryReport(std::string what)
    : what_(std::move(what)),
      peak_before_kib_(peak_resident_kib()),
      started_(std::chrono::steady_clock::now()) {}

MemoryReport::~MemoryReport() {
    // duration<double> counts seconds, which the message prints to three decimal places.
    const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_);
    std::printf("[ memory   ] %s: peak resident %ld KiB before, %ld KiB after, %.3f s\n",
                what_.c_str(), peak_before_kib_, peak_resident_kib(), elapsed.count());
    // Flushing writes the line out at once rather than leaving it in stdout's buffer.
    std::fflush(stdout);
}

}  // namespace hostile
