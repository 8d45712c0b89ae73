// The MoySklad source's configuration: its built-in values, and MoySkladClient::from_env (in
// config.cpp), which builds the client from the environment.
#pragma once

#include <chrono>
#include <string_view>

namespace products::moysklad {

inline constexpr std::chrono::seconds MOYSKLAD_REQUEST_TIMEOUT{20};

// "https://<API host>/api/remap/1.2/", the host fixed when the program is built.
extern const std::string_view DEFAULT_MOYSKLAD_BASE_URL;
// "k-tagscope/0.1 (+<the maker's web address>)".
extern const std::string_view DEFAULT_MOYSKLAD_USER_AGENT;

}  // namespace products::moysklad
