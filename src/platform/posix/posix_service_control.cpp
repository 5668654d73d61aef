/*
 * Refuses each service request on this platform: install and uninstall return false with one
 * shared message, and running as a service returns -1 without calling either callback.
 */
#include "platform/service_control.h"

namespace orvanta {

namespace {

constexpr const char* kWindowsOnly =
    "servicos existem apenas no Windows; no Linux use --headless com o systemd "
    "(veja packaging/orvanta-sync.service)";

}  // namespace

ServiceResult install_service(const std::filesystem::path&, const std::filesystem::path&) {
    return {false, kWindowsOnly};
}

ServiceResult uninstall_service() {
    return {false, kWindowsOnly};
}

int run_as_service(const std::function<int()>&, const std::function<void()>&, std::string* error) {
    if (error) *error = kWindowsOnly;
    return -1;
}

}  // namespace orvanta
