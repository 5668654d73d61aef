#pragma once

#include <optional>
#include <string>

#include "server/proxy_choice.h"

typedef void CURL;

namespace orvanta {

// Sets the handle's proxy options for one transfer along `route`. Every option is set each
// time, since one handle carries requests to different addresses.
void apply_proxy_route(CURL* handle, const ProxyRoute& route);

// The line for a transfer the proxy on `route` ended: it could not be found or reached, it
// refused the credentials (407), or it refused to open the way to the server. nullopt when the
// transfer went straight to its server or the proxy had no part in how it ended. `curl_code` is
// the transfer's result, `status` the final answer's status (a forwarded request's 407 arrives
// as an answer).
std::optional<std::string> proxy_failure_text(CURL* handle, const ProxyRoute& route, int curl_code,
                                              long status);

}  // namespace orvanta
