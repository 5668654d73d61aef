#include "platform/windows/windows_process.h"

#include <windows.h>

#include <algorithm>

#include "platform/utf8_path.h"
#include "platform/windows/windows_text.h"
#include "platform/windows_command_line.h"

namespace orvanta::windows {

namespace {

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~OwnedHandle() {
        if (handle_) CloseHandle(handle_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }

private:
    HANDLE handle_ = nullptr;
};

// The attribute list that limits what a child inherits to the handles named in it.
class InheritOnly {
public:
    explicit InheritOnly(HANDLE handle) : handle_(handle) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (size == 0 || !InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        list_ = list;
        ok_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &handle_,
                                        sizeof(handle_), nullptr, nullptr);
    }
    ~InheritOnly() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    HANDLE handle_;
    std::vector<char> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ok_ = false;
};

ProcessOutcome failed(std::string why) {
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::FailedToStart;
    outcome.error = std::move(why);
    return outcome;
}

// The full path of the program to start. A bare name ("cmd", "net") is one of the system's own
// programs and is taken from the system folder: left to the search order, Windows would look in
// the agent's folder and the current folder first, where anyone who can write there could plant
// a program of that name. Any other name must be a full path.
std::optional<std::filesystem::path> program_path(const std::filesystem::path& program, std::string* why) {
    if (program.is_absolute()) return program;
    if (program.empty() || program.has_parent_path() || program.has_root_name()) {
        *why = "the program is neither a full path nor a bare name";
        return std::nullopt;
    }
    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (length == 0 || length >= system.size()) {
        *why = "the system folder is unknown";
        return std::nullopt;
    }
    system.resize(length);
    std::filesystem::path path = std::filesystem::path(system) / program;
    if (!program.has_extension()) path += L".exe";
    return path;
}

// The program's full path and the command line in UTF-16, or the reason there are none.
struct Command {
    std::filesystem::path program;
    std::wstring line;
};
std::optional<Command> command_for(const std::filesystem::path& program,
                                   const std::vector<std::string>& arguments, bool verbatim,
                                   std::string* why) {
    std::optional<std::filesystem::path> path;
    std::string name;
    try {
        path = program_path(program, why);
        if (!path) return std::nullopt;
        name = path_to_utf8(*path);
    } catch (const std::exception&) {
        *why = "the program's name is not valid text";
        return std::nullopt;
    }
    std::optional<std::string> line =
        verbatim ? verbatim_command_line(name, arguments) : windows_command_line(name, arguments);
    if (!line) {
        *why = "the program or an argument cannot be passed on a command line";
        return std::nullopt;
    }
    std::optional<std::wstring> wide = widen(*line);
    if (!wide) {
        *why = "the command line is not valid UTF-8";
        return std::nullopt;
    }
    return Command{std::move(*path), std::move(*wide)};
}

DWORD wait_milliseconds(std::chrono::milliseconds limit) {
    // INFINITE is a reserved value; a limit that large is taken as the largest finite wait.
    constexpr long long kLongest = INFINITE - 1;
    return static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, kLongest));
}

}  // namespace

ProcessOutcome run_program(const std::string& program, const std::vector<std::string>& arguments,
                           std::chrono::milliseconds time_limit) {
    std::string why;
    std::optional<Command> command;
    try {
        command = command_for(path_from_utf8(program), arguments, false, &why);
    } catch (const std::exception&) {
        why = "the program's name is not valid UTF-8";
    }
    if (!command) return failed(why);

    // The child's standard streams all go to NUL: nothing it writes can fill a pipe and stall it,
    // and only that one handle is inherited.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    OwnedHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!nul) return failed(error_text(GetLastError()));
    InheritOnly inherit(nul.get());
    if (!inherit.ok()) return failed(error_text(GetLastError()));

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul.get();
    startup.StartupInfo.hStdOutput = nul.get();
    startup.StartupInfo.hStdError = nul.get();
    startup.lpAttributeList = inherit.get();

    // A job holds the child and whatever it starts, so the time limit ends them all. Without one
    // (a system that refuses it) the child alone is ended.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));

    // The application is named by its full path, so the system searches nowhere.
    PROCESS_INFORMATION info{};
    const DWORD flags = CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT;
    if (!CreateProcessW(command->program.c_str(), command->line.data(), nullptr, nullptr, TRUE, flags,
                        nullptr, nullptr, &startup.StartupInfo, &info)) {
        return failed(error_text(GetLastError()));
    }
    OwnedHandle process(info.hProcess);
    OwnedHandle thread(info.hThread);
    const bool in_job = job && AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());

    DWORD waited = WaitForSingleObject(process.get(), wait_milliseconds(time_limit));
    if (waited != WAIT_OBJECT_0) {
        const DWORD wait_error = GetLastError();
        if (!in_job || !TerminateJobObject(job.get(), 1)) TerminateProcess(process.get(), 1);
        // Termination is asynchronous; wait for it so the caller may touch the child's files.
        WaitForSingleObject(process.get(), 5000);
        if (waited != WAIT_TIMEOUT) return failed(error_text(wait_error));
        ProcessOutcome outcome;
        outcome.kind = ProcessOutcome::Kind::TimedOut;
        outcome.error = "time limit passed";
        return outcome;
    }
    DWORD code = 0;
    if (!GetExitCodeProcess(process.get(), &code)) return failed(error_text(GetLastError()));
    ProcessOutcome outcome;
    outcome.kind = ProcessOutcome::Kind::Exited;
    outcome.exit_code = static_cast<int>(code);
    return outcome;
}

bool launch_detached(const LaunchRequest& request, std::string* error) {
    std::string why;
    std::optional<Command> command =
        command_for(request.program, request.arguments, request.verbatim_arguments, &why);
    if (!command) {
        if (error) *error = why;
        return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const wchar_t* directory = request.directory.empty() ? nullptr : request.directory.c_str();
    // No console, no window, no inherited handles, and out of the agent's job when the job allows
    // it: the program must outlive the agent (the update's replacement script waits for it to end).
    const DWORD flags = CREATE_NO_WINDOW | DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    BOOL started = CreateProcessW(command->program.c_str(), command->line.data(), nullptr, nullptr, FALSE,
                                  flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, directory, &startup, &info);
    if (!started && GetLastError() == ERROR_ACCESS_DENIED) {
        started = CreateProcessW(command->program.c_str(), command->line.data(), nullptr, nullptr, FALSE,
                                 flags, nullptr, directory, &startup, &info);
    }
    if (!started) {
        if (error) *error = error_text(GetLastError());
        return false;
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

std::optional<std::filesystem::path> executable_path() {
    // MAX_PATH is not a limit any more; grow until the whole name fits (the system caps long
    // paths at 32,767 characters).
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() > 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace orvanta::windows
