/*
 * Registers, removes and runs the agent as a Windows service. Installing and removing are one-off
 * calls to the service manager that return a result with a message for the user. Running goes
 * through run_as_service, which stores two callbacks in globals and hands its thread to the
 * system's dispatcher. The system then calls service_main on another thread to run the body, while
 * stop requests arrive in on_control. When the body returns, service_main reports the stop, the
 * dispatcher returns, and the exit code comes back through a global.
 */
#include <windows.h>

#include <string>

#include "platform/service_control.h"
#include "platform/utf8_path.h"
#include "platform/windows/windows_text.h"
#include "platform/windows_command_line.h"

namespace orvanta {

namespace {

constexpr const char* kNoRights =
    "sem permissao para alterar servicos do Windows: execute este comando em um prompt aberto "
    "como administrador";
// Used both as the time promised to the manager on a stop and as the longest wait during removal,
// so the two stay in step.
constexpr DWORD kStopWaitMs = 30000;

// The service's state, shared with the manager's callbacks (one service per process).
std::function<int()> g_body;
// Both callbacks are set before the dispatcher starts, because the system's entry points have no
// parameter through which run_as_service could pass them.
std::function<void()> g_on_stop;
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};
int g_exit_code = 0;

// Sends the whole status each time, from the one shared structure. Stop and shutdown are accepted
// only while running, so the manager does not deliver them during start or after the end.
void report(DWORD state, DWORD wait_hint = 0) {
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    g_status.dwWaitHint = wait_hint;
    // A body that returned 3 is reported as a service-specific error with code 3; for 0 both
    // fields stay zero, which the manager reads as a normal end.
    if (state == SERVICE_STOPPED && g_exit_code != 0) {
        g_status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        g_status.dwServiceSpecificExitCode = static_cast<DWORD>(g_exit_code);
    }
    // The manager takes a rising check point as progress in a pending state and expects zero
    // otherwise: start pending gives 1, running 0, stop pending 1 again.
    if (state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING)
        ++g_status.dwCheckPoint;
    else
        g_status.dwCheckPoint = 0;
    SetServiceStatus(g_status_handle, &g_status);
}

// Runs on the dispatcher's thread, so it only announces the stop and passes it on. The stop
// callback should return quickly; the service counts as stopped only once the body has returned in
// service_main.
DWORD WINAPI on_control(DWORD control, DWORD, LPVOID, LPVOID) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // The agent ends with its current phase; the manager is told how long that may take.
            report(SERVICE_STOP_PENDING, kStopWaitMs);
            if (g_on_stop) g_on_stop();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The handler must be registered first, since report needs the status handle it yields. Running is
// reported before the body because the body lasts as long as the service does.
void WINAPI service_main(DWORD, LPWSTR*) {
    g_status_handle = RegisterServiceCtrlHandlerExW(kServiceName, on_control, nullptr);
    if (!g_status_handle) return;
    report(SERVICE_START_PENDING, 10000);
    report(SERVICE_RUNNING);
    try {
        g_exit_code = g_body();
    } catch (...) {
        // An exception must not leave a function called by the system; it becomes exit code 1, and
        // the stopped state is still reported.
        g_exit_code = 1;
    }
    report(SERVICE_STOPPED);
}

// Service manager handles fail as null and need CloseServiceHandle, not CloseHandle. Copying is
// barred so that no handle is closed twice.
class ServiceHandle {
public:
    explicit ServiceHandle(SC_HANDLE handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_) CloseServiceHandle(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    SC_HANDLE handle_;
};

// Access denied replaces the caller's text with the advice to use an administrator prompt, as that
// is the remedy whichever call was refused.
ServiceResult failure(const std::string& what, DWORD error) {
    if (error == ERROR_ACCESS_DENIED) return {false, kNoRights};
    return {false, what + ": " + windows::error_text(error)};
}

}  // namespace

ServiceResult install_service(const std::filesystem::path& executable, const std::filesystem::path& workdir) {
    const std::string folder = path_to_utf8(workdir);
    // A service starts in the system folder: the working folder travels on its command line.
    const std::optional<std::string> line =
        windows_command_line(path_to_utf8(executable), {"--service", "--workdir", folder});
    const std::optional<std::wstring> wide_line = line ? windows::widen(*line) : std::nullopt;
    if (!wide_line) return {false, "o caminho do executavel ou da pasta nao pode ser usado por um servico"};

    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) return failure("nao foi possivel abrir o Gerenciador de Servicos", GetLastError());
    // The null account name makes the service run as LocalSystem. The right to change the
    // configuration is requested for the description set below.
    ServiceHandle service(CreateServiceW(manager.get(), kServiceName, L"OrvantaSync",
                                         SERVICE_QUERY_STATUS | SERVICE_CHANGE_CONFIG,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                         wide_line->c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_EXISTS)
            return {false,
                    "o servico \"OrvantaSync\" ja esta registrado; remova-o antes com --uninstall-service"};
        return failure("nao foi possivel registrar o servico \"OrvantaSync\"", error);
    }
    std::wstring description =
        L"Envia os XML fiscais da pasta monitorada ao Orvanta e entrega os CT-e ao GFE.";
    SERVICE_DESCRIPTIONW text{description.data()};
    // The result is ignored: the service is already registered, and a missing description does not
    // affect how it runs.
    ChangeServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, &text);
    return {true, "servico \"OrvantaSync\" registrado com inicio automatico na pasta " + folder};
}

// Stops the service if it is running, then deletes it.
ServiceResult uninstall_service() {
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) return failure("nao foi possivel abrir o Gerenciador de Servicos", GetLastError());
    ServiceHandle service(
        OpenServiceW(manager.get(), kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            return {false, "o servico \"OrvantaSync\" nao esta registrado"};
        return failure("nao foi possivel abrir o servico \"OrvantaSync\"", error);
    }
    SERVICE_STATUS status{};
    // Fails when the service is not running, in which case there is nothing to wait for. Otherwise
    // the state is polled every 250 ms, at most 120 times; a timeout or a failed query still goes
    // on to the deletion.
    if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) {
        // Removal of a running service only takes effect once it stops: wait for it to end.
        for (DWORD waited = 0; status.dwCurrentState != SERVICE_STOPPED && waited < kStopWaitMs;
             waited += 250) {
            Sleep(250);
            if (!QueryServiceStatus(service.get(), &status)) break;
        }
    }
    if (!DeleteService(service.get())) {
        const DWORD error = GetLastError();
        // A service already marked for deletion counts as removed, so repeating the command
        // succeeds.
        if (error != ERROR_SERVICE_MARKED_FOR_DELETE)
            return failure("nao foi possivel remover o servico \"OrvantaSync\"", error);
    }
    return {true, "servico \"OrvantaSync\" removido"};
}

// Blocks until the service has ended and returns the body's exit code. If the dispatcher cannot
// start, as when the program is run from a console, the body is never called and the result is -1.
int run_as_service(const std::function<int()>& body, const std::function<void()>& on_stop,
                   std::string* error) {
    g_body = body;
    g_on_stop = on_stop;
    SERVICE_TABLE_ENTRYW table[] = {{const_cast<LPWSTR>(kServiceName), service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD code = GetLastError();
        if (error) {
            *error = code == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                         ? "este modo e iniciado pelo Gerenciador de Servicos; registre o servico com "
                           "--install-service e inicie-o com 'sc start OrvantaSync'"
                         : windows::error_text(code);
        }
        return -1;
    }
    return g_exit_code;
}

}  // namespace orvanta
