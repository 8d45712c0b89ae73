// A small program on the shell alone, for the tests under Xvfb: its page calls the bridge and
// reports what it saw, then loads a page of another origin that tries to call it too. Every
// call that reaches the command handler is printed as "call <name> <arguments>".
//
// Usage: shell_probe <foreign page URL>

#include <cstdio>
#include <map>
#include <string>
#include <variant>

#include "platform/json/writer.h"
#include "platform/shell/app.h"

namespace {

const char* const INDEX_HTML = R"HTML(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>probe</title>
<script type="module" crossorigin src="/probe.js"></script></head>
<body style="margin:0;background:#1e40af;color:white;font:32px sans-serif">
<div id="root">probe</div></body></html>
)HTML";

// Runs once per start: checks the bridge, then hands the web view to the foreign page.
const char* const PROBE_JS = R"JS(
const shell = window.__DESKSHELL__;
const results = {};
async function attempt(name, call) {
  try { results[name] = { resolved: await call() }; }
  catch (error) { results[name] = { rejected: error }; }
}
results.globals = [typeof window.__DESKSHELL__, typeof window.__DESKSHELL_INTERNALS__,
                   JSON.stringify(window.__DESKSHELL_METADATA__)];
results.userAgent = navigator.userAgent.includes("DeskShell");
results.starts = Number(localStorage.getItem("probe.starts") || "0") + 1;
localStorage.setItem("probe.starts", String(results.starts));
await attempt("echo", () => shell.invoke("echo", { text: "Молоко \"3%\" \u2028" }));
await attempt("bytes", () => shell.invoke("bytes", new Uint8Array([1, 2, 250])));
await attempt("missing", () => shell.invoke("nope", {}));
await attempt("title", () => shell.invoke("plugin:window|title", { label: "main" }));
await attempt("size", () => shell.invoke("plugin:window|inner_size", {}));
await attempt("setTitle", () => shell.invoke("plugin:window|set_title", { value: "x" }));
await attempt("notOffered", () => shell.invoke("plugin:tray|new", {}));
await shell.invoke("report", results);
document.getElementById("root").textContent = "probe reported";
if (FOREIGN_PAGE) location.href = FOREIGN_PAGE;
)JS";

class MemoryAssets final : public shell::AssetProvider {
public:
    explicit MemoryAssets(std::map<std::string, std::string, std::less<>> files) : files_(std::move(files)) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto it = files_.find(key);
        if (it == files_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::vector<Entry> iter() const override {
        std::vector<Entry> entries;
        for (const auto& [key, text] : files_) {
            entries.push_back(Entry{key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
        }
        return entries;
    }
    std::vector<shell::CspHash> csp_hashes(std::string_view) const override { return {}; }

private:
    std::map<std::string, std::string, std::less<>> files_;
};

shell::Context probe_context(const MemoryAssets& assets) {
    shell::Context context;
    context.identity.product_name = "k-tagscope-probe";
    context.identity.version = "0.0.1";
    context.identity.identifier = "xq.vostrel.k-tagscope-probe";
    shell::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.title = "k-tagscope-probe";
    context.windows.push_back(window);
    for (const char* command : {"plugin:window|title", "plugin:window|inner_size", "plugin:tray|new"}) {
        context.grant.allowed_commands[command] = {shell::ResolvedCommand{.windows = {"main"}, .webviews = {}}};
    }
    context.assets = &assets;
    return context;
}

bool handle(shell::InvokeRequest request) {
    std::string args;
    if (const auto* value = std::get_if<json::Value>(&request.payload)) {
        args = json::to_string(*value);
    } else {
        args = "bytes:" + std::to_string(std::get<std::vector<unsigned char>>(request.payload).size());
    }
    std::printf("call %s %s\n", request.command.c_str(), args.c_str());
    std::fflush(stdout);
    if (request.command == "echo" || request.command == "report") {
        request.reply->resolve(args);
        return true;
    }
    if (request.command == "bytes") {
        request.reply->resolve(json::to_string(json::Value(args)));
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string foreign_literal;
    json::write_string(argc > 1 ? argv[1] : "", foreign_literal);
    MemoryAssets assets({
        {"/index.html", INDEX_HTML},
        {"/probe.js", "const FOREIGN_PAGE = " + foreign_literal + ";\n" + PROBE_JS},
    });
    shell::Builder builder;
    builder.invoke_handler(handle);
    auto app = builder.build(probe_context(assets));
    if (!app) {
        std::fprintf(stderr, "error while running application: %s\n", app.error().message.c_str());
        return 101;
    }
    return app->run();
}
