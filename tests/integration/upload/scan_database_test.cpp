// A scan over a sync state database that cannot serve it: damaged, not a file, or on a full disk.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "full_disk_vfs.h"
#include "platform/utf8_path.h"
#include "standin_server.h"
#include "support/test_agent.h"
#include "upload/folder_sync.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

const std::string kUser = "ana";
const std::string kPassword = "senha";

std::string nfe(int n) {
    return "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe" + std::to_string(n) +
           "\"><ide><dhEmi>2024-03-05T10:00:00-03:00</dhEmi></ide><emit><CNPJ>11222333000181</CNPJ>"
           "</emit></infNFe></NFe></nfeProc>";
}

void exec(const fs::path& db_file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_to_utf8(db_file).c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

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
        fs::create_directories(db_file().parent_path());
    }

    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        return data;
    }

    fs::path watch() const { return agent.dir / "xml"; }
    fs::path db_file() const { return agent.dir / "db" / "sync_state.db"; }
    std::string failure_line(const std::string& what) const {
        return "Erro no banco de sincronizacao '" + db_file().string() + "': " + what +
               ". Varredura interrompida.";
    }

    testing::TestAgent agent;
    standin::StandinServer server;
    FolderSync& sync = agent.core.folder_sync();
};

struct DamageCase {
    const char* name;
    std::function<void(const fs::path& db_file)> damage;
    const char* what;  // what the line names
};

class DamagedDatabase : public ScanDatabase, public ::testing::WithParamInterface<DamageCase> {};

// One line names the failure, nothing is sent, and the database is left exactly as it was.
TEST_P(DamagedDatabase, OneLineNothingSentFileUntouched) {
    GetParam().damage(db_file());
    const bool is_file = fs::is_regular_file(db_file());
    const std::string before = is_file ? read_file(db_file()) : std::string();

    EXPECT_FALSE(sync.do_sync());
    EXPECT_EQ(agent.messages(), std::vector<std::string>{failure_line(GetParam().what)});
    EXPECT_TRUE(server.requests().empty());
    if (is_file) {
        EXPECT_TRUE(read_file(db_file()) == before);
    } else {
        EXPECT_TRUE(fs::is_directory(db_file()));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(db_file().parent_path()), {}), 1)
        << "nothing added beside it";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedDatabase,
    ::testing::Values(
        DamageCase{"random_bytes",
                   [](const fs::path& f) {
                       std::string bytes(8192, '\0');
                       for (std::size_t i = 0; i < bytes.size(); ++i)
                           bytes[i] = static_cast<char>(i * 7919 % 251);
                       write_file(f, bytes);
                   },
                   "criacao da tabela: file is not a database"},
        DamageCase{"a_folder", [](const fs::path& f) { fs::create_directories(f / "x"); },
                   "abertura: unable to open database file"},
        DamageCase{
            "damaged_page",
            [](const fs::path& f) {
                exec(f,
                     "CREATE TABLE arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao "
                     "REAL, sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP);"
                     "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES ('/x', 1);");
                // The look-up goes through the primary key's index: garble its page.
                std::string bytes = read_file(f);
                ASSERT_EQ(bytes.size(), 3u * 4096);
                for (std::size_t i = 2 * 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
                write_file(f, bytes);
            },
            "consulta: database disk image is malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanDatabase, AFullDiskIsFoundBeforeTheFirstUploadAndNothingIsSentTwice) {
    ASSERT_TRUE(sync.do_sync());
    ASSERT_EQ(server.uploads().size(), 1u);
    write_file(watch() / "b.xml", nfe(2));
    const std::string before = read_file(db_file());
    {
        testing::FullDisk full(db_file().parent_path());
        const std::size_t lines = agent.messages().size();
        for (int press = 0; press < 2; ++press) {
            EXPECT_FALSE(sync.do_sync());
            EXPECT_EQ(agent.messages().back(), failure_line("teste de gravacao: database or disk is full"));
        }
        EXPECT_EQ(agent.messages().size(), lines + 2) << "one line per scan";
        EXPECT_EQ(server.uploads().size(), 1u) << "b.xml was not sent";
    }
    EXPECT_TRUE(read_file(db_file()) == before);
    EXPECT_EQ(agent.config.counter(Counter::Geral), 1);

    // Room again: b.xml goes, once.
    ASSERT_TRUE(sync.do_sync());
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 2 | Enviados: 1");
    EXPECT_EQ(server.uploads().size(), 2u);
}

}  // namespace
}  // namespace orvanta
