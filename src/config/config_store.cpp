#include "config/config_store.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "builds/build_profile.h"
#include "config/config_file.h"
#include "config/password_field.h"
#include "core/clock.h"
#include "platform/platform.h"

namespace orvanta {

namespace {

using Record = ConfigStore::Record;

std::string stamp(const std::tm& t) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%04d%02d%02d-%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text.data();
}

// How a counter reads: whole numbers as they are; a float that holds a whole number as that
// number; anything else (a fraction, a text, a boolean) only a hand edit can leave, and it
// reads as 0 so that showing and incrementing agree.
long long counter_value(const Record& value) {
    // Unsigned first: the JSON library counts unsigned numbers as integers too.
    if (value.is_number_unsigned()) {
        const unsigned long long u = value.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
    }
    return 0;
}

// A hand-edited counter may stand at the largest value; it stays there instead of overflowing.
long long plus_one(long long value) {
    return value == LLONG_MAX ? value : value + 1;
}

// proxy_senha is not among the defaults: it is sealed when a hand edit put it in the file.
const char* const kPasswordKeys[] = {keys::PASSWORD, keys::GFE_SENHA_REDE, keys::PROXY_SENHA};

}  // namespace

std::string today_text(const Clock& clock) {
    std::tm t = clock.local_now();
    std::array<char, 48> text{};  // room for any int the fields could hold
    std::snprintf(text.data(), text.size(), "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text.data();
}

ConfigStore::ConfigStore(std::filesystem::path file, const Clock& clock, Platform& platform,
                         const BuildProfile& profile)
    : file_(std::move(file)),
      clock_(clock),
      platform_(platform),
      profile_(profile),
      record_(default_record(clock, profile)) {}

Record ConfigStore::default_record(const Clock& clock, const BuildProfile& profile) {
    Record r = Record::object();
    r[keys::API_URL] = std::string(profile.default_api_url);
    r[keys::WATCH_FOLDER] = "D:\\xml-saida\\xmls\\varandim\\saida";
    r[keys::DOWNLOAD_FOLDER] = "D:\\ORVANTA-DOWNLOAD";
    r[keys::DB_FILE] = DB_FILE;
    r[keys::USERNAME] = "";
    r[keys::PASSWORD] = "";
    r[keys::INTERVAL_SECONDS] = "60";
    r[keys::CONTADOR_GERAL] = 0;
    r[keys::CONTADOR_DIARIO] = 0;
    if (profile.has_download_counters) {
        r[keys::CONTADOR_DOWNLOAD_GERAL] = 0;
        r[keys::CONTADOR_DOWNLOAD_DIARIO] = 0;
    }
    r[keys::CONTADOR_DATA] = today_text(clock);
    r[keys::GFE_ATIVO] = false;
    r[keys::GFE_PASTA_DESTINO] = "D:\\protheus\\xml-cte-gfe";
    r[keys::GFE_USUARIO_REDE] = "";
    r[keys::GFE_SENHA_REDE] = "";
    r[keys::ULTIMA_VERIFICACAO_UPDATE] = "";
    return r;
}

void ConfigStore::load_config() {
    // A write killed between its temporary and the rename leaves the temporary behind.
    remove_leftover_temporaries(file_);
    const Record defaults = default_record(clock_, profile_);
    Record record = defaults;
    std::map<std::string, std::string> unreadable;
    bool clear_password = false;
    std::string fault;
    try {
        std::error_code ec;
        const bool regular = std::filesystem::is_regular_file(std::filesystem::status(file_, ec)) && !ec;
        if (auto bytes = read_config_bytes(file_)) {
            ParsedConfig parsed = parse_config_record(*bytes);
            if (parsed.record) {
                record = std::move(*parsed.record);
                for (const auto& [key, value] : defaults.items()) {
                    if (!record.contains(key)) record[key] = value;
                }
            } else {
                fault = std::move(parsed.fault);
            }
        } else if (regular) {
            fault = "o arquivo nao pode ser lido ou passa de " + std::to_string(kMaxConfigFileBytes >> 20) +
                    " MB";
        }
        for (const char* key : kPasswordKeys) {
            if (!record.contains(key)) continue;
            Record& value = record[key];
            if (!value.is_string()) continue;
            const std::string stored = value.get<std::string>();
            std::optional<std::string> plain = reveal_password(platform_, stored);
            if (!stored.empty() && stored.rfind(kProtectedPasswordMarker, 0) != 0) clear_password = true;
            // A password this computer cannot open is shown empty but not lost: the stored text
            // goes back to the file as it was until the user types a new one.
            if (!plain) unreadable[key] = stored;
            value = plain.value_or(std::string());
        }
    } catch (...) {
        // Whatever went wrong with the file, the agent starts on the defaults.
        record = defaults;
        unreadable.clear();
        clear_password = false;
        if (fault.empty()) fault = "o arquivo nao pode ser lido";
    }
    {
        std::lock_guard lock(mutex_);
        record_ = std::move(record);
        unreadable_passwords_ = std::move(unreadable);
        unreadable_line_.reset();
        keep_aside_suffix_.reset();
        if (!fault.empty()) {
            const std::string nome = file_.filename().string();
            keep_aside_suffix_ = ".danificado-" + stamp(clock_.local_now());
            unreadable_line_ = "Erro: a configuracao '" + nome + "' nao pode ser lida como JSON (" + fault +
                               "); usando os valores padrao. O arquivo sera guardado como '" + nome +
                               *keep_aside_suffix_ + "' antes de a configuracao ser salva.";
        }
    }
    // A password typed into the file by hand is sealed at once, not at the next counter change.
    if (!check_daily_reset() && clear_password) save_config_file();
}

bool ConfigStore::check_daily_reset() {
    {
        std::lock_guard lock(mutex_);
        const std::string today = today_text(clock_);
        auto it = record_.find(keys::CONTADOR_DATA);
        if (it != record_.end() && it->is_string() && it->get_ref<const std::string&>() == today)
            return false;
        record_[counter_key(Counter::Diario)] = 0;
        if (profile_.has_download_counters) record_[counter_key(Counter::DownloadDiario)] = 0;
        record_[keys::CONTADOR_DATA] = today;
    }
    save_config_file();
    return true;
}

std::optional<std::string> ConfigStore::serialise(const Record& record) const {
    std::map<std::string, std::string> unreadable;
    {
        std::lock_guard lock(mutex_);
        unreadable = unreadable_passwords_;
    }
    return serialise(record, unreadable);
}

std::optional<std::string> ConfigStore::serialise(
    const Record& record, const std::map<std::string, std::string>& unreadable_passwords) const {
    Record stored = record;
    for (const char* key : kPasswordKeys) {
        auto it = stored.find(key);
        if (it == stored.end() || !it->is_string()) continue;
        const auto unreadable = unreadable_passwords.find(key);
        if (unreadable != unreadable_passwords.end() && it->get_ref<const std::string&>().empty()) {
            *it = unreadable->second;
            continue;
        }
        auto protected_text = protect_password(platform_, it->get<std::string>());
        if (!protected_text) return std::nullopt;
        *it = std::move(*protected_text);
    }
    std::string text = stored.dump(4, ' ', /*ensure_ascii=*/false, Record::error_handler_t::replace);
    const std::string_view line_end = platform_.text_line_end();
    if (line_end == "\n") return text;
    // Inside JSON strings a line feed is always escaped, so every raw one is a line end.
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            out.append(line_end);
        else
            out.push_back(c);
    }
    return out;
}

struct ConfigStore::Write {
    unsigned long long asked = 0;  // the saves this write covers
    Record record;
    std::map<std::string, std::string> unreadable_passwords;
    std::optional<std::string> aside_suffix;  // keep the unreadable file aside first
};

std::optional<ConfigStore::Write> ConfigStore::next_write() {
    std::lock_guard lock(mutex_);
    if (saves_written_ == saves_asked_) {
        writing_ = false;
        return std::nullopt;
    }
    // A copy: the passwords are sealed after the lock is let go (the first sealing may create
    // the key and sync it to disk).
    Write write{saves_asked_, record_, unreadable_passwords_, keep_aside_suffix_};
    // Whether or not it succeeds, this was the attempt for the waiting counters: a file that
    // cannot be written is not retried at every increment, only at the next due write.
    counters_pending_ = false;
    last_write_ = clock_.now();
    return write;
}

void ConfigStore::finish_write(const Write& write, bool written) {
    std::lock_guard lock(mutex_);
    saves_written_ = write.asked;
    if (!written) return;
    if (write.aside_suffix) keep_aside_suffix_.reset();
    // A password typed since replaces for good the one that could not be opened.
    std::erase_if(unreadable_passwords_, [this](const auto& entry) {
        const auto it = record_.find(entry.first);
        return it != record_.end() && it->is_string() && !it->template get_ref<const std::string&>().empty();
    });
}

void ConfigStore::save_config_file() {
    {
        std::lock_guard lock(mutex_);
        ++saves_asked_;
        // The thread writing now takes this change along in its next write.
        if (writing_) return;
        writing_ = true;
    }
    while (const std::optional<Write> write = next_write()) {
        bool written = false;
        try {
            // A password that cannot be protected is not written at all, not even as an empty
            // text: the previous file, with its protected passwords, stays as it was.
            const std::optional<std::string> bytes = serialise(write->record, write->unreadable_passwords);
            // Through a link to the file it names, so that the link stays a link.
            const std::optional<std::filesystem::path> target = config_write_target(file_);
            bool aside_ok = true;
            if (target && bytes && write->aside_suffix) {
                // The unreadable file is what the user wrote; it is moved out of the way, never
                // written over. If it cannot be moved, nothing is written.
                std::filesystem::path aside = *target;
                aside += *write->aside_suffix;
                std::error_code ec;
                std::filesystem::rename(*target, aside, ec);
                aside_ok = !ec || !std::filesystem::exists(*target);
            }
            written = target && bytes && aside_ok && platform_.atomic_replace(*target, *bytes);
        } catch (...) {
            // A configuration write never reports: the record in memory keeps the new values.
        }
        finish_write(*write, written);
    }
}

void ConfigStore::increment(Direction direction) {
    const Counter general = direction == Direction::Upload ? Counter::Geral : Counter::DownloadGeral;
    const Counter daily = direction == Direction::Upload ? Counter::Diario : Counter::DownloadDiario;
    bool due = false;
    {
        std::lock_guard lock(mutex_);
        record_[counter_key(general)] = plus_one(counter_locked(general));
        record_[counter_key(daily)] = plus_one(counter_locked(daily));
        counters_pending_ = true;
        const auto now = clock_.now();
        // A clock set back counts as due, so a changed system time cannot hold the file back.
        due = !last_write_ || now < *last_write_ || now - *last_write_ >= kCounterWriteInterval;
    }
    if (due) save_config_file();
}

void ConfigStore::flush_counters() {
    {
        std::lock_guard lock(mutex_);
        if (!counters_pending_) return;
    }
    save_config_file();
}

void ConfigStore::reset_counter(Counter which) {
    {
        std::lock_guard lock(mutex_);
        record_[counter_key(which)] = 0;
    }
    save_config_file();
}

std::optional<std::string> ConfigStore::unreadable_file_line() const {
    std::lock_guard lock(mutex_);
    return unreadable_line_;
}

std::vector<std::string> ConfigStore::unreadable_password_lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [key, stored] : unreadable_passwords_) {
        const char* field = key == keys::PASSWORD         ? "Senha do Portal"
                            : key == keys::GFE_SENHA_REDE ? "Senha de rede do GFE"
                                                          : "Senha do proxy";
        lines.push_back("Senha salva nao pode ser aberta por este usuario neste computador (" +
                        std::string(field) + "): informe a senha novamente");
    }
    return lines;
}

bool ConfigStore::password_unreadable(const std::string& key) const {
    std::lock_guard lock(mutex_);
    if (!unreadable_passwords_.contains(key)) return false;
    const auto it = record_.find(key);
    return it == record_.end() || !it->is_string() || it->get_ref<const std::string&>().empty();
}

Record ConfigStore::snapshot() const {
    std::lock_guard lock(mutex_);
    return record_;
}

std::string ConfigStore::text(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = record_.find(key);
    if (it == record_.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

long long ConfigStore::counter_locked(Counter which) const {
    auto it = record_.find(counter_key(which));
    return it == record_.end() ? 0 : counter_value(*it);
}

long long ConfigStore::counter(Counter which) const {
    std::lock_guard lock(mutex_);
    return counter_locked(which);
}

std::vector<long long> ConfigStore::counters(const std::vector<Counter>& which) const {
    std::lock_guard lock(mutex_);
    std::vector<long long> values;
    for (Counter one : which) values.push_back(counter_locked(one));
    return values;
}

}  // namespace orvanta
