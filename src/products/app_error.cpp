/*
 * Maps each AppError kind to two names through one table indexed by the enum's value: the
 * camel-case kind the page sees and the diagnostic name that fmt puts first. serialize_app_error
 * nests serialize_error_content under "message", so the text sits one level down.
 */
#include "products/app_error.h"

#include <array>

namespace products {
namespace {

struct KindNames {
    std::string_view value;       // the page's "kind"
    std::string_view diagnostic;  // the name that starts the diagnostic text
};

// Rows must follow the order of AppError::Kind, since names_of indexes by the enum's value; a new
// or moved kind needs its row here in the same place.
constexpr std::array<KindNames, 6> kind_names = {{
    {"configuration", "Configuration"},
    {"validation", "Validation"},
    {"notFound", "NotFound"},
    {"network", "Network"},
    {"invalidResponse", "InvalidResponse"},
    {"cache", "Cache"},
}};

const KindNames& names_of(AppError::Kind kind) {
    return kind_names[static_cast<std::size_t>(kind)];
}

}  // namespace

std::string AppError::fmt() const {
    std::string text(names_of(kind_).diagnostic);
    text += " { message: \"";
    text += json::escape_debug(message_);
    text += "\" }";
    return text;
}

std::string_view kind_value(AppError::Kind kind) {
    return names_of(kind).value;
}

json::Value serialize_error_content(const AppError& error) {
    return json::Object{{"message", json::Value(error.message())}};
}

json::Value serialize_app_error(const AppError& error) {
    return json::Object{{"kind", json::Value(kind_value(error.kind()))},
                        {"message", serialize_error_content(error)}};
}

}  // namespace products
