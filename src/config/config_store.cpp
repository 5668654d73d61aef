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

const char* const kPasswordKeys[] = {"password", "gfe_senha_rede"};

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
    r["api_url"] = std::string(profile.default_api_url);
    r["watch_folder"] = "D:\\xml-saida\\xmls\\varandim\\saida";
    r["download_folder"] = "D:\\ORVANTA-DOWNLOAD";
    r["db_file"] = DB_FILE;
    r["username"] = "";
    r["password"] = "";
    r["interval_seconds"] = "60";
    r["contador_geral"] = 0;
    r["contador_diario"] = 0;
    if (profile.has_download_counters) {
        r["contador_download_geral"] = 0;
        r["contador_download_diario"] = 0;
    }
    r["contador_data"] = today_text(clock);
    r["gfe_ativo"] = false;
    r["gfe_pasta_destino"] = "D:\\protheus\\xml-cte-gfe";
    r["gfe_usuario_rede"] = "";
    r["gfe_senha_rede"] = "";
    r["ultima_verificacao_update"] = "";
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
    auto it = record_.find("contador_data");
    if (it != record_.end() && it->is_string() && it->get_ref<const std::string&>() == today) return false;
    record_["contador_diario"] = 0;
    if (profile_.has_download_counters) record_["contador_download_diario"] = 0;
    record_["contador_data"] = today;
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
    const char* general = direction == Direction::Upload ? "contador_geral" : "contador_download_geral";
    const char* daily = direction == Direction::Upload ? "contador_diario" : "contador_download_diario";
    std::lock_guard lock(config_lock);
    record_[general] = counter(general) + 1;
    record_[daily] = counter(daily) + 1;
    save_config_file();
}

void ConfigStore::reset_counter(const std::string& key) {
    std::lock_guard lock(config_lock);
    record_[key] = 0;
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

long long ConfigStore::counter(const std::string& key) const {
    std::lock_guard lock(config_lock);
    auto it = record_.find(key);
    return it == record_.end() ? 0 : counter_value(*it);
}

}  // namespace orvanta
