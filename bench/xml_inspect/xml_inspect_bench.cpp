// How much the inspection costs on top of parsing. Over the same N files (generated once into
// a folder, by default /tmp/orvanta-xml-bench) it times, in interleaved rounds:
//   a  reading the bytes only
//   b  reading + a plain libxml2 parse (same options as the inspection) + freeing the tree
//   c  extract_xml_info
// and the in-memory pair b' (parse only) and c' (inspect_xml_bytes), which leave the file
// system out. The parse reuses one parser context for every file, as the inspection reuses its
// reader. Rounds alternate their order; the ratios c/b and c'/b' are taken within each round
// and reported as median (min-max).
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "core/clock.h"
#include "nfe_generator.h"
#include "platform/utf8_path.h"
#include "upload/xml_inspect.h"

namespace {

namespace fs = std::filesystem;
using orvanta::XmlInfo;

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kRounds = 7;

std::vector<std::string> ensure_files(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> paths;
    std::size_t bytes = 0;
    int written = 0;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "nfe_%05d.xml", i);
        const fs::path path = folder / name;
        if (!fs::exists(path)) {
            const std::string xml = orvanta::bench::make_nfe(static_cast<std::uint32_t>(i) + 1);
            std::ofstream(path, std::ios::binary).write(xml.data(), static_cast<std::streamsize>(xml.size()));
            ++written;
        }
        bytes += static_cast<std::size_t>(fs::file_size(path));
        paths.push_back(orvanta::path_to_utf8(path));
    }
    std::printf("%d files in %s (%d written now), %.1f KB on average\n", count,
                orvanta::path_to_utf8(folder).c_str(), written, static_cast<double>(bytes) / count / 1024.0);
    return paths;
}

using orvanta::bench::median;
using orvanta::bench::seconds_of;

}  // namespace

int main(int argc, char** argv) {
    const fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path("/tmp/orvanta-xml-bench");
    const int count = argc > 2 ? std::atoi(argv[2]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: %s [folder] [count]\n", argv[0]);
        return 2;
    }
    xmlInitParser();
    const std::vector<std::string> paths = ensure_files(folder, count);
    const orvanta::FixedClock clock(std::chrono::system_clock::now(), orvanta::make_local_tm(2026, 12, 15));

    // The in-memory pair works on bytes loaded up front.
    std::vector<std::string> contents;
    for (const std::string& p : paths) contents.push_back(orvanta::read_file_bytes(p).value_or(""));

    // Every loop produces a count that is checked, so no work can be optimised away and a
    // benchmark over files the inspection cannot read is caught.
    std::size_t sink = 0;
    auto read_only = [&] {
        for (const std::string& p : paths) sink += orvanta::read_file_bytes(p).value_or("").size();
    };
    // One context for all files: a fresh parser per document would charge the baseline for
    // set-up the agent does not pay per file.
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (parser == nullptr) return 1;
    auto parse_one = [&](const std::string& bytes) {
        xmlDoc* doc = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                        nullptr, kParseOptions);
        if (doc != nullptr) ++sink;
        xmlFreeDoc(doc);
    };
    int parsed = 0;
    auto read_and_parse = [&] {
        const std::size_t before = sink;
        for (const std::string& p : paths) parse_one(orvanta::read_file_bytes(p).value_or(""));
        parsed = static_cast<int>(sink - before);
    };
    int found = 0;
    auto inspect_files = [&] {
        found = 0;
        for (const std::string& p : paths) found += orvanta::extract_xml_info(p, clock).ano == "2024";
    };
    auto parse_memory = [&] {
        for (const std::string& bytes : contents) parse_one(bytes);
    };
    int found_memory = 0;
    auto inspect_memory = [&] {
        found_memory = 0;
        for (std::size_t i = 0; i < contents.size(); ++i) {
            found_memory += orvanta::inspect_xml_bytes(contents[i], paths[i], clock).ano == "2024";
        }
    };

    // One warm-up pass so every round finds the files in the page cache.
    read_only();
    std::vector<double> a, b, c, bm, cm;
    for (int round = 0; round < kRounds; ++round) {
        orvanta::bench::run_alternating(
            round,
            {[&] { a.push_back(seconds_of(read_only)); }, [&] { b.push_back(seconds_of(read_and_parse)); },
             [&] { c.push_back(seconds_of(inspect_files)); }, [&] { bm.push_back(seconds_of(parse_memory)); },
             [&] { cm.push_back(seconds_of(inspect_memory)); }});
    }
    xmlFreeParserCtxt(parser);
    if (parsed != count || found != count || found_memory != count) {
        std::fprintf(stderr, "sanity check failed: parsed %d, inspected %d/%d of %d\n", parsed, found,
                     found_memory, count);
        return 1;
    }

    auto rate = [count](double s) { return count / s; };
    const double ta = median(a), tb = median(b), tc = median(c), tbm = median(bm), tcm = median(cm);
    std::printf("median of %d rounds, files per second:\n", kRounds);
    std::printf("  (a)  read bytes only          %10.0f\n", rate(ta));
    std::printf("  (b)  read + libxml2 parse     %10.0f\n", rate(tb));
    std::printf("  (c)  extract_xml_info         %10.0f\n", rate(tc));
    std::printf("  (b') parse, bytes in memory   %10.0f\n", rate(tbm));
    std::printf("  (c') inspect_xml_bytes        %10.0f\n", rate(tcm));
    const auto cb = orvanta::bench::spread_of(orvanta::bench::per_round_ratios(c, b));
    const auto cbm = orvanta::bench::spread_of(orvanta::bench::per_round_ratios(cm, bm));
    const auto ab = orvanta::bench::spread_of(orvanta::bench::per_round_ratios(a, b));
    std::printf(
        "per-round ratios, median (min-max): c/b = %.3f (%.3f-%.3f)   c'/b' = %.3f (%.3f-%.3f)   "
        "a/b = %.3f   (goal c/b <= 1)\n",
        cb.median, cb.min, cb.max, cbm.median, cbm.min, cbm.max, ab.median);
    std::printf("(checksum %zu)\n", sink);
    return cb.median <= 1.0 ? 0 : 3;
}
