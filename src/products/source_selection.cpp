#include "products/source_selection.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/text/ascii.h"
#include "platform/text/text.h"
#include "products/backend/provider.h"
#include "products/moysklad/provider.h"

namespace products {

std::optional<std::string_view> read_environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string_view(value);
}

void exit_start_up_failure(std::string_view step, std::string_view diagnostic) {
    std::string message(step);
    message += ": ";
    message += diagnostic;
    message += '\n';
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fflush(stderr);
    std::exit(101);
}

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
