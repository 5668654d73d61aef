#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace orvanta {

// The system service "OrvantaSync" (Windows only; elsewhere every call says so and fails).
inline constexpr const wchar_t* kServiceName = L"OrvantaSync";

struct ServiceResult {
    bool ok = false;
    std::string message;  // one Portuguese line for the user, success or failure
};

// Registers the service: automatic start, running executable with "--service --workdir DIR".
ServiceResult install_service(const std::filesystem::path& executable, const std::filesystem::path& workdir);

// Stops the service when it runs, then removes it.
ServiceResult uninstall_service();

// Hands the calling thread to the Service Control Manager and runs body as the service's work;
// a stop or shutdown request calls on_stop (on the manager's thread), and body is expected to
// return soon after. Returns body's exit code, or nullopt-like -1 with *error set when this
// process was not started by the manager.
int run_as_service(const std::function<int()>& body, const std::function<void()>& on_stop,
                   std::string* error);

}  // namespace orvanta
