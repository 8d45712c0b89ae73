// Page commands driven as the shell drives them: a backend state kept by type, and look-ups
// started through the router whose answers go to a recording reply channel.
#pragma once

#include <memory>
#include <string>

#include "app/router.h"
#include "platform/json/reader.h"
#include "platform/shell/invoke.h"
#include "products/backend/provider.h"
#include "recording_reply.h"

namespace support {

// The application state with a backend source at origin, as start-up would build it.
inline shell::StateStore backend_state(const std::string& origin) {
    auto provider = products::backend::BackendProvider::create(
        {*url::Url::parse(origin + "/"), products::backend::Seconds(30)});
    shell::StateStore state;
    state.manage(products::AppState::create(
        std::make_shared<const products::backend::BackendProvider>(*std::move(provider))));
    return state;
}

// Starts one barcode look-up through the router; its reply goes to replies.
inline bool start_look_up(const shell::StateStore& state,
                          const std::shared_ptr<RecordingReply>& replies,
                          const std::string& barcode) {
    const std::string arguments = R"({"barcode":")" + barcode + R"("})";
    return app::route_command(
        {"get_product_by_barcode", *json::parse_value(arguments), replies, &state});
}

}  // namespace support
