#pragma once

namespace orvanta {

class ConfigStore;
class Log;
struct Settings;

// Saving the settings form: the ten live fields (texts trimmed, the network password and the
// check box as they are) go into the record in one hold of its lock, the record to the file;
// then one line says so. A failed file write is not reported, as with every save.
void save_config(ConfigStore& config, const Settings& settings, Log& log);

}  // namespace orvanta
