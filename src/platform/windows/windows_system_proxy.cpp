// clang-format off
#include <windows.h>
#include <winhttp.h>
// clang-format on

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/system_proxy.h"
#include "platform/windows/windows_text.h"

namespace orvanta {

namespace {

// WinHTTP hands out its texts allocated with GlobalAlloc; each is freed with GlobalFree.
struct GlobalText {
    wchar_t* text = nullptr;
    GlobalText() = default;
    explicit GlobalText(wchar_t* owned) : text(owned) {}
    ~GlobalText() {
        if (text != nullptr) GlobalFree(text);
    }
    GlobalText(const GlobalText&) = delete;
    GlobalText& operator=(const GlobalText&) = delete;
    std::string utf8() const { return text != nullptr ? windows::narrow(text) : std::string(); }
    bool empty() const { return text == nullptr || *text == L'\0'; }
};

struct SessionCloser {
    void operator()(void* session) const noexcept { WinHttpCloseHandle(static_cast<HINTERNET>(session)); }
};
using Session = std::unique_ptr<void, SessionCloser>;

// Scheme, host and port of an address: the key of the per-host cache.
std::string host_key(const std::string& url) {
    const std::size_t start = url.find("://");
    if (start == std::string::npos) return url;
    const std::size_t end = url.find_first_of("/?#", start + 3);
    return url.substr(0, end);
}

// The proxy Windows gives each address, as the browser finds it: the user's Internet settings
// (a configuration script or automatic detection first, then the fixed proxy with its bypass
// list), and when those name nothing, the machine's WinHTTP proxy (`netsh winhttp set proxy`),
// which is what the service, running as LocalSystem, has. A script runs once per host and run:
// finding one by automatic detection can take seconds.
class WindowsSystemProxy final : public SystemProxy {
public:
    SystemProxyAnswer for_url(const std::string& url) override {
        const std::string key = host_key(url);
        {
            std::lock_guard lock(mutex_);
            if (auto it = cache_.find(key); it != cache_.end()) return it->second;
        }
        // Outside the lock: another thread may look up another host meanwhile; two lookups of
        // one host at once give the same answer.
        SystemProxyAnswer answer = resolve(url);
        std::lock_guard lock(mutex_);
        return cache_.emplace(key, std::move(answer)).first->second;
    }

private:
    SystemProxyAnswer resolve(const std::string& url) {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
        if (WinHttpGetIEProxyConfigForCurrentUser(&user)) {
            const GlobalText script(user.lpszAutoConfigUrl);
            const GlobalText proxy(user.lpszProxy);
            const GlobalText bypass(user.lpszProxyBypass);
            if (user.fAutoDetect || !script.empty()) {
                if (auto answer = from_script(url, user.fAutoDetect != FALSE, script)) return *answer;
            }
            if (!proxy.empty()) {
                return {SystemProxyAnswer::Source::List, proxy.utf8(), bypass.utf8(),
                        "configuracoes de Internet do Windows"};
            }
        }
        WINHTTP_PROXY_INFO machine{};
        if (WinHttpGetDefaultProxyConfiguration(&machine)) {
            const GlobalText proxy(machine.lpszProxy);
            const GlobalText bypass(machine.lpszProxyBypass);
            if (machine.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy.empty()) {
                return {SystemProxyAnswer::Source::List, proxy.utf8(), bypass.utf8(), "proxy do WinHTTP"};
            }
        }
        return {SystemProxyAnswer::Source::Direct, {}, {}, {}};
    }

    // What the configuration script (given, or found by automatic detection) says for the
    // address; nullopt when there is no script to run or it fails, and the fixed settings count.
    std::optional<SystemProxyAnswer> from_script(const std::string& url, bool detect,
                                                 const GlobalText& script) {
        const std::optional<std::wstring> wide_url = windows::widen(url);
        if (!wide_url) return std::nullopt;
        HINTERNET session = this->session();
        if (session == nullptr) return std::nullopt;
        WINHTTP_AUTOPROXY_OPTIONS options{};
        if (detect) {
            options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
            options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
        }
        if (!script.empty()) {
            options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
            options.lpszAutoConfigUrl = script.text;
        }
        WINHTTP_PROXY_INFO info{};
        BOOL found = WinHttpGetProxyForUrl(session, wide_url->c_str(), &options, &info);
        if (!found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE) {
            // The script's server asks who is there: the logged-in user answers.
            options.fAutoLogonIfChallenged = TRUE;
            found = WinHttpGetProxyForUrl(session, wide_url->c_str(), &options, &info);
        }
        if (!found) return std::nullopt;
        const GlobalText proxy(info.lpszProxy);
        const GlobalText bypass(info.lpszProxyBypass);
        const char* origin =
            script.empty() ? "deteccao automatica de proxy" : "script de configuracao de proxy";
        if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy.empty()) {
            return SystemProxyAnswer{SystemProxyAnswer::Source::List, proxy.utf8(), bypass.utf8(), origin};
        }
        return SystemProxyAnswer{SystemProxyAnswer::Source::Direct, {}, {}, origin};
    }

    // The WinHTTP session the scripts run in, opened at the first script.
    HINTERNET session() {
        std::lock_guard lock(mutex_);
        if (!session_) {
            session_.reset(WinHttpOpen(L"OrvantaSync", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
        }
        return static_cast<HINTERNET>(session_.get());
    }

    std::mutex mutex_;
    std::map<std::string, SystemProxyAnswer> cache_;
    Session session_;
};

}  // namespace

std::unique_ptr<SystemProxy> make_native_system_proxy() {
    return std::make_unique<WindowsSystemProxy>();
}

}  // namespace orvanta
