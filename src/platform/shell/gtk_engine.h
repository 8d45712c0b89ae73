// The GTK 3 + WebKitGTK 4.1 back end: one window with its web view, the app scheme serving the
// asset set, persistent website data and the bridge's message handler.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/shell/context.h"
#include "platform/shell/engine.h"
#include "platform/shell/error.h"
#include "platform/shell/opener.h"

namespace shell {

// Opens the window of one entry and shows it; its web view loads nothing until navigate.
// Messages that fail the origin check or do not carry token never reach the call sink. With an
// enabled hold, key strokes wait for release_held_keys or the hold's limit.
std::expected<std::unique_ptr<Engine>, Error> create_gtk_engine(const Context& context,
                                                                const WindowConfig& window,
                                                                std::string token, KeyHold hold);

// Opens an address in the system's default handler through GIO, never through a shell.
UrlLauncher gio_url_launcher();

}  // namespace shell
