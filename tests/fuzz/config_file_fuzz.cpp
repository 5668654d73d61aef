// The configuration file's bytes as the agent loads them: the record, then the live settings.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/config_file.h"
#include "config/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const auto record = orvanta::parse_config_record(bytes).record;
    if (!record) return 0;
    orvanta::Settings settings;
    settings.load_from(*record);
    // Written back as the agent writes the file.
    static_cast<void>(record->dump(4, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    return 0;
}
