// Decoding a MoySklad product list reply of 20 and of 2,000 products into the page's records
// (our strict reader, then the conversion of every row), next to nlohmann::json and simdjson
// reading the same bytes into their DOMs in the same run. simdjson is the physical floor of
// JSON reading on this machine. Prints the throughputs and the ratios per size.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "products/moysklad/conversion.h"
#include "products/moysklad/wire_records.h"

namespace {

// Builds JSON product list bodies of 20 and 2,000 rows and times three readers over the same
// bytes: the strict list parser followed by converting every row into product details,
// nlohmann::json's DOM, and simdjson's DOM. Each body comes from a seeded pseudo-random stream and
// is cached, so every benchmark and the closing summary see identical bytes. Each benchmark first
// checks, untimed, that its reader accepts the body, then reports bytes processed, which the
// library turns into a bytes_per_second counter. A reporter wrapping the default display gathers
// those counters per function and argument, and main prints MB/s and ratios per size once all runs
// are done.
constexpr std::string_view API = "https://api.moysklad.ru/api/remap/1.2";

// A fixed pseudo-random stream, so every run decodes the very same bytes.
class Digits {
  public:
    // Multiplies and adds with unsigned wrap-around modulo 2^64 and returns the top 31 bits of the
    // new state. The order of calls across the generators below fixes every generated byte, so
    // adding or reordering a draw changes the bodies.
    std::uint64_t next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return state_ >> 33;
    }

    // Five groups of 8, 4, 4, 4 and 12 lowercase hex digits joined by '-', 36 characters in all,
    // one draw per digit.
    std::string uuid() {
        static constexpr char hex[] = "0123456789abcdef";
        std::string id;
        for (const int group : {8, 4, 4, 4, 12}) {
            if (!id.empty()) id += '-';
            for (int i = 0; i < group; ++i) id += hex[next() % 16];
        }
        return id;
    }

  private:
    // Each Digits starts from this same state, so two streams built the same way yield the same
    // sequence.
    std::uint64_t state_ = 0x5eed;
};

// A link object as MoySklad writes it: the entity's address, its metadata and its type.
std::string meta(std::string_view entity, const std::string& id, bool with_uuid_href = true) {
    // The result is a whole JSON object, {"meta":{...}}; the last line closes both braces, so the
    // optional uuidHref lands inside meta.
    std::string m = R"({"meta":{"href":")" + std::string(API) + "/entity/" + std::string(entity) +
                    "/" + id + R"(","metadataHref":")" + std::string(API) + "/entity/" +
                    std::string(entity) + R"(/metadata","type":")" + std::string(entity) +
                    R"(","mediaType":"application/json")";
    if (with_uuid_href)
        m += R"(,"uuidHref":"https://online.moysklad.ru/app/#)" + std::string(entity) +
             "/edit?id=" + id + '"';
    return m + "}}";
}

// Thirteen digits: "460", then n modulo 10^9 zero-padded to nine digits (adding 10^9 and dropping
// the leading '1'), then a check digit.
std::string ean13(std::uint64_t n) {
    std::string code = "460" + std::to_string(1000000000ULL + n % 1000000000ULL).substr(1);
    int sum = 0;
    // Weights alternate 1, 3 from the left. For n = 5, "460000000005" gives 4·1 + 6·3 + 5·3 = 37.
    for (std::size_t i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
    // The check digit brings the sum up to a multiple of ten: 37 gives (10 − 7) % 10 = 3, so
    // "4600000000053"; a sum already ending in 0 gives 0, not 10.
    return code + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// `value` is pasted unquoted as a JSON number, and `currency` must already be a JSON object such
// as meta() returns.
std::string price(std::string_view value, const std::string& currency, std::string_view type_id,
                  std::string_view type_name) {
    return R"({"value":)" + std::string(value) + R"(,"currency":)" + currency +
           R"(,"priceType":{"meta":{"href":")" + std::string(API) +
           "/context/companysettings/pricetype/" + std::string(type_id) +
           R"(","type":"pricetype","mediaType":"application/json"},"id":")" + std::string(type_id) +
           R"(","name":")" + std::string(type_name) +
           R"(","externalCode":"cbcf493b-55bc-11d9-848a-00112f43529a"}})";
}

// Draws an id and a size, so every image consumes digits from the stream; the size falls in 20,000
// to 419,999.
std::string image(Digits& digits, const std::string& account, const std::string& product,
                  int index) {
    const std::string id = digits.uuid();
    const std::string download = std::string(API) + "/download/" + id;
    const std::string miniature =
        "https://miniature-prod.moysklad.ru/miniature/" + account + "/documentminiature/" + id;
    return R"({"meta":{"href":")" + std::string(API) + "/entity/product/" + product + "/images/" +
           id + R"(","type":"image","mediaType":"application/json","downloadHref":")" + download +
           R"("},"title":"photo )" + std::to_string(index) + R"(","filename":"photo_)" +
           std::to_string(index) + R"(.jpg","size":)" +
           std::to_string(20000 + digits.next() % 400000) +
           R"(,"updated":"2024-03-14 10:22:31.512","miniature":{"href":")" + miniature +
           R"(","type":"image","mediaType":"image/jpeg","downloadHref":")" + download +
           R"(?miniature=true"},"tiny":{"href":")" + miniature +
           R"(?size=tiny","type":"image","mediaType":"image/png"}})";
}

// One product row with the keys a real list reply carries; most are not read by our records
// and must be skipped. Articles, barcode kinds, price forms, descriptions and image counts
// vary from row to row as they do in a real catalogue.
std::string product(Digits& digits, int n, const std::string& account, const std::string& currency,
                    const std::string& folder) {
    // The row's own id, then one id each for owner and group, drawn in that order before anything
    // else in the row.
    const std::string id = digits.uuid();
    const std::string number = std::to_string(n);
    std::string row =
        R"({"meta":{"href":")" + std::string(API) + "/entity/product/" + id +
        R"(","metadataHref":")" + std::string(API) +
        R"(/entity/product/metadata","type":"product","mediaType":"application/json","uuidHref":"https://online.moysklad.ru/app/#good/edit?id=)" +
        id + R"("},"id":")" + id + R"(","accountId":")" + account + R"(","owner":)" +
        meta("employee", digits.uuid()) + R"(,"shared":false,"group":)" +
        meta("group", digits.uuid(), false) +
        R"(,"updated":"2024-03-14 10:22:31.512","name":"Молоко ультрапастеризованное 3,2% 1 л №)" +
        number + '"';
    // Two rows in three carry a description with escaped quotes, a newline and non-ASCII text.
    if (n % 3 != 0) {
        row +=
            R"(,"description":"Питьевое молоко \"Деревенское\" из отборного сырья.\nХранить при температуре от +2 до +6 °C. Срок годности: 6 месяцев.")";
    }
    row +=
        R"(,"code":")" + std::to_string(100000 + n) + R"(","externalCode":"ext)" + number +
        R"(","archived":false,"pathName":"Продукты питания/Молочная продукция","productFolder":)" +
        folder +
        R"(,"useParentVat":true,"vat":20,"vatEnabled":true,"effectiveVat":20,"effectiveVatEnabled":true,"uom":)" +
        meta("uom", "19f1edc0-fc42-4001-94cb-c9ec9c62ec10", false);

    // Rows cycle through 0 to 3 images; the images meta size always matches the number of rows
    // written.
    const int images = n % 4;
    row += R"(,"images":{"meta":{"href":")" + std::string(API) + "/entity/product/" + id +
           R"(/images","type":"image","mediaType":"application/json","size":)" +
           std::to_string(images) + R"(,"limit":1000,"offset":0},"rows":[)";
    for (int i = 0; i < images; ++i) {
        if (i != 0) row += ',';
        row += image(digits, account, id, i);
    }
    row += "]}";

    // Even rows write the sale price with ".0", odd rows as a bare integer, so the reader sees
    // both number forms.
    const std::string rub = std::to_string(5000 + digits.next() % 100000);
    row += R"(,"minPrice":{"value":0.0,"currency":)" + currency + R"(},"salePrices":[)" +
           price(n % 2 == 0 ? rub + ".0" : rub, currency, "b5e0c4c2-3f61-11e8-9ff4-34e80004cc81",
                 "Цена продажи") +
           ',' + price("0.0", currency, "b5e0c9a1-3f61-11e8-9ff4-34e80004cc82", "Оптовая цена") +
           R"(],"buyPrice":{"value":)" + std::to_string(3000 + digits.next() % 50000) +
           R"(.0,"currency":)" + currency + '}';

    // Every row has one ean13; rows with n % 3 == 1 add a code128, and rows with n % 7 == 2 add a
    // 14-digit gtin (a '0' before another ean13).
    row += R"(,"barcodes":[{"ean13":")" + ean13(digits.next()) + R"("})";
    if (n % 3 == 1) row += R"(,{"code128":"MLK-)" + number + R"("})";
    if (n % 7 == 2) row += R"(,{"gtin":"0)" + ean13(digits.next()) + R"("})";
    row += R"(],"paymentItemType":"GOOD","discountProhibited":false,"country":)" +
           meta("country", "9df7c2c3-7782-4c5c-a8ed-1102af611608", false);
    // Rows whose n is a multiple of 5 have no article.
    if (n % 5 != 0) row += R"(,"article":"MLK-)" + std::to_string(1000 + n) + '"';
    row +=
        R"(,"weight":1.03,"volume":0.001,"variantsCount":0,"isSerialTrackable":false,"trackingType":"NOT_TRACKED","files":{"meta":{"href":")" +
        std::string(API) + "/entity/product/" + id +
        R"(/files","type":"files","mediaType":"application/json","size":0,"limit":1000,"offset":0}}})";
    // The three closing braces end the files meta, the files object and the row.
    return row;
}

// Account, currency link and folder link are drawn first and shared by every row; the list meta
// reports `products` as both size and limit.
std::string product_list_body(int products) {
    Digits digits;
    const std::string account = digits.uuid();
    const std::string currency = meta("currency", digits.uuid());
    const std::string folder = meta("productfolder", digits.uuid());
    const std::string size = std::to_string(products);
    std::string body =
        R"({"context":{"employee":{"meta":{"href":")" + std::string(API) +
        R"(/context/employee","metadataHref":")" + std::string(API) +
        R"(/entity/employee/metadata","type":"employee","mediaType":"application/json"}}},"meta":{"href":")" +
        std::string(API) + "/entity/product?limit=" + size +
        R"(&expand=images","type":"product","mediaType":"application/json","size":)" + size +
        R"(,"limit":)" + size + R"(,"offset":0},"rows":[)";
    for (int n = 0; n < products; ++n) {
        if (n != 0) body += ',';
        body += product(digits, n, account, currency, folder);
    }
    return body + "]}";
}

// Built on first use and kept for the life of the process; std::map nodes do not move, so the
// returned reference stays valid as other sizes are added.
const std::string& body_of(int products) {
    static std::map<int, std::string> bodies;
    auto [at, added] = bodies.try_emplace(products);
    if (added) at->second = product_list_body(products);
    return at->second;
}

void BM_MoySkladRecords(benchmark::State& state) {
    // Rejects the body before timing if it does not parse or yields a different number of rows
    // than asked for, so the timed loop can dereference without checking.
    const std::string& body = body_of(static_cast<int>(state.range(0)));
    if (auto check = products::moysklad::parse_product_list(body);
        !check || check->rows.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError(check ? "wrong number of rows" : check.error().c_str());
        return;
    }
    for (auto _ : state) {
        // The body was decoded once above, so this one succeeds too.
        auto decoded = products::moysklad::parse_product_list(body);
        // Each row is moved into its conversion, so the timed work includes building a full
        // ProductDetails per row.
        std::vector<products::ProductDetails> details;
        details.reserve(decoded->rows.size());
        for (auto& row : decoded->rows)
            details.push_back(products::moysklad::product_from_moysklad(std::move(row)));
        // Keeps the compiler from dropping the parse and conversions as unused.
        benchmark::DoNotOptimize(details.data());
        benchmark::ClobberMemory();
    }
    // Turns into the bytes_per_second counter that ThroughputReporter reads.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_MoySkladRecords)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_NlohmannDom(benchmark::State& state) {
    const std::string& body = body_of(static_cast<int>(state.range(0)));
    // With no callback and exceptions off, a bad body yields a discarded value instead of
    // throwing.
    if (nlohmann::json::parse(body, nullptr, false).is_discarded()) {
        state.SkipWithError("nlohmann::json refused the body");
        return;
    }
    for (auto _ : state) {
        auto document = nlohmann::json::parse(body, nullptr, false);
        benchmark::DoNotOptimize(document);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_NlohmannDom)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_SimdjsonDom(benchmark::State& state) {
    // padded_string copies the body into a buffer with the padding simdjson reads past the end.
    const simdjson::padded_string body(body_of(static_cast<int>(state.range(0))));
    // One parser for the whole run, as a long-lived reader would keep it: its buffers are reused.
    simdjson::dom::parser parser;
    if (parser.parse(body).error() != simdjson::SUCCESS) {
        state.SkipWithError("simdjson refused the body");
        return;
    }
    for (auto _ : state) {
        simdjson::dom::element document;
        // The element points into the parser's own buffers and stays valid only until the next
        // parse.
        const auto error = parser.parse(body).get(document);
        benchmark::DoNotOptimize(error);
        benchmark::DoNotOptimize(document);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_SimdjsonDom)->Arg(20)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Passes every report on to the usual display and keeps each benchmark's throughput, keyed by
// its function name and then by its argument (the number of products).
class ThroughputReporter : public benchmark::BenchmarkReporter {
  public:
    // Takes ownership of `display` and frees it when the reporter goes.
    explicit ThroughputReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto rate = run.counters.find("bytes_per_second");
            // Runs that failed or carry no byte rate are passed to the display but never counted.
            if (run.error_occurred || rate == run.counters.end()) continue;
            // Creates an empty entry on first sight of a function and argument pair.
            Mean& mean = means_[run.run_name.function_name][run.run_name.args];
            // With repetitions the single runs may go unreported; their mean aggregate then stands
            // in.
            if (run.run_type == Run::RT_Iteration) {
                mean.sum += rate->second.value;
                ++mean.count;
            } else if (run.aggregate_name == "mean") {
                mean.aggregate = rate->second.value;
            }
        }
        display_->ReportRuns(runs);
    }

    void Finalize() override { display_->Finalize(); }

    // Mean bytes per second over the repetitions; 0 when the benchmark did not run.
    double bytes_per_second(const std::string& function, const std::string& args) const {
        const auto f = means_.find(function);
        if (f == means_.end()) return 0;
        const auto a = f->second.find(args);
        if (a == f->second.end()) return 0;
        // Only the mean aggregate was seen, so it is returned; with neither it is still 0.
        if (a->second.count == 0) return a->second.aggregate;
        return a->second.sum / static_cast<double>(a->second.count);
    }

  private:
    // Sum and count of single-run rates, plus the mean aggregate when one was reported.
    struct Mean {
        double sum = 0;
        int count = 0;
        double aggregate = 0;
    };
    std::unique_ptr<benchmark::BenchmarkReporter> display_;
    std::map<std::string, std::map<std::string, Mean>> means_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Any argument the benchmark library did not consume ends the program with status 1 before
    // anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ThroughputReporter reporter(benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The argument key is the decimal product count, the same form in which the runs are stored.
    for (const int products : {20, 2000}) {
        const std::string args = std::to_string(products);
        const double ours = reporter.bytes_per_second("BM_MoySkladRecords", args);
        const double nlohmann = reporter.bytes_per_second("BM_NlohmannDom", args);
        const double simdjson = reporter.bytes_per_second("BM_SimdjsonDom", args);
        // Skips a size unless all three readers produced a rate, which also keeps zeros out of the
        // divisions below.
        if (ours == 0 || nlohmann == 0 || simdjson == 0) continue;
        // ours/nlohmann above 1 means the strict reader is faster; simdjson/ours says how many
        // times faster simdjson reads than the strict reader.
        std::printf(
            "%d products (%zu bytes): ours %.1f MB/s, nlohmann::json %.1f MB/s, simdjson %.1f "
            "MB/s; "
            "ours/nlohmann %.2f, simdjson/ours %.2f\n",
            products, body_of(products).size(), ours / 1e6, nlohmann / 1e6, simdjson / 1e6,
            ours / nlohmann, simdjson / ours);
    }
}
