// A small program the Windows process tests start, so they need nothing but the C runtime of the
// system under test. Its arguments arrive through the runtime's own command-line splitting,
// which is what the tests check.
//
//   platform_child exit N              ends with code N
//   platform_child args FILE ARG...    writes each ARG to FILE as "<byte count>:<UTF-8 bytes>\n"
//   platform_child flood BYTES         writes BYTES to standard output and to standard error, ends with 5
//   platform_child later MS FILE       after MS milliseconds writes the working folder to FILE
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string utf8(const wchar_t* text) {
    const std::u8string u8 = std::filesystem::path(text).u8string();
    return std::string(u8.begin(), u8.end());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    if (args.size() == 2 && args[0] == "exit") return std::stoi(args[1]);
    if (args.size() >= 2 && args[0] == "args") {
        std::ofstream out(std::filesystem::path(argv[2]), std::ios::binary);
        for (size_t i = 2; i < args.size(); ++i) out << args[i].size() << ':' << args[i] << '\n';
        return out ? 0 : 1;
    }
    if (args.size() == 2 && args[0] == "flood") {
        const std::string block(65536, 'x');
        for (long long left = std::stoll(args[1]); left > 0; left -= static_cast<long long>(block.size())) {
            std::fwrite(block.data(), 1, block.size(), stdout);
            std::fwrite(block.data(), 1, block.size(), stderr);
        }
        return 5;
    }
    if (args.size() == 3 && args[0] == "later") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
        std::ofstream out(std::filesystem::path(argv[3]), std::ios::binary);
        out << utf8(std::filesystem::current_path().c_str());
        return 0;
    }
    return 99;
}
