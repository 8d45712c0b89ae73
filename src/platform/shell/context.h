// The shell's description of an application: configuration, window entries, icon, embedded
// assets and the access-control section. The program fills it; the shell builds from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class Theme { Light, Dark };

// One window entry; field names follow the configuration keys.
struct WindowConfig {
    std::string label;
    std::string url;  // a path inside the application's asset set, such as "index.html"
    std::string title;
    double width = 800;
    double height = 600;

    bool create = true;
    bool dragDropEnabled = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool focus = true;
    bool focusable = true;
    bool visible = true;
    bool decorations = true;
    bool shadow = true;
    bool allowLinkPreview = true;

    bool center = false;
    bool fullscreen = false;
    bool transparent = false;
    bool maximized = false;
    bool alwaysOnBottom = false;
    bool alwaysOnTop = false;
    bool visibleOnAllWorkspaces = false;
    bool contentProtected = false;
    bool skipTaskbar = false;
    bool hiddenTitle = false;
    bool acceptFirstMouse = false;
    bool incognito = false;
    bool zoomHotkeysEnabled = false;
    bool browserExtensionsEnabled = false;
    bool useHttpsScheme = false;
    bool javascriptDisabled = false;
    bool disableInputAccessoryView = false;

    std::optional<double> x, y;
    std::optional<double> minWidth, minHeight, maxWidth, maxHeight;
    std::optional<bool> preventOverflow;
    std::optional<std::string> userAgent;
    std::optional<std::string> windowClassname;
    std::optional<Theme> theme;
    std::optional<std::pair<double, double>> trafficLightPosition;
    std::optional<std::string> tabbingIdentifier;
    std::optional<std::string> additionalBrowserArgs;
    std::optional<std::string> windowEffects;
    std::optional<std::string> parent;
    std::optional<std::string> proxyUrl;
    std::optional<bool> devtools;
    std::optional<std::string> backgroundColor;
    std::optional<bool> backgroundThrottling;
    std::optional<std::string> dataDirectory;
    std::optional<std::string> dataStoreIdentifier;

    TitleBarStyle titleBarStyle = TitleBarStyle::Visible;
    ScrollBarStyle scrollBarStyle = ScrollBarStyle::Default;
};

// 32-bit RGBA pixels, rows top to bottom, not premultiplied.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct CspHash {
    enum class Kind { Script, Style } kind;
    std::string text;  // "'sha256-...'"
};

// The embedded page, served on the shell's custom scheme. Entries stay compressed.
class AssetProvider {
  public:
    virtual ~AssetProvider() = default;
    virtual void setup() {}
    // The decompressed bytes of an entry, looked up by its exact key ("/index.html").
    virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
    struct Entry {
        std::string_view key;
        std::span<const std::uint8_t> stored;
    };
    virtual std::vector<Entry> iter() const = 0;
    virtual std::vector<CspHash> csp_hashes(std::string_view key) const = 0;
};

// One grant of an allowed command: the windows it applies to and where the caller must live.
struct ResolvedCommand {
    std::vector<std::string> windows;   // window label patterns
    std::vector<std::string> webviews;  // web-view label patterns
    enum class Context { Local, Remote } context = Context::Local;
};

struct ScopeValues {
    std::vector<std::string> allow;  // each the "url" pattern of an allowed value
    std::vector<std::string> deny;
};

// The grant resolved at build time; the authority uses it as it is.
struct ResolvedGrant {
    std::map<std::string, std::vector<ResolvedCommand>> allowed_commands;  // "plugin:window|title"
    std::map<std::string, std::vector<ResolvedCommand>> denied_commands;
    std::map<std::string, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues> global_scopes;  // "opener"
};

struct Permission {
    std::string identifier;
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    std::optional<ScopeValues> scope;
};

struct PermissionManifest {
    std::string name;                      // "core:window", "opener"
    std::vector<std::string> default_set;  // identifiers of the default permission set
    std::map<std::string, Permission> permissions;
};

struct Identity {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::optional<std::string> main_binary_name;  // none: the executable keeps its own name
};

struct PackageInfo {
    std::string name;
    struct Version {
        std::uint64_t major, minor, patch;
        std::string pre_release;     // after "-", empty when there is none
        std::string build_metadata;  // after "+", empty when there is none
    } version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

struct DevSettings {
    std::string dev_url;        // "http://localhost:1420/"
    std::string frontend_dist;  // "../dist"
};

struct Context {
    Identity identity;
    std::vector<WindowConfig> windows;
    std::optional<std::string> csp;      // none: documents carry no Content-Security-Policy
    std::optional<std::string> dev_csp;  // the same for pages of the development server
    DevSettings dev;
    std::vector<std::string> bundle_icons;
    std::map<std::string, std::string> plugins;
    PackageInfo package;
    Icon default_window_icon;
    std::map<std::string, PermissionManifest> permission_manifests;
    ResolvedGrant grant;
    const AssetProvider* assets = nullptr;  // lives for the whole run
};

}  // namespace shell
