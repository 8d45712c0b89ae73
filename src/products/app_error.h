// AppError: the one error type of product operations and page commands.
#pragma once

#include <string>
#include <string_view>

#include "platform/json/value.h"

namespace products {

class AppError {
  public:
    enum class Kind { Configuration, Validation, NotFound, Network, InvalidResponse, Cache };

    AppError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

    Kind kind() const { return kind_; }
    const std::string& message() const { return message_; }

    // The diagnostic text: Configuration { message: "..." }
    std::string fmt() const;

    friend bool operator==(const AppError&, const AppError&) = default;

  private:
    Kind kind_;
    std::string message_;
};

// "configuration", "validation", "notFound", "network", "invalidResponse", "cache"
std::string_view kind_value(AppError::Kind kind);

// {"message": <text>}
json::Value serialize_error_content(const AppError& error);
// {"kind": <kind value>, "message": {"message": <text>}}
json::Value serialize_app_error(const AppError& error);

}  // namespace products
