// Put into a program under measurement with LD_PRELOAD by the desktop benchmarks, so that the
// stages only the program and its page know (page asked for, start document and script served,
// script evaluated, first render) show without anything in the program itself. It wraps the
// program's own calls into WebKitGTK, reads the page's performance timeline once the page has
// rendered, and writes every stage to the file named by KTS_PAGE_MARKS, one "<CLOCK_MONOTONIC
// nanoseconds> <stage>" a line. KTS_PAGE_STYLE lays a user style sheet over the page, so that
// what parts of the page's look cost can be measured in the real program, page unchanged.
// Without either variable it only passes the calls on.
#include <dlfcn.h>
#include <time.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    std::vector<std::pair<std::int64_t, std::string>> stages;
    bool document_served = false;
    bool script_served = false;
    bool watching = false;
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
    unsetenv("KTS_PAGE_MARKS");
    unsetenv("KTS_PAGE_STYLE");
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

void write_marks(const std::string& timeline) {
    Marks& m = marks();
    // Both clocks read together: the page's wall-clock times become monotonic ones.
    std::int64_t offset = clock_ns(CLOCK_MONOTONIC) - clock_ns(CLOCK_REALTIME);
    std::string text;
    for (const auto& [ns, stage] : m.stages) text += std::to_string(ns) + " " + stage + "\n";
    std::string_view rest(timeline);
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
    // Written aside and renamed, so that the benchmark never reads half a file.
    std::string part = m.path + ".part";
    if (FILE* file = std::fopen(part.c_str(), "w"); file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        std::rename(part.c_str(), m.path.c_str());
    }
    m.written = true;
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

void watch(WebKitWebView* view) {
    Marks& m = marks();
    if (m.watching) return;
    m.watching = true;
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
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

}  // extern "C"
