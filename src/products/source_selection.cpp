#include "products/source_selection.h"

#include <memory>
#include <string_view>

#include "platform/text/ascii.h"
#include "products/backend/provider.h"
#include "products/environment.h"
#include "products/moysklad/provider.h"

namespace products {

namespace {

// Only ASCII capitals are folded; nothing is trimmed, so " moysklad" names the backend.
bool names_moysklad(std::string_view name) {
    return text::same_ignoring_ascii_case(name, "moysklad");
}

}  // namespace

AppState build_app_state() {
    // First, whichever source is chosen: a broken backend setting always stops the start.
    auto config = backend::BackendConfig::from_env();
    if (!config) exit_start_up_failure("invalid backend config", config.error().fmt());

    auto name = read_environment_text("PRODUCTS_DATA_PROVIDER");
    if (!name) name = read_environment_text("TAGSCOPE_DATA_SOURCE");

    std::shared_ptr<const ProductProvider> provider;
    if (name && names_moysklad(*name)) {
        provider =
            std::make_shared<const moysklad::MoySkladClient>(moysklad::MoySkladClient::from_env());
    } else {
        auto backend_provider = backend::BackendProvider::create(*config);
        if (!backend_provider) {
            exit_start_up_failure("failed to initialize backend provider",
                                  backend_provider.error().fmt());
        }
        provider = std::make_shared<const backend::BackendProvider>(*std::move(backend_provider));
    }
    return AppState::create(std::move(provider));
}

}  // namespace products
