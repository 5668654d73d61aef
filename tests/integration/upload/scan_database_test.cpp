// A scan over a sync state database that cannot serve it: damaged, not a file, or on a full disk.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "full_disk_vfs.h"
#include "platform/utf8_path.h"
#include "standin_server.h"
#include "state/sync_state.h"
#include "support/test_agent.h"
#include "upload/folder_sync.h"
#include "upload/folder_walk.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kUser = "ana";
const std::string kPassword = "senha";

// Only the Id depends on n, so nfe(1) and nfe(2) differ in content but share issuer and month.
std::string nfe(int n) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" + std::to_string(n) +
           "\"><ide><dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
           "</emit></infNFe></NFe></nfeProc>";
}

// Sets up an agent with one file to send, a.xml. The database has a folder to itself, so a test
// can fill that folder's disk or count its files without touching the rest of the agent's
// directory.
class ScanDatabase : public ::testing::Test {
protected:
    ScanDatabase() : server(service()) {
        server.start();
        agent.load();
        agent.config.with_record([&](ConfigStore::Record& r) {
            r[keys::USERNAME] = kUser;
            r[keys::PASSWORD] = kPassword;
            r[keys::DB_FILE] = db_file().string();
        });
        agent.config.save_config_file();
        agent.settings.watch_folder_var.set(watch().string());
        agent.settings.api_url_var.set(server.upload_url());
        write_file(watch() / "a.xml", nfe(1));
        // The tests place their own database file here before the first scan, so the folder must
        // already exist.
        fs::create_directories(db_file().parent_path());
    }

    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        return data;
    }

    fs::path watch() const { return agent.dir / "xml"; }
    fs::path db_file() const { return agent.dir / "db" / "sync_state.db"; }
    // Builds the whole line that ends a scan early. The what part joins the failed step and
    // SQLite's text, as in "abertura: unable to open database file".
    std::string failure_line(const std::string& what) const {
        return "Erro no banco de sincronizacao '" + db_file().string() + "': " + what +
               ". Varredura interrompida.";
    }

    testing::TestAgent agent;
    standin::StandinServer server;
    // Refers into agent, so it must be declared after it.
    FolderSync& sync = agent.core.folder_sync();
};

// A database with rows for the watch folder's a.xml and for 300 other paths, so that it spans
// a few dozen pages.
void make_database(const fs::path& f, const fs::path& a_xml) {
    SyncState state(path_to_utf8(f));
    for (int i = 0; i < 300; ++i)
        state.record("/outro/" + std::to_string(i) + std::string(100, 'x') + ".xml", 1.0);
    // Recorded with the file's current time, so a.xml counts as already sent. When a later scan
    // sends it again, these rows were not used. The file must exist, since the time is
    // dereferenced unchecked.
    state.record(path_to_utf8(a_xml), *current_modification_time(a_xml));
}

// Works on its own copy and stops at the end of the data: from 4 with count 4, a string of 6 bytes
// changes only in bytes 4 and 5.
std::string garbled(std::string bytes, std::size_t from, std::size_t count) {
    for (std::size_t i = from; i < from + count && i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
    return bytes;
}

// One way to spoil the database, with the text the agent must report for it. The name becomes part
// of the test's name, so it may hold only letters, digits and underscores.
struct DamageCase {
    const char* name;
    std::function<void(const fs::path& db_file, const fs::path& a_xml)> damage;
    const char* what;  // what the line names
};

class DamagedDatabase : public ScanDatabase, public ::testing::WithParamInterface<DamageCase> {};

// One line names the damage and where the file went, the file is kept aside as it was, and the
// scan goes on with a new database, sending the folder's files again.
TEST_P(DamagedDatabase, IsKeptAsideWithOneLineAndANewOneIsMade) {
    GetParam().damage(db_file(), watch() / "a.xml");
    // Read after the damage, because the file set aside must match the damaged bytes and not the
    // healthy database.
    const std::string before = read_file(db_file());

    EXPECT_TRUE(sync.do_sync().completed);

    // The name is compared whole, time suffix included, so the test depends on the agent's clock
    // giving exactly this moment.
    const fs::path aside = db_file().string() + ".danificado-20261215-102030";
    EXPECT_EQ(agent.messages().front(), "Erro: o banco de sincronizacao '" + db_file().string() +
                                            "' estava danificado (" + GetParam().what + "); guardado como '" +
                                            aside.string() +
                                            "' e substituido por um novo. Os arquivos da pasta monitorada "
                                            "serao enviados de novo.");
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 1 | Enviados: 1");
    EXPECT_EQ(server.uploads().size(), 1u);
    // EXPECT_TRUE on the comparison keeps a failure from printing the binary contents.
    EXPECT_TRUE(read_file(aside) == before) << "kept aside byte for byte";
    // The new database holds what was sent: the next scan sends nothing, and says nothing more.
    const std::size_t lines = agent.messages().size();
    EXPECT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages().size(), lines + 1);
    EXPECT_EQ(server.uploads().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(
        DamageCase{"empty", [](const fs::path& f, const fs::path&) { write_file(f, ""); }, "arquivo vazio"},
        DamageCase{"random_bytes",
                   [](const fs::path& f, const fs::path&) {
                       std::string bytes(8192, '\0');
                       // A fixed pattern, the same on every run. It begins 0, 138, 25, which is
                       // not the signature that opens an SQLite file.
                       for (std::size_t i = 0; i < bytes.size(); ++i)
                           bytes[i] = static_cast<char>(i * 7919 % 251);
                       write_file(f, bytes);
                   },
                   "o arquivo nao e um banco SQLite"},
        DamageCase{"truncated",
                   [](const fs::path& f, const fs::path& a_xml) {
                       make_database(f, a_xml);
                       const std::string bytes = read_file(f);
                       // Cuts at a page boundary: 24 pages of 4096 bytes become 12. The header
                       // still states the old page count, more than the file now holds, and SQLite
                       // calls that malformed.
                       write_file(f, bytes.substr(0, bytes.size() / 2 / 4096 * 4096));
                   },
                   "database disk image is malformed"},
        DamageCase{"garbage_page_in_the_middle",
                   [](const fs::path& f, const fs::path& a_xml) {
                       make_database(f, a_xml);
                       const std::string bytes = read_file(f);
                       // The expected text names page 13, so the file must have 24 or 25 pages:
                       // half of 24 is offset 49152, where page 13 starts when counting from 1.
                       // Changing the rows in make_database can move that number.
                       write_file(f, garbled(bytes, bytes.size() / 2 / 4096 * 4096, 4096));
                   },
                   "verificacao de integridade: Page 13: btreeInitPage() returns error code 11"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanDatabase, AFolderInItsPlaceGivesOneLineAndIsLeftAlone) {
    // The folder inside makes the directory non-empty, so a plain remove could not clear it away
    // unnoticed.
    fs::create_directories(db_file() / "x");
    EXPECT_FALSE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{failure_line("abertura: unable to open database file")});
    // The database is opened before the server is contacted at all, so not even a login request
    // goes out.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(fs::is_directory(db_file() / "x"));
}

TEST_F(ScanDatabase, ALogLostInACrashIsSaidAndWhatItHeldIsSentAgain) {
    // What a crash leaves after someone deleted the log: the file in log mode, the rows the log
    // held (a.xml's) missing from it.
    const fs::path crashed = agent.dir / "crash" / "sync_state.db";
    fs::create_directories(crashed.parent_path());
    {
        SyncState state(path_to_utf8(db_file()));
        state.record("/outro.xml", 1.0);
        state.record(path_to_utf8(watch() / "a.xml"), *current_modification_time(watch() / "a.xml"));
        ASSERT_TRUE(state.uses_wal());
        // Copied while state is still open: closing the last connection would move the log's rows
        // into the main file, and the copy would then lack nothing.
        fs::copy_file(db_file(), crashed);
    }
    fs::remove(db_file());
    fs::rename(crashed, db_file());
    ASSERT_FALSE(fs::exists(db_file().string() + "-wal"));

    EXPECT_TRUE(sync.do_sync().completed);

    EXPECT_EQ(agent.messages().front(),
              "Aviso: o banco de sincronizacao '" + db_file().string() +
                  "' perdeu o seu registro WAL numa interrupcao; os arquivos enviados pouco antes dela serao "
                  "enviados de novo.");
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 1 | Enviados: 1");
    EXPECT_EQ(server.uploads().size(), 1u);
    // A count of 1 also shows that no log or shared memory file remains beside the database after
    // the scan.
    EXPECT_EQ(std::distance(fs::directory_iterator(db_file().parent_path()), {}), 1)
        << "kept, not set aside: what it holds is whole";
}

TEST_F(ScanDatabase, AFullDiskIsFoundBeforeTheFirstUploadAndNothingIsSentTwice) {
    // Creates the database and sends a.xml on a disk with room, so that b.xml is the only file
    // still waiting when the disk fills.
    ASSERT_TRUE(sync.do_sync().completed);
    ASSERT_EQ(server.uploads().size(), 1u);
    write_file(watch() / "b.xml", nfe(2));
    const std::string before = read_file(db_file());
    {
        // Only connections opened inside this block meet the full disk, so the test needs each
        // scan to open the database anew. The watch folder lies elsewhere and stays writable.
        testing::FullDisk full(db_file().parent_path());
        const std::size_t lines = agent.messages().size();
        // The second scan shows that a repeated failure neither sends b.xml nor adds more than its
        // one line.
        for (int press = 0; press < 2; ++press) {
            EXPECT_FALSE(sync.do_sync().completed);
            EXPECT_EQ(agent.messages().back(), failure_line("teste de gravacao: database or disk is full"));
        }
        EXPECT_EQ(agent.messages().size(), lines + 2) << "one line per scan";
        EXPECT_EQ(server.uploads().size(), 1u) << "b.xml was not sent";
    }
    EXPECT_TRUE(read_file(db_file()) == before);
    // Still 1, for a.xml alone: the two failed scans counted nothing.
    EXPECT_EQ(agent.config.counter(Counter::Geral), 1);

    // Room again: b.xml goes, once.
    ASSERT_TRUE(sync.do_sync().completed);
    // Both files are scanned but only b.xml is sent, so the row for a.xml survived the full disk.
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 2 | Enviados: 1");
    EXPECT_EQ(server.uploads().size(), 2u);
}

}  // namespace
}  // namespace orvanta
