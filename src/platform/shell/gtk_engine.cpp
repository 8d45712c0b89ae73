#include "platform/shell/gtk_engine.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/shell/asset_lookup.h"
#include "platform/shell/bridge.h"
#include "platform/shell/script_reply.h"

namespace shell {

namespace {

// Work for the main loop, from any thread. Always queued, never run in place, so a reply given
// inside the message signal and one given by a worker take the same road.
void on_main_loop(std::function<void()> work) {
    auto* task = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Completes one page promise. WebKit's objects are only touched on the main loop, whichever
// thread answers or drops the last reference: the queued answer keeps the channel alive.
class WebKitReplyChannel final : public ReplyChannel,
                                 public std::enable_shared_from_this<WebKitReplyChannel> {
  public:
    WebKitReplyChannel(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}

    ~WebKitReplyChannel() override {
        on_main_loop([reply = reply_, context = context_] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    void resolve(std::string json_text) override { answer(encode_resolve(json_text)); }
    void reject(json::Value error) override { answer(encode_reject(error)); }

  private:
    void answer(std::string message) {
        if (answered_.exchange(true)) return;
        on_main_loop([self = shared_from_this(), message = std::move(message)] {
            JSCValue* value = reply_script_value(self->context_, message);
            webkit_script_message_reply_return_value(self->reply_, value);
            g_object_unref(value);
        });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

struct GFreeDeleter {
    void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GdkEventDeleter {
    void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using GdkEventPtr = std::unique_ptr<GdkEvent, GdkEventDeleter>;

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const auto* assets = static_cast<const AssetProvider*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ResolvedAsset> asset;
    if (assets != nullptr && is_app_origin(uri))
        asset = resolve_asset(*assets, webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset for %s", uri);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The decompressed buffer is handed over whole; the stream frees it when WebKit is done.
    auto* body = new std::vector<std::uint8_t>(std::move(asset->bytes));
    auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(),
        [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // A response of our own, not webkit_uri_scheme_request_finish, so that the headers are
    // exactly ours: the content type and nothing else, no Content-Security-Policy. The type is
    // given as a header too, or the page's fetch would see none.
    std::string content_type(asset->content_type);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", content_type.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

class GtkEngine final : public Engine {
  public:
    GtkEngine(const Context& context, const WindowConfig& config, std::string token, KeyHold hold)
        : token_(std::move(token)), hold_(hold) {
        std::string data_dir =
            std::string(g_get_user_data_dir()) + "/" + context.identity.identifier;
        std::string cache_dir =
            std::string(g_get_user_cache_dir()) + "/" + context.identity.identifier;
        WebKitWebsiteDataManager* data =
            webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                            "base-cache-directory", cache_dir.c_str(), nullptr);
        web_context_ = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);

        std::string scheme(APP_SCHEME);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
        webkit_web_context_register_uri_scheme(web_context_, scheme.c_str(), serve_asset,
                                               const_cast<AssetProvider*>(context.assets), nullptr);

        content_ = webkit_user_content_manager_new();
        std::string signal =
            "script-message-with-reply-received::" + std::string(MESSAGE_HANDLER_NAME);
        g_signal_connect(content_, signal.c_str(), G_CALLBACK(on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(
            content_, std::string(MESSAGE_HANDLER_NAME).c_str(), nullptr);

        web_view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                                 "user-content-manager", content_, nullptr));
        g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
        // Handlers connected here run before the view's own, and returning TRUE ends the signal.
        if (config.dragDropEnabled) {
            g_signal_connect(web_view_, "drag-motion", G_CALLBACK(on_drag_motion), nullptr);
            g_signal_connect(web_view_, "drag-drop", G_CALLBACK(on_drag_drop), nullptr);
        }
        WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
        if (config.userAgent) {
            webkit_settings_set_user_agent(
                settings, (*config.userAgent + " " + std::string(USER_AGENT_TOKEN)).c_str());
        } else {
            webkit_settings_set_user_agent_with_application_details(
                settings, std::string(USER_AGENT_TOKEN).c_str(), nullptr);
        }
        webkit_settings_set_enable_javascript(settings, !config.javascriptDisabled);
        webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* window = GTK_WINDOW(window_);
        gtk_window_set_title(window, config.title.c_str());
        // For a window with the system's frame this is the size of the content, not the frame.
        gtk_window_set_default_size(window, static_cast<gint>(std::lround(config.width)),
                                    static_cast<gint>(std::lround(config.height)));
        gtk_window_set_resizable(window, config.resizable);
        gtk_window_set_decorated(window, config.decorations);
        gtk_window_set_deletable(window, config.closable);
        gtk_window_set_accept_focus(window, config.focusable);
        gtk_window_set_skip_taskbar_hint(window, config.skipTaskbar);
        gtk_window_set_keep_above(window, config.alwaysOnTop);
        gtk_window_set_keep_below(window, config.alwaysOnBottom);
        gtk_window_set_position(window, config.center ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
        if (config.x && config.y) {
            gtk_window_move(window, static_cast<gint>(*config.x), static_cast<gint>(*config.y));
        }
        set_size_limits(config);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
        g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
        if (hold_.enabled()) {
            // Connected before the window's own handler, which passes a stroke to the web view.
            g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);
            g_signal_connect(window_, "key-release-event", G_CALLBACK(on_key), this);
            // Room for every stroke up front: the key handler must not allocate, or throw.
            held_keys_.reserve(hold_.max_events);
            holding_keys_ = true;
            hold_limit_ =
                g_timeout_add(static_cast<guint>(hold_.limit.count()), on_hold_limit, this);
        }
    }

    ~GtkEngine() override {
        if (hold_limit_ != 0) g_source_remove(hold_limit_);
        g_signal_handlers_disconnect_by_data(content_, this);
        if (window_ != nullptr) {
            g_signal_handlers_disconnect_by_data(window_, this);
            gtk_widget_destroy(window_);
        }
        g_object_unref(content_);
        g_object_unref(web_context_);
    }

    std::expected<void, Error> set_icon(const Icon& icon) {
        if (icon.rgba.empty()) return {};
        if (icon.width == 0 || icon.height == 0 ||
            icon.rgba.size() != std::size_t{icon.width} * icon.height * 4) {
            return std::unexpected(Error{"the window icon is not a whole RGBA image"});
        }
        GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
        gtk_window_set_icon(GTK_WINDOW(window_), pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(bytes);
        return {};
    }

    void show(const WindowConfig& config) {
        gtk_widget_show_all(window_);
        if (config.maximized) gtk_window_maximize(GTK_WINDOW(window_));
        if (config.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_));
        if (!config.visible) {
            gtk_widget_hide(window_);
            return;
        }
        if (config.focus) gtk_window_present(GTK_WINDOW(window_));
        // Key strokes must reach the page (a scanner types into the window, not into a field).
        gtk_widget_grab_focus(GTK_WIDGET(web_view_));
    }

  protected:
    void add_init_script_impl(std::string_view script) override {
        std::string source(script);
        std::string own_origin = std::string(APP_ORIGIN) + "/*";
        const gchar* const allow_list[] = {own_origin.c_str(), nullptr};
        WebKitUserScript* user_script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content_, user_script);
        webkit_user_script_unref(user_script);
    }

    void set_call_sink_impl(CallSink sink) override { sink_ = std::move(sink); }

    void navigate_impl(std::string_view url) override {
        webkit_web_view_load_uri(web_view_, std::string(url).c_str());
    }

    int run_impl() override {
        gtk_main();
        return 0;
    }

    // Each held stroke goes through the main loop's own delivery again, as if it came now: to the
    // window, whose handler no longer holds it, and on to the web view. All of them are handed on
    // here, before the loop takes the next stroke from the display, so none overtakes another.
    void release_held_keys_impl() override {
        if (!holding_keys_) return;
        holding_keys_ = false;
        if (hold_limit_ != 0) g_source_remove(hold_limit_);
        hold_limit_ = 0;
        std::vector<GdkEventPtr> held = std::move(held_keys_);
        for (const GdkEventPtr& event : held) gtk_main_do_event(event.get());
    }

    std::string title_impl() const override {
        const char* title = gtk_window_get_title(GTK_WINDOW(window_));
        return title == nullptr ? std::string() : std::string(title);
    }

    PhysicalSize inner_size_impl() const override {
        gint width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        return physical(width, height);
    }

    PhysicalSize outer_size_impl() const override {
        GdkRectangle frame = frame_extents();
        return physical(frame.width, frame.height);
    }

    PhysicalPosition inner_position_impl() const override {
        gint x = 0, y = 0;
        if (GdkWindow* gdk = gtk_widget_get_window(window_)) gdk_window_get_origin(gdk, &x, &y);
        return PhysicalPosition{x * scale(), y * scale()};
    }

    PhysicalPosition outer_position_impl() const override {
        GdkRectangle frame = frame_extents();
        return PhysicalPosition{frame.x * scale(), frame.y * scale()};
    }

    double scale_factor_impl() const override { return scale(); }

    WindowState state_impl() const override {
        GdkWindow* gdk = gtk_widget_get_window(window_);
        GdkWindowState flags = gdk == nullptr ? GdkWindowState{} : gdk_window_get_state(gdk);
        GtkWindow* window = GTK_WINDOW(window_);
        return WindowState{
            .focused = gtk_window_is_active(window) != FALSE,
            .visible = gtk_widget_get_visible(window_) != FALSE,
            .maximized = (flags & GDK_WINDOW_STATE_MAXIMIZED) != 0,
            .minimized = (flags & GDK_WINDOW_STATE_ICONIFIED) != 0,
            .fullscreen = (flags & GDK_WINDOW_STATE_FULLSCREEN) != 0,
            .decorated = gtk_window_get_decorated(window) != FALSE,
            .resizable = gtk_window_get_resizable(window) != FALSE,
            .closable = gtk_window_get_deletable(window) != FALSE,
            .enabled = gtk_widget_is_sensitive(window_) != FALSE,
        };
    }

  private:
    static gboolean on_key(GtkWidget*, GdkEvent* event, gpointer data) {
        auto* self = static_cast<GtkEngine*>(data);
        if (!self->holding_keys_) return FALSE;
        if (self->held_keys_.size() >= self->hold_.max_events) {
            // Past the bound the strokes are handed on, and this one follows them.
            self->release_held_keys_impl();
            return FALSE;
        }
        self->held_keys_.emplace_back(gdk_event_copy(event));
        return TRUE;
    }

    static gboolean on_hold_limit(gpointer data) {
        auto* self = static_cast<GtkEngine*>(data);
        self->hold_limit_ = 0;
        self->release_held_keys_impl();
        return G_SOURCE_REMOVE;
    }

    // Closing the window ends the loop; nothing objects to it.
    static void on_destroy(GtkWidget*, gpointer data) {
        static_cast<GtkEngine*>(data)->window_ = nullptr;
        gtk_main_quit();
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<GtkEngine*>(data);
        // Returning TRUE without an answer drops the message: its promise never settles.
        const char* document = webkit_web_view_get_uri(self->web_view_);
        if (document == nullptr || !is_app_origin(document) || !jsc_value_is_string(value))
            return TRUE;
        try {
            GCharPtr text(jsc_value_to_string(value));
            auto channel =
                std::make_shared<WebKitReplyChannel>(reply, jsc_value_get_context(value));
            receive_message(text.get(), self->token_, self->sink_, channel);
        } catch (...) {
            // Nothing may unwind through WebKit. Only making the channel can fail here, and then
            // no text can be made either: WebKit's own error rejects the call.
            webkit_script_message_reply_return_error_message(reply, "out of memory");
        }
        return TRUE;
    }

    // The window keeps its page: documents load only from the app's origin, in any frame, as
    // WebKit does not say which frame a navigation is for, and no new window ever opens (the
    // link opener hands such links to the system).
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* target =
            webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        if (target != nullptr && is_app_origin(target)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The shell takes every drop itself, before the web view sees the drag: a dropped link or
    // file would otherwise load in place of the page. Nothing is done with what was dropped, so
    // the drop is finished as not done (a source that moves must not delete its original).
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                   gpointer) {
        gdk_drag_status(drag, GDK_ACTION_COPY, time);
        return TRUE;
    }

    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* drag, gint, gint, guint time,
                                 gpointer) {
        gtk_drag_finish(drag, FALSE, FALSE, time);
        return TRUE;
    }

    void set_size_limits(const WindowConfig& config) {
        GdkGeometry geometry{};
        int hints = 0;
        if (config.minWidth || config.minHeight) {
            geometry.min_width = static_cast<gint>(config.minWidth.value_or(0));
            geometry.min_height = static_cast<gint>(config.minHeight.value_or(0));
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (config.maxWidth || config.maxHeight) {
            geometry.max_width = static_cast<gint>(config.maxWidth.value_or(G_MAXINT));
            geometry.max_height = static_cast<gint>(config.maxHeight.value_or(G_MAXINT));
            hints |= GDK_HINT_MAX_SIZE;
        }
        if (hints != 0) {
            gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry,
                                          static_cast<GdkWindowHints>(hints));
        }
    }

    int scale() const { return gtk_widget_get_scale_factor(window_); }

    PhysicalSize physical(gint width, gint height) const {
        return PhysicalSize{static_cast<std::uint32_t>(width * scale()),
                            static_cast<std::uint32_t>(height * scale())};
    }

    GdkRectangle frame_extents() const {
        GdkRectangle frame{};
        if (GdkWindow* gdk = gtk_widget_get_window(window_))
            gdk_window_get_frame_extents(gdk, &frame);
        return frame;
    }

    std::string token_;
    KeyHold hold_;
    bool holding_keys_ = false;
    guint hold_limit_ = 0;
    std::vector<GdkEventPtr> held_keys_;
    CallSink sink_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    GtkWidget* window_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<Engine>, Error> create_gtk_engine(const Context& context,
                                                                const WindowConfig& window,
                                                                std::string token, KeyHold hold) {
    if (g_get_prgname() == nullptr) g_set_prgname(context.identity.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return std::unexpected(Error{"failed to initialize GTK: cannot open the display"});
    }
    gdk_set_program_class(context.identity.product_name.c_str());
    auto engine = std::make_unique<GtkEngine>(context, window, std::move(token), hold);
    if (auto icon = engine->set_icon(context.default_window_icon); !icon) {
        return std::unexpected(icon.error());
    }
    engine->show(window);
    return engine;
}

UrlLauncher gio_url_launcher() {
    return [](const std::string& url) -> std::expected<void, std::string> {
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
        std::string text = error != nullptr ? error->message : "the address could not be opened";
        if (error != nullptr) g_error_free(error);
        return std::unexpected(text);
    };
}

}  // namespace shell
