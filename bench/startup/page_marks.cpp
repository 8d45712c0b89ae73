// Put into a program under measurement with LD_PRELOAD by the desktop benchmarks, so that the
// stages only the program and its page know (page asked for, start document and script served,
// script evaluated, first render) show without anything in the program itself. It wraps the
// program's own calls into WebKitGTK, reads the page's performance timeline once the page has
// rendered, and writes every stage to the file named by KTS_PAGE_MARKS, one "<CLOCK_MONOTONIC
// nanoseconds> <stage>" a line. Each popup the page shows later (a scan's answer) adds the lines
// of its road: the page asking the shell, the reply handed back to WebKit, the page holding it,
// the popup committed and the frames after it. KTS_PAGE_STYLE lays a user style sheet over the
// page, so that what parts of the page's look cost can be measured in the real program, page
// unchanged. KTS_PAGE_ACCELERATION ("never" or "always") sets the view's hardware acceleration
// policy, so that what it costs can be measured the same way. Without any of them it only passes
// the calls on.
#include <dlfcn.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::int64_t clock_ns(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Marks {
    std::string path;
    std::string style;
    std::string acceleration;
    std::string handler;  // the name the program's page posts its messages to
    std::vector<std::pair<std::int64_t, std::string>> stages;
    // Replies handed to WebKit since the last popup, written with the popup's own lines; only
    // the latest are kept, as a page that never shows a popup would otherwise grow it forever.
    std::deque<std::int64_t> replies;
    std::string pending_scans;  // popup lines that came before the start-up stages were written
    bool document_served = false;
    bool script_served = false;
    bool watching = false;
    bool observing = false;
    bool evaluating = false;
    bool written = false;
    int polls = 0;
    int polls_since_ready = 0;
};

Marks& marks() {
    static Marks value;
    return value;
}

// Read once before main; the variables are then taken out of the environment, so that WebKit's
// helper processes start without the wrapper.
__attribute__((constructor)) void take_environment() {
    if (const char* path = std::getenv("KTS_PAGE_MARKS"); path != nullptr) marks().path = path;
    if (const char* style = std::getenv("KTS_PAGE_STYLE"); style != nullptr) marks().style = style;
    if (const char* policy = std::getenv("KTS_PAGE_ACCELERATION"); policy != nullptr)
        marks().acceleration = policy;
    unsetenv("KTS_PAGE_MARKS");
    unsetenv("KTS_PAGE_STYLE");
    unsetenv("KTS_PAGE_ACCELERATION");
    unsetenv("LD_PRELOAD");
}

bool enabled() {
    return !marks().path.empty();
}

void note(std::string stage) {
    marks().stages.emplace_back(clock_ns(CLOCK_MONOTONIC), std::move(stage));
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Records the moment of the first render the page commits into its root element; the static
// page has no root, and its first render is its document.
constexpr const char* OBSERVER = R"JS((function () {
  var marks = { render: 0 };
  window.__kts_page_marks = marks;
  new MutationObserver(function (records, observer) {
    var root = document.getElementById('root');
    if (root && root.firstElementChild) {
      marks.render = performance.timeOrigin + performance.now();
      observer.disconnect();
    }
  }).observe(document, { childList: true, subtree: true });
})();)JS";

// The page side of a popup's road, in wall-clock milliseconds. The page's bridge calls are
// wrapped so that the moment the page asks the shell and the moment its promise settles show;
// a popup is the station's [role=dialog] or the minimal page's #popup once shown. After the
// popup's frames the lines go to the program in one message, after what is measured.
// @HANDLER@ is replaced by the name of the program's message handler, or empty.
constexpr const char* SCAN_OBSERVER = R"JS((function () {
  var events = [];
  var LIMIT = 256;
  function now() { return performance.timeOrigin + performance.now(); }
  function add(stage) { if (events.length < LIMIT) events.push(now() + ' ' + stage); }
  var name = '@HANDLER@';
  if (name && window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers[name]) {
    var handler = window.webkit.messageHandlers[name];
    var post = handler.postMessage;
    try {
      handler.postMessage = function () {
        add('page asked the shell');
        var promise = post.apply(handler, arguments);
        if (promise && promise.then) promise.then(function () { add('page has the reply'); }, function () {});
        return promise;
      };
    } catch (e) {}
  }
  function popup() {
    var dialog = document.querySelector('[role=dialog]');
    if (dialog) return dialog;
    var overlay = document.getElementById('popup');
    return overlay && overlay.style.display !== 'none' ? overlay : null;
  }
  function style(element) {
    var parts = [];
    [element].concat(Array.prototype.slice.call(element.querySelectorAll('*'))).forEach(function (e) {
      var s = getComputedStyle(e);
      var blur = s.backdropFilter || s.webkitBackdropFilter || 'none';
      if (blur !== 'none') parts.push('backdrop-filter:' + blur);
      if (s.filter && s.filter !== 'none') parts.push('filter:' + s.filter);
      if (s.boxShadow && s.boxShadow !== 'none') parts.push('box-shadow:' + s.boxShadow);
    });
    return parts.length > 0 ? parts.join('; ') : 'none';
  }
  var shown = null;
  function check() {
    var element = popup();
    if (element === shown) return;
    shown = element;
    if (!element) return;
    add('popup committed');
    requestAnimationFrame(function () {
      add('next animation frame');
      // A task queued in the frame runs once the frame's style, layout and paint are done.
      setTimeout(function () { add('frame done in the page'); }, 0);
      requestAnimationFrame(function () {
        add('second animation frame');
        // Read while the popup is still up, after its painted frame.
        setTimeout(function () {
          var lines = events.join('\n') + '\n' + now() + ' popup style ' + style(element);
          events = [];
          try { window.webkit.messageHandlers.kts_page_marks.postMessage(lines); } catch (e) {}
        }, 300);
      });
    });
  }
  new MutationObserver(check).observe(document, { childList: true, subtree: true, attributes: true, attributeFilter: ['style'] });
})();)JS";

// The page's own timeline in wall-clock milliseconds, "<ms> <stage>" a line; empty until the
// load event has ended and, on a page with a root element, its first render has happened. A
// page loaded from a string has no navigation entry; it then gives the first render alone.
constexpr const char* TIMELINE = R"JS((function () {
  var nav = performance.getEntriesByType('navigation')[0];
  var marks = window.__kts_page_marks || {};
  var rooted = document.getElementById('root') !== null;
  if (document.readyState !== 'complete' || (nav && nav.loadEventEnd === 0) || (rooted && !marks.render)) return '';
  var origin = performance.timeOrigin;
  var lines = [];
  function add(ms, stage) { if (ms > 0) lines.push(ms + ' ' + stage); }
  if (nav) {
    add(origin + nav.responseEnd, 'document received');
    // Module scripts are deferred: they have run when DOMContentLoaded begins.
    add(origin + nav.domContentLoadedEventStart, 'script evaluated');
    add(origin + nav.loadEventEnd, 'load event ended');
  }
  add(marks.render, 'first render committed');
  performance.getEntriesByType('resource').forEach(function (entry) {
    if (/\.js$/.test(entry.name)) add(origin + entry.responseEnd, 'script received');
  });
  performance.getEntriesByType('paint').forEach(function (entry) { add(origin + entry.startTime, entry.name); });
  // Not empty even without a stage: the timeline has been read.
  return lines.length > 0 ? lines.join('\n') : 'none';
})())JS";

// The page's "<wall-clock ms> <stage>" lines as "<monotonic ns> <stage>" ones.
std::string monotonic_lines(std::string_view page_lines) {
    // Both clocks read together: the page's wall-clock times become monotonic ones.
    std::int64_t offset = clock_ns(CLOCK_MONOTONIC) - clock_ns(CLOCK_REALTIME);
    std::string text;
    std::string_view rest(page_lines);
    while (!rest.empty()) {
        auto end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto space = line.find(' ');
        if (space == std::string::npos) continue;
        double ms = std::strtod(line.c_str(), nullptr);
        auto ns = static_cast<std::int64_t>(ms * 1e6) + offset;
        text += std::to_string(ns) + " " + line.substr(space + 1) + "\n";
    }
    return text;
}

void append_marks(const std::string& text) {
    if (FILE* file = std::fopen(marks().path.c_str(), "a"); file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
}

void write_marks(const std::string& timeline) {
    Marks& m = marks();
    std::string text;
    for (const auto& [ns, stage] : m.stages) text += std::to_string(ns) + " " + stage + "\n";
    text += monotonic_lines(timeline);
    // Written aside and renamed, so that the benchmark never reads half a file.
    std::string part = m.path + ".part";
    if (FILE* file = std::fopen(part.c_str(), "w"); file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(part.c_str(), m.path.c_str());
    }
    m.written = true;
    if (!m.pending_scans.empty()) append_marks(m.pending_scans);
    m.pending_scans.clear();
}

// A popup's lines from the page, with the replies handed to WebKit before them. The message is
// the page's own, so it is bounded before it is read.
void on_scan_marks(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    constexpr std::size_t LONGEST = 64 * 1024;
    Marks& m = marks();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* lines = jsc_value_to_string(value);
    if (lines == nullptr) return;
    std::string text;
    for (std::int64_t ns : m.replies) text += std::to_string(ns) + " reply handed to the page\n";
    m.replies.clear();
    if (std::strlen(lines) <= LONGEST) text += monotonic_lines(lines);
    g_free(lines);
    if (m.written) {
        append_marks(text);
    } else if (m.pending_scans.size() + text.size() <= LONGEST) {
        m.pending_scans += text;
    }
}

void note_reply() {
    constexpr std::size_t KEPT = 64;
    Marks& m = marks();
    if (!enabled()) return;
    m.replies.push_back(clock_ns(CLOCK_MONOTONIC));
    if (m.replies.size() > KEPT) m.replies.pop_front();
}

// Only a plain name is put into the observer's text.
bool plain_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == '.';
        if (!plain) return false;
    }
    return true;
}

void on_timeline(GObject* source, GAsyncResult* result, gpointer) {
    Marks& m = marks();
    m.evaluating = false;
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        g_error_free(error);
        return;
    }
    char* text = jsc_value_to_string(value);
    // The first contentful paint comes after the first render, and on some pages never: the
    // timeline is written once it has come, or five seconds after it was otherwise complete.
    if (text != nullptr && text[0] != '\0' && !m.written &&
        (std::strstr(text, "first-contentful-paint") != nullptr || ++m.polls_since_ready > 100)) {
        write_marks(text);
    }
    g_free(text);
    g_object_unref(value);
}

// Asked every 50 ms until the timeline is complete, for at most a minute and a half.
gboolean poll_timeline(gpointer data) {
    Marks& m = marks();
    if (m.written || ++m.polls > 1800) return G_SOURCE_REMOVE;
    if (!m.evaluating) {
        m.evaluating = true;
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(data), TIMELINE, -1, nullptr, nullptr,
                                            nullptr, on_timeline, nullptr);
    }
    return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED || marks().polls > 0) return;
    g_timeout_add(50, poll_timeline, view);
}

// The popup observer goes before any script of the program's own, so that it sees the
// program's bridge calls; a program with a bridge gets it once it has named its handler.
void add_scan_observer(WebKitUserContentManager* content) {
    Marks& m = marks();
    if (m.observing || !enabled()) return;
    m.observing = true;
    if (webkit_user_content_manager_register_script_message_handler(content, "kts_page_marks")) {
        g_signal_connect(content, "script-message-received::kts_page_marks",
                         G_CALLBACK(on_scan_marks), nullptr);
        std::string observer(SCAN_OBSERVER);
        observer.replace(observer.find("@HANDLER@"), 9, m.handler);
        WebKitUserScript* scans =
            webkit_user_script_new(observer.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, scans);
        webkit_user_script_unref(scans);
    }
}

void watch(WebKitWebView* view) {
    Marks& m = marks();
    if (m.watching) return;
    m.watching = true;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    if (m.acceleration == "never" || m.acceleration == "always") {
        webkit_settings_set_hardware_acceleration_policy(
            webkit_web_view_get_settings(view), m.acceleration == "never"
                                                    ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                                    : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
    }
    if (!m.style.empty()) {
        WebKitUserStyleSheet* sheet =
            webkit_user_style_sheet_new(m.style.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                        WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
        webkit_user_content_manager_add_style_sheet(content, sheet);
        webkit_user_style_sheet_unref(sheet);
    }
    if (!enabled()) return;
    note("page asked for");
    WebKitUserScript* script =
        webkit_user_script_new(OBSERVER, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    add_scan_observer(content);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

void note_served(WebKitURISchemeRequest* request) {
    Marks& m = marks();
    if (!enabled()) return;
    std::string_view path(webkit_uri_scheme_request_get_path(request));
    if (!m.document_served && path.ends_with(".html")) {
        m.document_served = true;
        note("document served");
    } else if (!m.script_served && path.ends_with(".js")) {
        m.script_served = true;
        note("script served");
    }
}

}  // namespace

extern "C" {

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static auto real = next<decltype(&webkit_web_view_load_uri)>("webkit_web_view_load_uri");
    watch(view);
    real(view, uri);
}

void webkit_web_view_load_html(WebKitWebView* view, const gchar* content, const gchar* base_uri) {
    static auto real = next<decltype(&webkit_web_view_load_html)>("webkit_web_view_load_html");
    watch(view);
    real(view, content, base_uri);
}

void webkit_uri_scheme_request_finish(WebKitURISchemeRequest* request, GInputStream* stream,
                                      gint64 length, const gchar* content_type) {
    static auto real =
        next<decltype(&webkit_uri_scheme_request_finish)>("webkit_uri_scheme_request_finish");
    note_served(request);
    real(request, stream, length, content_type);
}

void webkit_uri_scheme_request_finish_with_response(WebKitURISchemeRequest* request,
                                                    WebKitURISchemeResponse* response) {
    static auto real = next<decltype(&webkit_uri_scheme_request_finish_with_response)>(
        "webkit_uri_scheme_request_finish_with_response");
    note_served(request);
    real(request, response);
}

gboolean webkit_user_content_manager_register_script_message_handler_with_reply(
    WebKitUserContentManager* manager, const char* name, const char* world_name) {
    static auto real =
        next<decltype(&webkit_user_content_manager_register_script_message_handler_with_reply)>(
            "webkit_user_content_manager_register_script_message_handler_with_reply");
    if (name != nullptr && plain_name(name)) marks().handler = name;
    gboolean registered = real(manager, name, world_name);
    add_scan_observer(manager);
    return registered;
}

void webkit_script_message_reply_return_value(WebKitScriptMessageReply* reply, JSCValue* value) {
    static auto real = next<decltype(&webkit_script_message_reply_return_value)>(
        "webkit_script_message_reply_return_value");
    note_reply();
    real(reply, value);
}

void webkit_script_message_reply_return_error_message(WebKitScriptMessageReply* reply,
                                                      const char* message) {
    static auto real = next<decltype(&webkit_script_message_reply_return_error_message)>(
        "webkit_script_message_reply_return_error_message");
    note_reply();
    real(reply, message);
}

}  // extern "C"
