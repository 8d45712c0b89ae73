/*
 * Ties the page script to the built-in command: the script catches left clicks on links bound for
 * a new window, or made with Ctrl or Shift, whose scheme is http, https, mailto or tel, and
 * invokes the open_url command; the command checks its arguments, then the authority's scope for
 * that command, and only then hands the address to the launcher.
 */
#include "platform/shell/opener.h"

#include <variant>

namespace shell {

std::string opener_script() {
    // Runs after the page's own handlers of the link (bubbling), so a click the page handled
    // is seen as defaultPrevented and left alone.
    return R"JS((function () {
  "use strict";
  var SCHEMES = ["http:", "https:", "mailto:", "tel:"];
  window.addEventListener("click", function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    var target = event.target;
    var link = target && target.closest ? target.closest("a[href]") : null;
    if (!link || typeof link.href !== "string") return;
    if (link.target !== "_blank" && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (e) { return; }
    if (SCHEMES.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    window.__DESKSHELL_INTERNALS__.invoke("plugin:opener|open_url", { url: url.href })
      .catch(function (error) { console.error("[opener]", error); });
  });
})();
)JS";
}

namespace {

// Both the registered name and the scope key below; the script invokes this same name.
constexpr std::string_view OPEN_URL = "plugin:opener|open_url";

}  // namespace

void add_opener_commands(BuiltinCommands& commands, const Authority& authority,
                         UrlLauncher launch) {
    // The authority is kept by address, so it must outlive the command table.
    commands.emplace(
        OPEN_URL,
        [authority = &authority,
         launch = std::move(launch)](const InvokePayload& payload) -> BuiltinResult {
            // A binary payload has no fields and is refused as if url were missing.
            const auto* args = std::get_if<json::Value>(&payload);
            const json::Value* url = args == nullptr ? nullptr : args->find("url");
            if (url == nullptr || url->as_string() == nullptr) {
                return std::unexpected(
                    json::Value("invalid args `url` for command `open_url`: expected a string"));
            }
            // An explicit null for with counts as absent.
            if (const json::Value* with = args->find("with"); with != nullptr && !with->is_null()) {
                return std::unexpected(
                    json::Value("opening with a chosen program is not supported"));
            }
            if (!authority->in_scope(OPEN_URL, *url->as_string())) {
                return std::unexpected(json::Value("Not allowed to open url " + *url->as_string()));
            }
            if (auto opened = launch(*url->as_string()); !opened) {
                return std::unexpected(json::Value(opened.error()));
            }
            return std::string("null");
        });
}

}  // namespace shell
