// The benchmarks' baseline: the least a WebKitGTK program does to show one static page in an
// 800 x 600 window. On Enter the page shows the digits typed before it in an overlay, so that a
// scan can be timed against it too.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "minimal-webview");
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, "file:///");
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
