// The choice of source at start-up, seen from outside: k-tagscope-invoke runs with a chosen
// environment against a server on 127.0.0.1 that stands in for both sources.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "case_printing.h"
#include "loopback.h"

namespace {

using loopback::HttpServer;
using loopback::reply;
using support::PrintTo;

// What one run of the invoker left behind: its exit status, which stays -1 unless the child exited
// normally, and everything it wrote to standard output and standard error.
struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

using Environment = std::map<std::string, std::string>;

// Runs the invoker with exactly this environment and nothing else.
Outcome invoke(const Environment& environment, const std::vector<std::string>& arguments) {
    // Each variable becomes one NAME=VALUE string, and envp holds pointers into these buffers, so
    // entries must stay alive and unchanged until posix_spawn returns.
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    // The invoker's own path is both argv[0] and the file spawned; posix_spawn does not search
    // PATH, so KTS_INVOKE_PATH has to be a path to the file.
    std::vector<std::string> args = {KTS_INVOKE_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // O_CLOEXEC closes every pipe end in the child at exec, but the dup2'd copies on descriptors 1
    // and 2 do not carry the flag, so only those stay open there and the parent sees end of file
    // once they close.
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // A pipe reports end of file only when every write end is closed, so keeping the parent's
    // write ends would make the loop below wait until the poll time-out.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (spawned != 0) throw std::runtime_error("posix_spawn");

    Outcome outcome;
    // Both pipes are polled together, so a child that fills one pipe while the test would be
    // blocked reading the other cannot stall the run.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&outcome.out, &outcome.err};
    int open_pipes = 2;
    while (open_pipes > 0) {
        // Sixty seconds with nothing to read, or a failed poll, ends the run: the child is killed
        // and reaped below, and since it died by a signal its exit_code stays -1.
        if (poll(fds, 2, 60'000) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A retired pipe has fd -1 and is skipped; at end of stream revents can be POLLHUP
            // alone, and read then returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    for (const auto& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The single line printed for a found product; the two pages differ only in id and name, so the
// printed one shows which source answered.
constexpr const char* kBackendPage =
    R"({"summary":{"id":"b1","name":"Backend","sku":null,"barcode":"4600000000000","price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";
constexpr const char* kMoySkladPage =
    R"({"summary":{"id":"m1","name":"MoySklad","sku":null,"barcode":"4600000000000","price":null,"category":null,)"
    R"("primaryImage":null},"description":null,"images":[],"additionalBarcodes":[]})";
const std::vector<std::string> kLookUp = {"get_product_by_barcode",
                                          R"({"barcode":"4600000000000"})"};

// One server in place of both sources: the backend under /backend, MoySklad under /moysklad.
class StartUp : public testing::Test {
  protected:
    // Every path outside /backend/ gets the MoySklad-shaped reply, so either source reads a body
    // it understands, and only the recorded request target tells which one asked.
    HttpServer server{[](const httplib::Request& request, httplib::Response& response) {
        if (request.path.starts_with("/backend/")) {
            reply(response, 200, R"({"id":"b1","name":"Backend","barcodes":["4600000000000"]})");
        } else {
            reply(
                response, 200,
                R"({"rows":[{"id":"m1","name":"MoySklad","barcodes":[{"ean13":"4600000000000"}]}]})");
        }
    }};

    // Both sources are fully configured in every case, so the selection variables alone decide;
    // the targets checked below show how each base is joined with its path.
    Environment sources() const {
        return {{"BACKEND_BASE_URL", server.origin() + "/backend"},
                {"BACKEND_TIMEOUT_SECS", "10"},
                {"MOYSKLAD_BASE_URL", server.origin() + "/moysklad/"},
                {"MOYSKLAD_TOKEN", "user:pass"}};
    }
};

// An unset optional leaves the variable out of the environment, which is not the same as setting
// it to an empty string; moysklad is the source the case expects.
struct ChoiceCase {
    const char* name;
    std::optional<std::string> products_data_provider;
    std::optional<std::string> tagscope_data_source;
    bool moysklad;
};

class ProviderChoice : public StartUp, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(ProviderChoice, PicksTheSourceByName) {
    Environment environment = sources();
    if (GetParam().products_data_provider)
        environment["PRODUCTS_DATA_PROVIDER"] = *GetParam().products_data_provider;
    if (GetParam().tagscope_data_source)
        environment["TAGSCOPE_DATA_SOURCE"] = *GetParam().tagscope_data_source;
    const Outcome outcome = invoke(environment, kLookUp);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out, std::string("resolve ") +
                               (GetParam().moysklad ? kMoySkladPage : kBackendPage) + "\n");
    // Exactly one request shows that only the chosen source was asked.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].target.starts_with(
        GetParam().moysklad ? "/moysklad/entity/product?" : "/backend/api/products/by-barcode/"));
}

// Together the cases show several rules. PRODUCTS_DATA_PROVIDER decides whenever it is set, even
// to an empty string. TAGSCOPE_DATA_SOURCE counts only when the first is unset or not valid UTF-8.
// A value selects MoySklad only when it equals moysklad ignoring letter case, with nothing
// trimmed. So spaces, tabs, a line feed, extra or missing letters and other names all select the
// backend.
INSTANTIATE_TEST_SUITE_P(
    Names, ProviderChoice,
    testing::Values(ChoiceCase{"neither_set", std::nullopt, std::nullopt, false},
                    ChoiceCase{"moysklad", "moysklad", std::nullopt, true},
                    ChoiceCase{"moysklad_over_second", "moysklad", "backend", true},
                    ChoiceCase{"mixed_case", "MoySklad", "backend", true},
                    ChoiceCase{"upper_case", "MOYSKLAD", std::nullopt, true},
                    ChoiceCase{"empty_first_hides_second", "", "moysklad", false},
                    ChoiceCase{"backend_over_second", "backend", "moysklad", false},
                    ChoiceCase{"second_when_first_unset", std::nullopt, "moysklad", true},
                    ChoiceCase{"second_any_case", std::nullopt, "MoySKLAD", true},
                    ChoiceCase{"first_not_utf8", "moysklad\xFF", "moysklad", true},
                    ChoiceCase{"both_not_utf8", "\xC0\xAF", "\xFF", false},
                    ChoiceCase{"leading_space", " moysklad", "moysklad", false},
                    ChoiceCase{"trailing_line_feed", "moysklad\n", std::nullopt, false},
                    ChoiceCase{"trailing_tab", "moysklad\t", std::nullopt, false},
                    ChoiceCase{"longer", "moysklad1", std::nullopt, false},
                    ChoiceCase{"shorter", "moysk", std::nullopt, false},
                    ChoiceCase{"other_name", "backend", std::nullopt, false}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

// Runs once per provider: the backend base is checked at start-up even when MoySklad is chosen, so
// the run exits 101 with the message on standard error, prints nothing and sends no request.
TEST_F(StartUp, ABrokenBackendBaseStopsTheStartWhicheverSourceIsChosen) {
    for (const char* provider : {"moysklad", "backend"}) {
        Environment environment = sources();
        // A value without a scheme parses only as a relative URL, and there is no base to resolve
        // it against.
        environment["BACKEND_BASE_URL"] = "api.vostrel.example";
        environment["PRODUCTS_DATA_PROVIDER"] = provider;
        const Outcome outcome = invoke(environment, kLookUp);
        EXPECT_EQ(outcome.exit_code, 101) << provider;
        EXPECT_EQ(outcome.err,
                  "invalid backend config: Configuration { message: \"invalid BACKEND_BASE_URL: "
                  "relative URL "
                  "without a base\" }\n");
        EXPECT_EQ(outcome.out, "");
    }
    EXPECT_TRUE(server.requests().empty());
}

struct InvokeCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string out;
    std::size_t requests;
};

class InvokeOutcome : public StartUp, public testing::WithParamInterface<InvokeCase> {};

// No selection variable is set, so every case runs against the backend.
TEST_P(InvokeOutcome, PrintsOneLine) {
    const Outcome outcome = invoke(sources(), GetParam().arguments);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, GetParam().out);
    EXPECT_EQ(server.requests().size(), GetParam().requests);
}

// Every outcome, resolve or reject, is one line on standard output with exit code 0. Blank input
// is turned away before any request. Command names are matched with their case, so Search_products
// is unknown.
INSTANTIATE_TEST_SUITE_P(
    Commands, InvokeOutcome,
    testing::Values(
        InvokeCase{"barcode_look_up", kLookUp, std::string("resolve ") + kBackendPage + "\n", 1},
        InvokeCase{"search",
                   {"search_products", R"({"query":" 4600000000000 "})"},
                   std::string("resolve [") + kBackendPage + "]\n",
                   1},
        InvokeCase{"blank_search", {"search_products", R"({"query":"   "})"}, "resolve []\n", 0},
        InvokeCase{"empty_barcode",
                   {"get_product_by_barcode", R"({"barcode":"\t\n"})"},
                   "reject {\"kind\":\"validation\",\"message\":{\"message\":\"Штрихкод не должен "
                   "быть пустым\"}}\n",
                   0},
        InvokeCase{"missing_key",
                   {"get_product_by_barcode", "{}"},
                   "reject \"invalid args `barcode` for command `get_product_by_barcode`: command "
                   "get_product_by_barcode missing required key barcode\"\n",
                   0},
        InvokeCase{"unknown_command",
                   {"Search_products", R"({"query":"x"})"},
                   "reject \"Command Search_products not found\"\n",
                   0}),
    [](const testing::TestParamInfo<InvokeCase>& info) { return std::string(info.param.name); });

// With nothing at that port the connection fails, yet the run still exits 0: the reject line's
// message carries the full request URL, the base followed by the look-up path.
TEST_F(StartUp, ABackendFailureIsRejectedWithItsError) {
    Environment environment = sources();
    environment["BACKEND_BASE_URL"] = "http://127.0.0.1:" + std::to_string(loopback::unused_port());
    const Outcome outcome = invoke(environment, kLookUp);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(
        outcome.out,
        "reject {\"kind\":\"network\",\"message\":{\"message\":\"error sending request for url (" +
            environment["BACKEND_BASE_URL"] + "/api/products/by-barcode/4600000000000)\"}}\n");
}

// A second server answers every request with 401. MoySklad sends two requests, the last with
// Bearer and the token, and the exact output and empty standard error show the token was echoed
// nowhere.
TEST_F(StartUp, TheTokenAppearsNowhereButInTheAuthorizationHeader) {
    const std::string token = "s3cr3t-t0ken";
    HttpServer refusing(
        [](const httplib::Request&, httplib::Response& response) { reply(response, 401, ""); });
    Environment environment = sources();
    environment["PRODUCTS_DATA_PROVIDER"] = "moysklad";
    environment["MOYSKLAD_BASE_URL"] = refusing.origin() + "/";
    environment["MOYSKLAD_TOKEN"] = token;
    const Outcome outcome = invoke(environment, kLookUp);
    EXPECT_EQ(
        outcome.out,
        "reject {\"kind\":\"validation\",\"message\":{\"message\":\"Unauthorized access\"}}\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(refusing.requests().size(), 2u);
    EXPECT_EQ(refusing.requests().back().header_values("Authorization"),
              std::vector<std::string>{"Bearer " + token});
}

// A command without its JSON argument is refused with exit code 2 and the usage line on standard
// error.
TEST_F(StartUp, WrongUsageIsRefused) {
    const Outcome outcome = invoke(sources(), {"get_product_by_barcode"});
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "usage: k-tagscope-invoke COMMAND ARGS_JSON\n");
}

}  // namespace
