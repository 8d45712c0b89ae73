// Small programs on the shell, for the tests under Xvfb. Every call that reaches the command
// handler is printed as "call <name> <arguments>", so the run script reads what the page saw.
//
// Usage: shell_probe <foreign page URL>
//   The shell alone with a page of its own: it calls the bridge and reports what it saw, lets a
//   sandboxed frame (a document of another origin) try to call it, tries to leave for the
//   foreign page in every way a page can, and then waits for a click and for a drop.
// Usage: shell_probe --hold-keys <foreign page URL>
//   The same with the shell holding early key strokes; the page says at once that it can take
//   them, and reports how many arrived before the answer to that.
// Usage: shell_probe --hold-keys-unannounced <foreign page URL>
//   The same, but the page never says it can take key strokes.
// Usage: shell_probe --station <foreign page URL>
//   The station's own page, asset set and commands (the backend from BACKEND_BASE_URL), with one
//   observer script added to the start document: it fetches from the asset scheme, tries once to
//   leave the page, and reports what the product popup shows.

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <variant>

#include "app/router.h"
#include "manifest/app_manifest.h"
#include "platform/json/writer.h"
#include "platform/shell/app.h"
#include "products/source_selection.h"

namespace {

const char* const INDEX_HTML = R"HTML(<!doctype html>
<html lang="en">
<head><meta charset="UTF-8"><title>probe</title>
<script type="module" crossorigin src="/probe.js"></script></head>
<body style="margin:0;background:#1e40af;color:white;font:32px sans-serif">
<div id="root">probe</div></body></html>
)HTML";

// Runs once per start: the bridge, a frame of another origin, the attempts to leave, then a
// click (new windows need a user's gesture) and a drop.
const char* const PROBE_JS = R"JS(
const shell = window.__DESKSHELL__;
const root = document.getElementById("root");
const results = {};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function attempt(name, call) {
  try { results[name] = { resolved: await call() }; }
  catch (error) { results[name] = { rejected: error }; }
}
// Strokes the shell held for this page are handed on by its word, so they arrive before the
// word's answer; handed on by the hold's bound instead, they would come seconds after it.
let keysSeen = 0;
window.addEventListener("keydown", () => { keysSeen += 1; });
if (ANNOUNCES_KEYS_READY) {
  await attempt("keysReady",
                () => shell.invoke("plugin:event|emit", { event: "deskshell://keys-ready" }));
  results.keysBeforeReadyAnswer = keysSeen;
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
// Arguments the native reader refuses: the promise still settles, with the reader's text.
await attempt("loneSurrogate", () => shell.invoke("echo", { text: "46\ud800" }));
let deep = [];
for (let i = 1; i < 130; i++) deep = [deep];
await attempt("tooDeep", () => shell.invoke("echo", { deep }));
await shell.invoke("report", results);
root.textContent = "probe reported";

// A sandboxed frame has an origin of its own: no bridge, and its posts carry no token.
const framed = new Promise((resolve) => {
  window.addEventListener("message", (event) => resolve(event.data));
  setTimeout(() => resolve({ stage: "no report" }), 5000);
});
const frame = document.createElement("iframe");
frame.sandbox = "allow-scripts";
frame.src = "/foreign.html";
document.body.appendChild(frame);
const frameReport = await framed;
await sleep(500);
await shell.invoke("frame", frameReport);

// Every way a page has to leave without a user's gesture.
if (FOREIGN_PAGE) {
  location.href = FOREIGN_PAGE + "?via=location";
  await sleep(300);
  const form = document.createElement("form");
  form.method = "post";
  form.action = FOREIGN_PAGE + "?via=form";
  const field = document.createElement("input");
  field.name = "q";
  field.value = "1";
  form.appendChild(field);
  document.body.appendChild(form);
  form.submit();
  await sleep(300);
  const link = document.createElement("a");
  link.href = FOREIGN_PAGE + "?via=link";
  document.body.appendChild(link);
  link.click();
  await sleep(300);
  location.href = "about:blank";
  await sleep(300);
  location.replace(FOREIGN_PAGE + "?via=replace");
  await sleep(1000);
}
await shell.invoke("stayed", { href: location.href });
root.textContent = "probe stayed: click";

// With a user's gesture: a new window and a link to another origin in a new window and in place.
let sawDrag = false;
for (const type of ["dragenter", "dragover", "drop"]) {
  window.addEventListener(type, () => { sawDrag = true; }, true);
}
window.addEventListener("click", async () => {
  const opened = window.open(FOREIGN_PAGE + "?via=open");
  const blank = document.createElement("a");
  blank.href = FOREIGN_PAGE + "?via=blank";
  blank.target = "_blank";
  document.body.appendChild(blank);
  blank.click();
  await sleep(1000);
  await shell.invoke("clicked", { href: location.href, opened: opened === null ? "nothing" : "a window" });
  root.textContent = "probe clicked: drop";
}, { once: true });
window.addEventListener("keydown", () => {
  shell.invoke("alive", { href: location.href, sawDrag });
  root.textContent = "probe alive";
});
)JS";

// Where a drop would take the view, were drops loaded: a page of the app's own origin.
const char* const DROPPED_HTML = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"><title>dropped</title></head>
<body style="background:#b91c1c;color:white;font:32px sans-serif">dropped
<script>window.__DESKSHELL__.invoke("dropped", { href: location.href });</script></body></html>
)HTML";

// Served from the app's assets but run in a sandbox, so its origin is another one ("null").
const char* const FOREIGN_HTML = R"HTML(<!doctype html>
<html><head><meta charset="UTF-8"><title>foreign</title></head>
<body style="background:#b91c1c;color:white;font:16px sans-serif">foreign frame
<script>
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.deskshell;
if (channel) {
  channel.postMessage(JSON.stringify({ token: "guess", cmd: "forged", args: {} }));
  channel.postMessage(JSON.stringify({ cmd: "forged", args: {} }));
  channel.postMessage('{"token":"guess","cmd":"forged","args":"\\ud800"}');
  channel.postMessage("forged");
}
parent.postMessage({ origin: String(window.origin), bridge: typeof window.__DESKSHELL__,
                     handler: channel ? "present" : "absent" }, "*");
</script></body></html>
)HTML";

// Added to the station's start document. It only reads the page and reports through the bridge.
const char* const OBSERVER_JS = R"JS(
const shell = window.__DESKSHELL__;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
async function served(path) {
  const response = await fetch(path);
  const body = await response.text();
  return { status: response.status, type: response.headers.get("content-type"),
           csp: response.headers.get("content-security-policy"), body };
}
function summary(reply) { return { status: reply.status, type: reply.type, csp: reply.csp }; }
const script = document.querySelector('script[type="module"][src^="/assets/"]').getAttribute("src");
const style = document.querySelector('link[rel="stylesheet"]').getAttribute("href");
const icon = document.querySelector('link[rel="icon"]').getAttribute("href");
const start = await served("/index.html");
const unknown = await served("/made/up/page");
const upper = await served("/INDEX.HTML");
await shell.invoke("scheme", {
  start: summary(start),
  script: summary(await served(script)),
  style: summary(await served(style)),
  icon: summary(await served(icon)),
  unknown: { type: unknown.type, startDocument: unknown.body === start.body },
  otherCase: { type: upper.type, startDocument: upper.body === start.body },
});
if (FOREIGN_PAGE) {
  location.href = FOREIGN_PAGE + "?via=station";
  await sleep(1000);
}
await shell.invoke("stayed", { href: location.href });
let shown = null;
setInterval(() => {
  const dialog = document.querySelector('[role="dialog"]');
  const text = dialog ? dialog.textContent : "";
  if (text !== shown) {
    shown = text;
    shell.invoke("observed", { dialog: text });
  }
}, 200);
)JS";

class MemoryAssets final : public shell::AssetProvider {
  public:
    explicit MemoryAssets(std::map<std::string, std::string, std::less<>> files)
        : files_(std::move(files)) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        auto it = files_.find(key);
        if (it == files_.end()) return std::nullopt;
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }
    std::vector<Entry> iter() const override {
        std::vector<Entry> entries;
        for (const auto& [key, text] : files_) {
            entries.push_back(
                Entry{key, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}});
        }
        return entries;
    }
    std::vector<shell::CspHash> csp_hashes(std::string_view) const override { return {}; }

  private:
    std::map<std::string, std::string, std::less<>> files_;
};

// The station's asset set, with the observer added to its start document and nothing else
// changed.
class ObservedAssets final : public shell::AssetProvider {
  public:
    ObservedAssets(const shell::AssetProvider& station, std::string observer)
        : station_(&station), observer_(std::move(observer)) {}

    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
        if (key == "/probe-observer.js")
            return std::vector<std::uint8_t>(observer_.begin(), observer_.end());
        auto bytes = station_->get(key);
        if (!bytes || key != "/index.html") return bytes;
        std::string document(bytes->begin(), bytes->end());
        const std::size_t head_end = document.find("</head>");
        if (head_end != std::string::npos) {
            document.insert(head_end,
                            R"(<script type="module" src="/probe-observer.js"></script>)");
        }
        return std::vector<std::uint8_t>(document.begin(), document.end());
    }
    std::vector<Entry> iter() const override { return station_->iter(); }
    std::vector<shell::CspHash> csp_hashes(std::string_view key) const override {
        return station_->csp_hashes(key);
    }

  private:
    const shell::AssetProvider* station_;
    std::string observer_;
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
    for (const char* command : {"plugin:window|title", "plugin:window|inner_size",
                                "plugin:tray|new", "plugin:event|emit"}) {
        context.grant.allowed_commands[command] = {
            shell::ResolvedCommand{.windows = {"main"}, .webviews = {}}};
    }
    context.assets = &assets;
    return context;
}

std::string printed(const shell::InvokeRequest& request) {
    std::string args;
    if (const auto* value = std::get_if<json::Value>(&request.payload)) {
        args = json::to_string(*value);
    } else {
        args =
            "bytes:" + std::to_string(std::get<std::vector<unsigned char>>(request.payload).size());
    }
    std::printf("call %s %s\n", request.command.c_str(), args.c_str());
    std::fflush(stdout);
    return args;
}

bool handle(shell::InvokeRequest request) {
    std::string args = printed(request);
    if (request.command == "echo" || request.command == "report") {
        request.reply->resolve(args);
        return true;
    }
    if (request.command == "bytes") {
        request.reply->resolve(json::to_string(json::Value(args)));
        return true;
    }
    for (const char* reported : {"frame", "stayed", "clicked", "alive", "dropped"}) {
        if (request.command == reported) {
            request.reply->resolve("null");
            return true;
        }
    }
    return false;
}

// The station's commands go to its router; the observer's reports are printed.
bool handle_station(shell::InvokeRequest request) {
    for (const char* reported : {"scheme", "stayed", "observed"}) {
        if (request.command == reported) {
            printed(request);
            request.reply->resolve("null");
            return true;
        }
    }
    return app::route_command(std::move(request));
}

int run_app(shell::Builder& builder, shell::Context context) {
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "error while running application: %s\n", app.error().message.c_str());
        return 101;
    }
    return app->run();
}

int run_station(const std::string& foreign_literal) {
    shell::Builder builder;
    builder.manage(products::build_app_state());
    builder.plugin_opener();
    builder.hold_early_keys();
    builder.invoke_handler(handle_station);
    shell::Context context = manifest::build_app_manifest();
    // A profile and a title of its own, so that it neither shares the station's settings nor is
    // taken for the station's window.
    context.identity.identifier += "-station-probe";
    for (shell::WindowConfig& window : context.windows) window.title = "k-tagscope-station-probe";
    const ObservedAssets assets(*context.assets,
                                "const FOREIGN_PAGE = " + foreign_literal + ";\n" + OBSERVER_JS);
    context.assets = &assets;
    return run_app(builder, std::move(context));
}

}  // namespace

int main(int argc, char** argv) {
    const bool station = argc > 1 && std::strcmp(argv[1], "--station") == 0;
    const bool announced_hold = argc > 1 && std::strcmp(argv[1], "--hold-keys") == 0;
    const bool unannounced_hold = argc > 1 && std::strcmp(argv[1], "--hold-keys-unannounced") == 0;
    const bool hold_keys = announced_hold || unannounced_hold;
    const int url_at = station || hold_keys ? 2 : 1;
    const char* foreign = argc > url_at ? argv[url_at] : "";
    std::string foreign_literal;
    json::write_string(foreign, foreign_literal);
    if (station) return run_station(foreign_literal);

    MemoryAssets assets({
        {"/index.html", INDEX_HTML},
        {"/probe.js", "const FOREIGN_PAGE = " + foreign_literal +
                          ";\nconst ANNOUNCES_KEYS_READY = " +
                          (unannounced_hold ? "false" : "true") + ";\n" + PROBE_JS},
        {"/dropped.html", DROPPED_HTML},
        {"/foreign.html", FOREIGN_HTML},
    });
    shell::Builder builder;
    builder.invoke_handler(handle);
    if (hold_keys) builder.hold_early_keys();
    return run_app(builder, probe_context(assets));
}
