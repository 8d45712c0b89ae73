// Decoding a MoySklad reply of 500 products into its records, next to reading the same body
// into a generic value tree (the baseline: the same syntax work plus a map per object), and
// writing that tree back out.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "products/moysklad/wire_records.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string product_list_body(int products) {
    std::string body = R"({"context":{"employee":{"meta":{"href":"https://api.moysklad.ru/api/remap/1.2/context/employee"}}},"rows":[)";
    for (int i = 0; i < products; ++i) {
        if (i != 0) body += ',';
        const std::string n = std::to_string(i);
        body += R"({"meta":{"href":"https://api.moysklad.ru/api/remap/1.2/entity/product/)" + n +
                R"(","type":"product"},"id":"0f2b6c1e-)" + n + R"(","name":"Молоко 3,2% )" + n +
                R"(","article":"A-)" + n + R"(","code":")" + n +
                R"(","pathName":"Молочные продукты","salePrices":[{"value":)" + std::to_string(1000 + i) +
                R"(,"currency":{"meta":{"href":"https://api.moysklad.ru/api/remap/1.2/entity/currency/1"}},"priceType":{"name":"Цена продажи"}}],"barcodes":[{"ean13":"46000000)" +
                std::to_string(10000 + i) + R"("}],"images":{"meta":{"size":1},"rows":[{"meta":{"href":"i)" + n +
                R"(","downloadHref":"d)" + n + R"("},"miniature":{"href":"m)" + n + R"("},"tiny":{"href":"t)" + n + R"("}}]}})";
    }
    body += "]}";
    return body;
}

const std::string body = product_list_body(500);
double records_ns = 0;
double tree_ns = 0;

template <typename Read>
void measure(benchmark::State& state, double& mean_ns, Read read) {
    const auto start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(read());
    mean_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() /
              static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

void BM_ParseProductList(benchmark::State& state) {
    measure(state, records_ns, [] { return products::moysklad::parse_product_list(body).has_value(); });
}
BENCHMARK(BM_ParseProductList)->Unit(benchmark::kMicrosecond);

void BM_ParseValueTree(benchmark::State& state) {
    measure(state, tree_ns, [] { return json::parse_value(body).has_value(); });
}
BENCHMARK(BM_ParseValueTree)->Unit(benchmark::kMicrosecond);

void BM_WriteValueTree(benchmark::State& state) {
    const json::Value tree = *json::parse_value(body);
    double ignored = 0;
    measure(state, ignored, [&] { return json::to_string(tree).size(); });
}
BENCHMARK(BM_WriteValueTree)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (records_ns > 0 && tree_ns > 0) {
        std::printf("body %zu bytes: records %.1f us, value tree %.1f us, ratio %.2f\n", body.size(),
                    records_ns / 1000, tree_ns / 1000, records_ns / tree_ns);
    }
}
