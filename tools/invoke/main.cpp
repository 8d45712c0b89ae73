// k-tagscope-invoke COMMAND ARGS_JSON: builds the application state from the environment as
// start-up does, runs one page command through the command router and prints the page's
// outcome as one line, "resolve <JSON text>" or "reject <JSON text>".
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>

#include "app/router.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"
#include "platform/shell/invoke.h"
#include "products/source_selection.h"

namespace {

// Keeps the one outcome of the call for the main thread to print.
class PrintingReply final : public shell::ReplyChannel {
  public:
    void resolve(std::string json_text) override { outcome_.set_value("resolve " + json_text); }
    void reject(json::Value error) override {
        outcome_.set_value("reject " + json::to_string(error));
    }

    std::future<std::string> outcome() { return outcome_.get_future(); }

  private:
    std::promise<std::string> outcome_;
};

[[noreturn]] void print_and_exit(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    // Tasks may still be unwinding on the workers; the run time is never torn down.
    std::_Exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: k-tagscope-invoke COMMAND ARGS_JSON\n", stderr);
        return 2;
    }
    auto arguments = json::parse_value(argv[2]);
    if (!arguments) {
        std::fprintf(stderr, "ARGS_JSON: %s\n", arguments.error().text().c_str());
        return 2;
    }

    shell::StateStore state;
    state.manage(products::build_app_state());

    auto reply = std::make_shared<PrintingReply>();
    auto outcome = reply->outcome();
    const std::string command = argv[1];
    const bool handled =
        app::route_command(shell::InvokeRequest{command, *std::move(arguments), reply, &state});
    if (!handled)
        print_and_exit("reject " + json::to_string(json::Value(shell::command_not_found(command))));
    print_and_exit(outcome.get());
}
