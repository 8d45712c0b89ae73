// A window to drag from, for the drop tests under Xvfb: a drag begun anywhere in it offers one
// address as a URI list and as text. It prints what happens to the drag: "begin", "data <target>"
// when a drop site reads it, "failed <reason>" and "end <action>" (none, copy, move or link).
//
// Usage: drag_source <address> <x> <y>   (the window's top-left corner on the screen)
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string address;

const char* action_name(GdkDragAction action) {
    switch (action) {
        case GDK_ACTION_COPY:
            return "copy";
        case GDK_ACTION_MOVE:
            return "move";
        case GDK_ACTION_LINK:
            return "link";
        default:
            return "none";
    }
}

void report(const char* line, const char* detail) {
    std::printf("%s %s\n", line, detail);
    std::fflush(stdout);
}

void on_begin(GtkWidget*, GdkDragContext*, gpointer) {
    report("begin", "");
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint info, guint, gpointer) {
    if (info == 0) {
        gchar* uris[] = {address.data(), nullptr};
        gtk_selection_data_set_uris(data, uris);
    } else {
        gtk_selection_data_set_text(data, address.c_str(), -1);
    }
    report("data", info == 0 ? "text/uri-list" : "text/plain");
}

gboolean on_failed(GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer) {
    report("failed", std::to_string(static_cast<int>(result)).c_str());
    return FALSE;
}

void on_end(GtkWidget*, GdkDragContext* drag, gpointer) {
    report("end", action_name(gdk_drag_context_get_selected_action(drag)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: drag_source <address> <x> <y>\n", stderr);
        return 2;
    }
    address = argv[1];
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag-source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
    GtkWidget* area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(area), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), area);

    GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0},
                                {const_cast<gchar*>("text/plain"), 0, 1}};
    gtk_drag_source_set(
        area, GDK_BUTTON1_MASK, targets, 2,
        static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK));
    g_signal_connect(area, "drag-begin", G_CALLBACK(on_begin), nullptr);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(on_data_get), nullptr);
    g_signal_connect(area, "drag-failed", G_CALLBACK(on_failed), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(on_end), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    report("ready", "");
    gtk_main();
    return 0;
}
