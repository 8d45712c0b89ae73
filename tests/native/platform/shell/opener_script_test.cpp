/*
 * Runs the page's link-click script from shell::opener_script in a JsContext against a hand-built
 * window, with no web view. SetUp defines fake addEventListener, document, URL and internals
 * objects, then evaluates the script, which stores its click listener in listeners through the
 * fake addEventListener, so the fakes must exist first. Each case calls the JavaScript helper
 * click(), which builds an event whose target's closest() returns the given link and runs the
 * stored listener. click() returns the first "command url" string sent through invoke, or "left"
 * when nothing was sent, with " prevented" added when preventDefault ran.
 */
#include <gtest/gtest.h>

#include <string>

#include "js_context.h"
#include "platform/shell/opener.h"

namespace {

// The click rules, run against a stand-in window: the script's click listener is called with
// made-up events whose target sits inside a link.
class OpenerScript : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fake URL accepts only text that starts with a scheme and exposes its lower-cased
        // protocol, which is enough for the script to tell schemes apart; any other text throws
        // TypeError. click() empties opened before every call, so one case's result cannot carry
        // into the next.
        js.evaluate(R"JS(
            var listeners = {};
            var opened = [];
            window.addEventListener = function (type, listener) { listeners[type] = listener; };
            window.document = { baseURI: "app://localhost/index.html" };
            window.URL = function (href) {
                var scheme = /^([a-z][a-z0-9+.-]*:)/i.exec(href);
                if (!scheme) throw new TypeError("Invalid URL");
                this.protocol = scheme[1].toLowerCase();
                this.href = href;
            };
            window.__DESKSHELL_INTERNALS__ = { invoke: function (cmd, args) {
                opened.push(cmd + " " + args.url);
                return Promise.resolve(null);
            } };
            function click(link, fields) {
                var event = { button: 0, altKey: false, metaKey: false, ctrlKey: false, shiftKey: false,
                              defaultPrevented: false,
                              preventDefault: function () { this.defaultPrevented = true; } };
                for (var key in fields) event[key] = fields[key];
                event.target = { closest: function () { return link; } };
                opened = [];
                listeners.click(event);
                return (opened.length ? opened[0] : "left") + (event.defaultPrevented ? " prevented" : "");
            }
        )JS");
        // The script must evaluate to undefined. A throw would come back as "exception: ..." text,
        // and a fatal failure in SetUp means the test body never runs.
        ASSERT_EQ(js.evaluate(shell::opener_script()), "undefined");
    }

    // A fresh context for each test, so listeners and opened start empty every time.
    JsContext js;
};

TEST_F(OpenerScript, SendsNewWindowLinksToTheSystem) {
    struct Case {
        const char* link;
        const char* event;
        const char* outcome;
    };
    // Each link and event is JavaScript source pasted into a click(link, event) call. In these
    // cases a link goes to the system only on a left click with target _blank or with ctrl or
    // shift held, and only for http, https, mailto or tel. Other buttons, alt or meta, an event
    // already prevented, other schemes, an href URL rejects, a null link and a non-string href are
    // all left alone.
    const Case cases[] = {
        {R"({href: "https://example.com/", target: "_blank"})", "{}",
         "plugin:opener|open_url https://example.com/ prevented"},
        {R"({href: "http://example.com/", target: ""})", "{ctrlKey: true}",
         "plugin:opener|open_url http://example.com/ prevented"},
        {R"({href: "mailto:a@b.c", target: ""})", "{shiftKey: true}",
         "plugin:opener|open_url mailto:a@b.c prevented"},
        {R"({href: "tel:+7495", target: "_blank"})", "{}",
         "plugin:opener|open_url tel:+7495 prevented"},
        // Left to the web view.
        {R"({href: "https://example.com/", target: ""})", "{}", "left"},
        {R"({href: "https://example.com/", target: "_self"})", "{}", "left"},
        {R"({href: "https://example.com/", target: "_blank"})", "{button: 1}", "left"},
        {R"({href: "https://example.com/", target: "_blank"})", "{button: 2}", "left"},
        {R"({href: "https://example.com/", target: "_blank"})", "{altKey: true}", "left"},
        {R"({href: "https://example.com/", target: "_blank"})", "{metaKey: true}", "left"},
        {R"({href: "https://example.com/", target: "_blank"})", "{defaultPrevented: true}",
         "left prevented"},
        {R"({href: "file:///etc/passwd", target: "_blank"})", "{}", "left"},
        {R"~({href: "javascript:alert(1)", target: "_blank"})~", "{}", "left"},
        {R"({href: "app://localhost/other", target: "_blank"})", "{}", "left"},
        {R"({href: "not a url", target: "_blank"})", "{}", "left"},
        {"null", "{ctrlKey: true}", "left"},
        // An SVG link's href is no string.
        {R"({href: {baseVal: "https://example.com/"}, target: "_blank"})", "{}", "left"},
    };
    for (const Case& c : cases) {
        // The streamed link and event name the failing case, since every case runs in one test
        // body.
        EXPECT_EQ(js.evaluate(std::string("click(") + c.link + ", " + c.event + ")"), c.outcome)
            << c.link << " " << c.event;
    }
}

TEST_F(OpenerScript, ClicksOutsideElementsAreIgnored) {
    // A null target, or one with no closest method, must not reach invoke. The block's last
    // expression, opened.length, is the text evaluate returns.
    EXPECT_EQ(js.evaluate(R"JS(
        opened = [];
        listeners.click({ button: 0, target: null, defaultPrevented: false });
        listeners.click({ button: 0, target: {}, defaultPrevented: false });
        opened.length
    )JS"),
              "0");
}

}  // namespace
