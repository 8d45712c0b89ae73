/*
 * Checks the values carried by the built app manifest: identity, package, security policies,
 * development and packaging paths, the single window's settings, and the drawn window icon pixel
 * by pixel. Every test reads the fixture's once-built manifest through app(). The icon tests
 * compare against draw_scan_frame_icon(32) and probe chosen pixels with pixel(), so a change to
 * the drawing shows up here as specific colours at specific points.
 */
#include <gtest/gtest.h>

#include <array>

#include "fixture.h"
#include "manifest/window_icon.h"

namespace {

const manifest::AppManifest& app() {
    return manifest_test::app_manifest();
}

TEST(AppManifest, CarriesTheApplicationsIdentityAndPackage) {
    EXPECT_EQ(app().identity.product_name, "k-tagscope");
    EXPECT_EQ(app().identity.version, "0.1.0");
    EXPECT_EQ(app().identity.identifier, "xq.vostrel.k-tagscope");
    EXPECT_FALSE(app().identity.main_binary_name.has_value());

    const auto& package = app().package;
    EXPECT_EQ(package.name, "k-tagscope");
    EXPECT_EQ(package.version.major, 0u);
    EXPECT_EQ(package.version.minor, 1u);
    EXPECT_EQ(package.version.patch, 0u);
    EXPECT_EQ(package.version.pre_release, "");
    EXPECT_EQ(package.version.build_metadata, "");
    EXPECT_EQ(package.authors, "you");
    // Only the length of the description is pinned, at 11 characters.
    EXPECT_EQ(package.description.size(), 11u);
    EXPECT_EQ(package.crate_name, "k-tagscope");
}

TEST(AppManifest, SetsNoPolicyAndNoPlugInAndNamesTheDevelopmentAndPackagingFiles) {
    EXPECT_FALSE(app().csp.has_value());
    EXPECT_FALSE(app().dev_csp.has_value());
    EXPECT_TRUE(app().plugins.empty());
    EXPECT_EQ(app().dev.dev_url, "http://localhost:1420/");
    EXPECT_EQ(app().dev.frontend_dist, "../dist");
    EXPECT_EQ(app().bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                            "icons/128x128@2x.png",
                                                            "icons/icon.icns", "icons/icon.ico"}));
    ASSERT_NE(app().assets, nullptr);
    // A second build yields an equal assets pointer, so build_app_manifest hands out the same
    // assets object each time rather than a new one.
    EXPECT_EQ(app().assets, manifest::build_app_manifest().assets);
}

TEST(MainWindow, IsTheOneWindowWithItsLabelPageTitleAndInnerSize) {
    ASSERT_EQ(app().windows.size(), 1u);
    const auto& window = app().windows[0];
    EXPECT_EQ(window.label, "main");
    EXPECT_EQ(window.url, "index.html");
    EXPECT_EQ(window.title, "k-tagscope");
    EXPECT_EQ(window.width, 800.0);
    EXPECT_EQ(window.height, 600.0);
    EXPECT_EQ(window.titleBarStyle, shell::TitleBarStyle::Visible);
    EXPECT_EQ(window.scrollBarStyle, shell::ScrollBarStyle::Default);
}

// Each row pairs the window's value with the expected one, so a single loop reports any wrong
// switch by its name.
TEST(MainWindow, HasEachSwitchSetAsConfigured) {
    const auto& w = app().windows[0];
    const std::pair<const char*, std::array<bool, 2>> switches[] = {
        {"create", {w.create, true}},
        {"dragDropEnabled", {w.dragDropEnabled, true}},
        {"resizable", {w.resizable, true}},
        {"maximizable", {w.maximizable, true}},
        {"minimizable", {w.minimizable, true}},
        {"closable", {w.closable, true}},
        {"focus", {w.focus, true}},
        {"focusable", {w.focusable, true}},
        {"visible", {w.visible, true}},
        {"decorations", {w.decorations, true}},
        {"shadow", {w.shadow, true}},
        {"allowLinkPreview", {w.allowLinkPreview, true}},
        {"center", {w.center, false}},
        {"fullscreen", {w.fullscreen, false}},
        {"transparent", {w.transparent, false}},
        {"maximized", {w.maximized, false}},
        {"alwaysOnBottom", {w.alwaysOnBottom, false}},
        {"alwaysOnTop", {w.alwaysOnTop, false}},
        {"visibleOnAllWorkspaces", {w.visibleOnAllWorkspaces, false}},
        {"contentProtected", {w.contentProtected, false}},
        {"skipTaskbar", {w.skipTaskbar, false}},
        {"hiddenTitle", {w.hiddenTitle, false}},
        {"acceptFirstMouse", {w.acceptFirstMouse, false}},
        {"incognito", {w.incognito, false}},
        {"zoomHotkeysEnabled", {w.zoomHotkeysEnabled, false}},
        {"browserExtensionsEnabled", {w.browserExtensionsEnabled, false}},
        {"useHttpsScheme", {w.useHttpsScheme, false}},
        {"javascriptDisabled", {w.javascriptDisabled, false}},
        {"disableInputAccessoryView", {w.disableInputAccessoryView, false}},
    };
    for (const auto& [key, values] : switches) {
        SCOPED_TRACE(key);
        EXPECT_EQ(values[0], values[1]);
    }
}

// Each member converts to false when unset, so its negation is true exactly when the manifest
// leaves that choice open.
TEST(MainWindow, LeavesPositionLimitsAndWebViewChoicesToTheShell) {
    const auto& w = app().windows[0];
    const std::pair<const char*, bool> unset[] = {
        {"x", !w.x},
        {"y", !w.y},
        {"minWidth", !w.minWidth},
        {"minHeight", !w.minHeight},
        {"maxWidth", !w.maxWidth},
        {"maxHeight", !w.maxHeight},
        {"preventOverflow", !w.preventOverflow},
        {"userAgent", !w.userAgent},
        {"windowClassname", !w.windowClassname},
        {"theme", !w.theme},
        {"trafficLightPosition", !w.trafficLightPosition},
        {"tabbingIdentifier", !w.tabbingIdentifier},
        {"additionalBrowserArgs", !w.additionalBrowserArgs},
        {"windowEffects", !w.windowEffects},
        {"parent", !w.parent},
        {"proxyUrl", !w.proxyUrl},
        {"devtools", !w.devtools},
        {"backgroundColor", !w.backgroundColor},
        {"backgroundThrottling", !w.backgroundThrottling},
        {"dataDirectory", !w.dataDirectory},
        {"dataStoreIdentifier", !w.dataStoreIdentifier},
    };
    for (const auto& [key, is_unset] : unset) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(is_unset);
    }
}

using Pixel = std::array<std::uint8_t, 4>;

// Pixels are row-major with 4 bytes each, e.g. (3, 0) starts at byte 12 and (0, 1) at byte 128 for
// width 32; there is no bounds check.
Pixel pixel(const shell::Icon& icon, std::uint32_t column, std::uint32_t row) {
    const std::uint8_t* p = &icon.rgba[(row * icon.width + column) * 4];
    return {p[0], p[1], p[2], p[3]};
}

constexpr Pixel FILL = {79, 70, 229, 255};
constexpr Pixel WHITE = {255, 255, 255, 255};
// The even blend of FILL and WHITE: (79+255)/2 = 167, (70+255)/2 rounds to 163, (229+255)/2 = 242.
constexpr Pixel HALF_WHITE = {167, 163, 242, 255};  // a pixel half covered by a stroke

TEST(WindowIcon, IsA32By32RgbaImage) {
    const shell::Icon& icon = app().default_window_icon;
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels × 4 bytes = 4096.
    EXPECT_EQ(icon.rgba.size(), 4096u);
    EXPECT_EQ(icon.rgba, manifest::draw_scan_frame_icon(32).rgba);
}

// Corner pixels are fully transparent, while the middle of each edge is solid fill.
TEST(WindowIcon, RoundsItsCornersIntoTransparencyAtTheFillColour) {
    const shell::Icon& icon = app().default_window_icon;
    for (auto [column, row] : {std::pair{0u, 0u}, {31u, 0u}, {0u, 31u}, {31u, 31u}}) {
        SCOPED_TRACE(testing::Message() << column << "," << row);
        EXPECT_EQ(pixel(icon, column, row)[3], 0);
    }
    // Along the top edge the corner's arc fades in over a few pixels, in the fill colour.
    const Pixel edge = pixel(icon, 3, 0);
    EXPECT_GT(edge[3], 0);
    EXPECT_LT(edge[3], 255);
    // While alpha fades, the colour channels stay exactly FILL, so colour is not scaled by
    // coverage.
    EXPECT_EQ((Pixel{edge[0], edge[1], edge[2], 255}), FILL);
    EXPECT_EQ(pixel(icon, 16, 0), FILL);
    EXPECT_EQ(pixel(icon, 0, 16), FILL);
}

TEST(WindowIcon, DrawsTheFrameAndBarsInWhiteOnTheFill) {
    const shell::Icon& icon = app().default_window_icon;
    const std::pair<std::array<std::uint32_t, 2>, Pixel> cases[] = {
        {{4, 4}, FILL},    // margin
        {{8, 16}, FILL},   // between the left brackets
        {{16, 8}, FILL},   // between the top brackets
        {{8, 8}, WHITE},   // top-left bracket's corner
        {{11, 8}, WHITE},  // its arm, 4 pixels long
        {{12, 8}, FILL},
        {{23, 23}, WHITE},  // bottom-right bracket's corner
        {{12, 14}, WHITE},  // left bar
        {{19, 14}, WHITE},  // right bar
        {{12, 10}, FILL},   // above the bars
        // Strokes 1.5 pixels wide, bars 9 tall: the half pixels on their inner or outer edges.
        {{9, 10}, HALF_WHITE},   // the top-left bracket's upright, inner edge
        {{10, 9}, HALF_WHITE},   // its arm, lower edge
        {{13, 14}, HALF_WHITE},  // left bar, right edge
        {{12, 11}, HALF_WHITE},  // left bar, top
        {{12, 20}, HALF_WHITE},  // left bar, bottom
        {{12, 21}, FILL},        // below the bars
    };
    for (const auto& [at, expected] : cases) {
        SCOPED_TRACE(testing::Message() << at[0] << "," << at[1]);
        EXPECT_EQ(pixel(icon, at[0], at[1]), expected);
    }
    // The middle bar straddles the centre, so its pixels are anti-aliased towards white.
    const Pixel centre = pixel(icon, 16, 16);
    EXPECT_EQ(centre[3], 255);
    for (int channel = 0; channel < 3; ++channel) {
        EXPECT_GT(centre[channel], FILL[channel]);
        EXPECT_LT(centre[channel], 255);
    }
    // The pixel at (15, 16) mirrors (16, 16) across the vertical axis, so the middle bar's
    // anti-aliasing is even on both sides of the centre.
    EXPECT_EQ(pixel(icon, 15, 16), centre);
}

// Column c is compared with column 31-c and row r with row 31-r, so one wrong pixel anywhere fails
// the first assert that reaches it.
TEST(WindowIcon, IsSymmetricAboutBothAxes) {
    const shell::Icon& icon = app().default_window_icon;
    for (std::uint32_t row = 0; row < 32; ++row) {
        for (std::uint32_t column = 0; column < 32; ++column) {
            ASSERT_EQ(pixel(icon, column, row), pixel(icon, 31 - column, row))
                << column << "," << row;
            ASSERT_EQ(pixel(icon, column, row), pixel(icon, column, 31 - row))
                << column << "," << row;
        }
    }
}

}  // namespace
