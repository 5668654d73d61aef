// Looking up a folder's files together gives what looking each one up gives.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "state/sync_state.h"
#include "support/test_agent.h"

namespace orvanta {
namespace {

using testing::TempDir;

bool same(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (std::isnan(*a) && std::isnan(*b)) || *a == *b;
}

void expect_same_as_one_by_one(SyncState& db, const std::vector<std::string>& paths) {
    const std::vector<std::optional<double>> together = db.lookup_all(paths);
    ASSERT_EQ(together.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_TRUE(same(together[i], db.lookup(paths[i]))) << paths[i];
    }
}

// A folder of files, some recorded, with rows around and between them: other folders, a
// sub-folder whose name sorts among the files, non-ASCII names (after "z" in UTF-8, before
// "n" in UTF-16LE),
// a row with no time, and files without rows.
std::vector<std::string> fill(SyncState& db, const std::string& folder, std::mt19937& rng, int files) {
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        const std::string name = (i % 7 == 0 ? "\xC4\x81" : "") + std::string("nfe_") +
                                 std::to_string(rng() % 100000) + (i % 5 == 0 ? ".XML" : ".xml");
        paths.push_back(folder + "/" + name);
        if (i % 3 != 0) db.record(paths.back(), 1700000000.0 + i + 0.25);
    }
    for (int i = 0; i < files; ++i) {
        db.record(folder + "/nfe_5/deep_" + std::to_string(i) + ".xml", 1.0);  // a sub-folder's rows
        db.record(folder + "x/nfe_" + std::to_string(i) + ".xml", 2.0);        // a neighbouring folder
    }
    return paths;
}

TEST(SyncStateBatch, SameAnswersAsOneByOne) {
    TempDir dir;
    SyncState db((dir / "s.db").string());
    std::mt19937 rng(7);
    for (int files : {1, 15, 16, 40, 300}) {
        const std::string folder = "/w/f" + std::to_string(files);
        std::vector<std::string> paths = fill(db, folder, rng, files);
        std::shuffle(paths.begin(), paths.end(), rng);  // the listing's order, not the index's
        expect_same_as_one_by_one(db, paths);
    }
}

// A row whose time is NULL (an earlier installation's) reads as NaN either way.
TEST(SyncStateBatch, RowWithoutTime) {
    TempDir dir;
    const auto file = dir / "s.db";
    std::vector<std::string> paths;
    {
        SyncState db(file.string());
        for (int i = 0; i < 20; ++i) {
            paths.push_back("/w/n" + std::to_string(i) + ".xml");
            db.record(paths.back(), i);
        }
    }
    sqlite3* raw = nullptr;
    sqlite3_open(file.string().c_str(), &raw);
    sqlite3_exec(raw,
                 "UPDATE arquivos_sincronizados SET ultima_modificacao = NULL WHERE caminho = '/w/n3.xml'",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    SyncState db(file.string());
    const auto together = db.lookup_all(paths);
    ASSERT_TRUE(together[3].has_value());
    EXPECT_TRUE(std::isnan(*together[3]));
    expect_same_as_one_by_one(db, paths);
}

// Many rows between a folder's first and last file (a large sub-folder sorting among them):
// the pass gives up and the rest is looked up one by one, with the same answers.
TEST(SyncStateBatch, LargeSubFolderAmongTheFiles) {
    TempDir dir;
    SyncState db((dir / "s.db").string());
    std::vector<std::string> paths;
    for (int i = 0; i < 20; ++i) {
        paths.push_back("/w/" + std::string(i < 10 ? "a" : "z") + std::to_string(i) + ".xml");
        if (i % 2 == 0) db.record(paths.back(), i);
    }
    for (int i = 0; i < 500; ++i) db.record("/w/m/" + std::to_string(i) + ".xml", 1.0);
    expect_same_as_one_by_one(db, paths);
}

// A database stored as UTF-16 sorts text otherwise; its answers are still right.
TEST(SyncStateBatch, Utf16Database) {
    TempDir dir;
    const auto file = dir / "u16.db";
    sqlite3* raw = nullptr;
    sqlite3_open(file.string().c_str(), &raw);
    sqlite3_exec(raw, "PRAGMA encoding='UTF-16le'", nullptr, nullptr, nullptr);
    sqlite3_exec(raw,
                 "CREATE TABLE arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
                 "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
                 nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    SyncState db(file.string());
    std::mt19937 rng(3);
    const std::vector<std::string> paths = fill(db, "/w/\xEF\xBC\xA1", rng, 40);
    expect_same_as_one_by_one(db, paths);
}

}  // namespace
}  // namespace orvanta
