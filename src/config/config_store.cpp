#include "config/config_store.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

#include "builds/build_profile.h"
#include "config/password_field.h"
#include "core/clock.h"
#include "platform/platform.h"

namespace orvanta {

namespace {

using Record = ConfigStore::Record;

// Reads the whole file; nullopt when it is missing or unreadable.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

// The record a file holds, or nullopt when the file gives none (missing, unreadable, not UTF-8
// JSON, or not an object). The parser would skip a byte-order mark on its own; a file that
// starts with one is not the plain UTF-8 the agent writes, so it counts as unreadable too.
std::optional<Record> parse_record(const std::string& bytes) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) return std::nullopt;
    Record parsed = Record::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
    return parsed;
}

// How a counter reads: whole numbers as they are; a float that holds a whole number as that
// number; anything else (a fraction, a text, a boolean) only a hand edit can leave, and it
// reads as 0 so that showing and incrementing agree.
long long counter_value(const Record& value) {
    if (value.is_number_integer()) return value.get<long long>();
    if (value.is_number_unsigned()) return static_cast<long long>(value.get<unsigned long long>());
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return static_cast<long long>(d);
    }
    return 0;
}

const char* const kPasswordKeys[] = {keys::PASSWORD, keys::GFE_SENHA_REDE};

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
    Record defaults = default_record(clock_, profile_);
    Record record = defaults;
    if (auto bytes = read_whole_file(file_)) {
        if (auto parsed = parse_record(*bytes)) {
            record = std::move(*parsed);
            for (const auto& [key, value] : defaults.items()) {
                if (!record.contains(key)) record[key] = value;
            }
        }
    }
    for (const char* key : kPasswordKeys) {
        Record& value = record[key];
        if (value.is_string()) value = reveal_password(platform_, value.get<std::string>());
    }
    {
        std::lock_guard lock(config_lock);
        record_ = std::move(record);
    }
    check_daily_reset();
}

bool ConfigStore::check_daily_reset() {
    std::lock_guard lock(config_lock);
    const std::string today = today_text(clock_);
    auto it = record_.find(keys::CONTADOR_DATA);
    if (it != record_.end() && it->is_string() && it->get_ref<const std::string&>() == today) return false;
    record_[counter_key(Counter::Diario)] = 0;
    if (profile_.has_download_counters) record_[counter_key(Counter::DownloadDiario)] = 0;
    record_[keys::CONTADOR_DATA] = today;
    save_config_file();
    return true;
}

std::string ConfigStore::serialise(const Record& record) const {
    Record stored = record;
    for (const char* key : kPasswordKeys) {
        auto it = stored.find(key);
        if (it != stored.end() && it->is_string()) *it = protect_password(platform_, it->get<std::string>());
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

void ConfigStore::save_config_file() {
    std::lock_guard lock(config_lock);
    try {
        platform_.atomic_replace(file_, serialise(record_));
    } catch (...) {
        // A configuration write never reports: the record in memory keeps the new values.
    }
}

void ConfigStore::increment(Direction direction) {
    const Counter general = direction == Direction::Upload ? Counter::Geral : Counter::DownloadGeral;
    const Counter daily = direction == Direction::Upload ? Counter::Diario : Counter::DownloadDiario;
    std::lock_guard lock(config_lock);
    record_[counter_key(general)] = counter(general) + 1;
    record_[counter_key(daily)] = counter(daily) + 1;
    save_config_file();
}

void ConfigStore::reset_counter(Counter which) {
    std::lock_guard lock(config_lock);
    record_[counter_key(which)] = 0;
    save_config_file();
}

Record ConfigStore::snapshot() const {
    std::lock_guard lock(config_lock);
    return record_;
}

std::string ConfigStore::text(const std::string& key) const {
    std::lock_guard lock(config_lock);
    auto it = record_.find(key);
    if (it == record_.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

long long ConfigStore::counter(Counter which) const {
    std::lock_guard lock(config_lock);
    auto it = record_.find(counter_key(which));
    return it == record_.end() ? 0 : counter_value(*it);
}

}  // namespace orvanta
