// The benchmarks' baseline: the least a WebKitGTK program does to show one static page in an
// 800 x 600 window. On Enter the page shows the digits typed before it in an overlay, so that a
// scan can be timed against it too.
//
// With --built-page it shows the station's own built page instead, read from the page build
// folder and served on the app scheme, with a web profile kept on disk as the station keeps
// its: the least a WebKitGTK program does to show that page, so that the station's own cost
// and the page's cost show apart.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

const char* const PAGE = R"HTML(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>minimal</title></head>
<body style="margin:0;font:28px sans-serif;background:#f8fafc;color:#0f172a">
<h1 style="margin:40px">One static page</h1>
<div id="popup" style="display:none;position:fixed;inset:48px;background:#4f46e5;color:#fff;padding:40px"></div>
<script>
  var code = "";
  window.addEventListener("keydown", function (event) {
    if (event.key === "Enter") {
      var popup = document.getElementById("popup");
      popup.textContent = code;
      popup.style.display = code ? "block" : "none";
      code = "";
    } else if (event.key === "Escape") {
      document.getElementById("popup").style.display = "none";
    } else if (event.key.length === 1) {
      code += event.key;
    }
  });
</script></body></html>
)HTML";

const char* content_type(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// Only names the page build writes: a path that could leave the folder is not one of them.
bool plain_path(std::string_view path) {
    if (!path.starts_with('/') || path.find("..") != std::string_view::npos) return false;
    for (char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

// Each file is read when it is asked for, as the station decompresses each asset when asked;
// a path without a file gets the start document, as in the station.
void serve_file(WebKitURISchemeRequest* request, gpointer) {
    std::string path = webkit_uri_scheme_request_get_path(request);
    if (!plain_path(path) || path == "/") path = "/index.html";
    gchar* bytes = nullptr;
    gsize length = 0;
    if (!g_file_get_contents((std::string(KTS_DIST_DIR) + path).c_str(), &bytes, &length,
                             nullptr)) {
        path = "/index.html";
        if (!g_file_get_contents((std::string(KTS_DIST_DIR) + path).c_str(), &bytes, &length,
                                 nullptr)) {
            GError* error =
                g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page in %s", KTS_DIST_DIR);
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
    }
    GInputStream* stream =
        g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length),
                                     content_type(path));
    g_object_unref(stream);
}

GtkWidget* built_page_view() {
    const char* name = "minimal-webview-page";
    std::string data = std::string(g_get_user_data_dir()) + "/" + name;
    std::string cache = std::string(g_get_user_cache_dir()) + "/" + name;
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    // The page's module script is fetched in CORS mode, which a custom scheme must allow.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    webkit_web_context_register_uri_scheme(context, "app", serve_file, nullptr, nullptr);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    g_object_unref(context);
    return view;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    bool built_page = argc > 1 && std::strcmp(argv[1], "--built-page") == 0;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window),
                         built_page ? "minimal-webview-page" : "minimal-webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = built_page ? built_page_view() : webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (built_page) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/index.html");
    } else {
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "file:///");
    }
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
