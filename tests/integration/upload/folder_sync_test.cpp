#include "upload/folder_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "agent/agent_runtime.h"
#include "agent/agent_timeouts.h"
#include "config/settings.h"
#include "platform/utf8_path.h"
#include "standin_server.h"
#include "support/test_agent.h"
#include "text/trim.h"
#include "unit/upload/no_shared_memory_vfs.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;
using Rows = std::vector<std::pair<std::string, double>>;

// The user goes out as ISO-8859-1 header bytes.
const std::string kUser = "Jos\xC3\xA9";
// The inner space has to survive in the header, which the first scenario compares whole.
const std::string kPassword = "se nha";
const std::string kCnpjA = "11222333000181";
const std::string kCnpjB = "98765432000198";

// The text ends in CRLF so that the body comparison notices a lost line end. The first line break,
// right after the declaration, is where the size test inserts its padding. A dh_emi of
// 2024-03-05T10:00:00-03:00 is expected to be filed as year 2024, month 03.
std::string nfe(const std::string& cnpj, const std::string& dh_emi) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<nfeProc xmlns=\"http://www.portalfiscal.inf.br/nfe\"><NFe><infNFe Id=\"NFe1\"><ide><dhEmi>" +
           dh_emi + "</dhEmi></ide><emit><CNPJ>" + cnpj + "</CNPJ></emit></infNFe></NFe></nfeProc>\r\n";
}

// Here the root is CTe itself, with no wrapper around it as in nfe(), and the upload's type has to
// come out as CTe.
std::string cte(const std::string& cnpj, const std::string& dh_emi) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<CTe xmlns=\"http://www.portalfiscal.inf.br/cte\"><infCte Id=\"CTe1\"><ide><dhEmi>" +
           dh_emi + "</dhEmi></ide><emit><CNPJ>" + cnpj + "</CNPJ></emit></infCte></CTe>";
}

// Sets a file's modification time and returns it as the file system kept it (Windows keeps
// steps of 100 ns), written the way the scan's rows hold it: seconds plus nanoseconds * 1e-9.
double set_mtime(const fs::path& file, long long whole_seconds, long fraction_ns) {
    using namespace std::chrono;
    const sys_time<nanoseconds> wanted{seconds(whole_seconds) + nanoseconds(fraction_ns)};
    // file_clock may count from another epoch than the system clock, so the time is converted on
    // the way in and again on the way out.
    fs::last_write_time(file, file_clock::from_sys(wanted));
    const auto kept =
        duration_cast<nanoseconds>(file_clock::to_sys(fs::last_write_time(file)).time_since_epoch());
    // floor rounds down before 1970 too, so the remainder is never negative. The parts are turned
    // into doubles separately and then added: 1712345678 s and 123456789 ns give 1712345678.0 +
    // 0.123456789. Near that size a double moves in steps of about 0.24 microseconds, so a
    // different order of arithmetic could round differently and fail the exact comparisons with
    // the rows.
    const auto whole = floor<seconds>(kept);
    return static_cast<double>(whole.count()) + static_cast<double>((kept - whole).count()) * 1e-9;
}

// Opens the database read-only, so that looking never creates it. A missing file or a missing
// table both give an empty result; tests that care whether the file exists ask the file system.
// Ordering by rowid shows the rows in the order they were inserted.
Rows rows_of(const fs::path& db_file) {
    Rows rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_to_utf8(db_file).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT caminho, ultima_modificacao FROM arquivos_sincronizados ORDER BY rowid",
                           -1, &st, nullptr);
        // A failed prepare leaves st null: the loop is passed over and finalizing null does
        // nothing.
        while (st && sqlite3_step(st) == SQLITE_ROW) {
            // SQLite's text pointer lasts only until the next step, so the path is copied into a
            // string here.
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                              sqlite3_column_double(st, 1));
        }
        sqlite3_finalize(st);
    }
    // Stands outside the if because a failed open usually still hands back a handle that must be
    // closed.
    sqlite3_close(db);
    return rows;
}

class FolderSyncTest : public ::testing::Test {
protected:
    // The order matters: the server runs before its address is put in the settings, and the agent
    // loads before the record and settings are filled, so the test's values come last. User and
    // password match the account given by service(); a test that wants a 401 takes them out again.
    FolderSyncTest() : server(service()) {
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
    }

    // Static because the constructor calls it in the initializer list, before the object is
    // complete.
    static standin::StandinData service() {
        standin::StandinData data;
        data.accounts.push_back({kUser, kPassword});
        return data;
    }

    fs::path watch() const { return agent.dir / "xml"; }
    fs::path db_file() const { return agent.dir / "sync_state.db"; }

    // NOTA.XML and sub/a.xml and the diacritics folder are sent; the rest is ignored or pruned.
    void write_scenario_tree() {
        // The extension counts in any letter case, while .bak and .xmlx after the same stem do
        // not. The two homologacao folders show that the word prunes in any case and also in the
        // middle of a longer name.
        write_file(watch() / "NOTA.XML", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
        write_file(watch() / "nota.xml.bak", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
        write_file(watch() / "nota.xmlx", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
        write_file(watch() / "Homologacao" / "h1.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
        write_file(watch() / "sub" / "a.xml", cte(kCnpjB, "2023-11-30T23:59:59-03:00"));
        write_file(watch() / "sub" / "NFe_HOMOLOGACAO_2024" / "h2.xml",
                   nfe(kCnpjA, "2024-01-01T00:00:00-03:00"));
        // The accented spelling is a different byte sequence from homologacao, so this folder is
        // not pruned and b.xml is sent. path_from_utf8 keeps the name intact on Windows, where a
        // narrow string would be read in the system's code page.
        write_file(watch() / "sub" / path_from_utf8("homologa\xC3\xA7\xC3\xA3o") / "b.xml",
                   nfe(kCnpjB, "2025-07-01T08:00:00-03:00"));
        // Set after the writes, since writing the file would replace the time.
        nota_time = set_mtime(watch() / "NOTA.XML", 1712345678, 123456789);
    }

    // A file's key in the scan's rows: the watch folder's text and the relative path, joined with
    // the system's separator.
    std::string path_text(std::string rel) const {
        const char separator = static_cast<char>(fs::path::preferred_separator);
        std::replace(rel.begin(), rel.end(), '/', separator);
        return watch().string() + separator + rel;
    }

    long long counter(Counter which) { return agent.config.counter(which); }

    // Messages pile up over a test. Take the count before a scan and pass it here to see that
    // scan's lines alone; first must not exceed the present count.
    std::vector<std::string> messages_since(std::size_t first) const {
        const std::vector<std::string> all = agent.messages();
        return std::vector<std::string>(all.begin() + static_cast<long>(first), all.end());
    }

    // Reads the saved file and not the record in memory. The default of -1 keeps a missing key
    // from passing as a count of zero.
    long long counter_on_disk(const char* key) {
        return nlohmann::json::parse(read_file(agent.dir / CONFIG_FILE)).value(key, -1LL);
    }

    // Both limits lie well below the 3 s delay of the never_answers case, so that case ends in a
    // timeout and not in a late answer.
    static AgentTimeouts short_timeouts() {
        AgentTimeouts timeouts = testing::test_agent_timeouts();
        timeouts.upload = {std::chrono::milliseconds(2000), std::chrono::milliseconds(300)};
        return timeouts;
    }

    // Must stay declared before sync, which refers into agent.core: members are built in this
    // order and destroyed in reverse.
    testing::TestAgent agent{current_build(), short_timeouts()};
    standin::StandinServer server;
    FolderSync& sync = agent.core.folder_sync();
    double nota_time = 0;  // NOTA.XML's, once write_scenario_tree set it
};

// Seven files are written and three go out. The expected lines also fix the order: the watch
// folder's own file first, then sub, then the folder below it.
TEST_F(FolderSyncTest, ScenarioSendsEachXmlOnceWithExactBodyAndHeaders) {
    write_scenario_tree();
    ASSERT_TRUE(sync.do_sync().completed);

    EXPECT_EQ(agent.messages(), (std::vector<std::string>{
                                    "Analisando: NOTA.XML...",
                                    "  -> Sucesso: NOTA.XML (" + kCnpjA + "/NFe)",
                                    "Analisando: a.xml...",
                                    "  -> Sucesso: a.xml (" + kCnpjB + "/CTe)",
                                    "Analisando: b.xml...",
                                    "  -> Sucesso: b.xml (" + kCnpjB + "/NFe)",
                                    "Varredura finalizada. Escaneados: 3 | Enviados: 3",
                                }));

    const Rows rows = rows_of(db_file());
    ASSERT_EQ(rows.size(), 3u);
    // An exact comparison of doubles, which holds because set_mtime builds its value with the same
    // arithmetic as the scan.
    EXPECT_EQ(rows[0], (std::pair<std::string, double>{path_text("NOTA.XML"), nota_time}));
    EXPECT_EQ(rows[1].first, path_text("sub/a.xml"));
    EXPECT_EQ(rows[2].first, path_text("sub/homologa\xC3\xA7\xC3\xA3o/b.xml"));

    EXPECT_EQ(counter(Counter::Geral), 3);
    EXPECT_EQ(counter(Counter::Diario), 3);
    // Compared on disk as well, so the counts must have been saved by the time the scan returns.
    EXPECT_EQ(counter_on_disk("contador_geral"), 3);
    EXPECT_EQ(counter_on_disk("contador_diario"), 3);
    EXPECT_EQ(agent.events.counter_refreshes, 3);

    const auto requests = server.requests_to("/api/upload-xml");
    ASSERT_EQ(requests.size(), 3u);
    // The boundary is rebuilt from the agent's clock, so this works only while that clock reads
    // the same here as it did during the scan.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(agent.clock.now().time_since_epoch()).count();
    const std::string boundary = "----OrvantaSync" + std::to_string(ms);
    // Fifteen characters of prefix and thirteen digits, the length of a count of milliseconds for
    // dates from 2001 to 2286.
    ASSERT_EQ(boundary.size(), 15u + 13u);
    // The file ends in CRLF and the multipart format adds another before the next boundary. Both
    // must be in the body: dropping one would alter the file.
    const std::string file = read_file(watch() / "NOTA.XML");
    const std::string expected =
        "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"NOTA.XML\"\r\n" +
        "Content-Type: application/xml\r\n\r\n" + file + "\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"cnpj\"\r\n\r\n" + kCnpjA + "\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"tipo\"\r\n\r\nNFe\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"ano\"\r\n\r\n2024\r\n" + "--" + boundary +
        "\r\nContent-Disposition: form-data; name=\"mes\"\r\n\r\n03\r\n" + "--" + boundary + "--\r\n";
    const standin::ReceivedRequest& first = requests[0];
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.body, expected);
    EXPECT_EQ(first.header("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(first.header("Content-Type"), "multipart/form-data; boundary=" + boundary);
    // The accented letter is two bytes, C3 A9, in kUser but the single byte E9 in ISO-8859-1.
    EXPECT_EQ(first.header("X-Orvanta-User"), "Jos\xE9");
    EXPECT_EQ(first.header("X-Orvanta-Pass"), kPassword);
    EXPECT_EQ(first.header("X-Orvanta-CNPJ"), kCnpjA);
    // The CNPJ header follows the file being sent, not the account or the first file.
    EXPECT_EQ(requests[1].header("X-Orvanta-CNPJ"), kCnpjB);

    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[1].filename, "a.xml");
    EXPECT_EQ(uploads[1].tipo, "CTe");
    // In UTC this moment, 23:59:59 at -03:00 on 30 November, is already 1 December. Getting month
    // 11 shows that the date is taken as written, without conversion.
    EXPECT_EQ(uploads[1].ano + "/" + uploads[1].mes, "2023/11");
    EXPECT_EQ(uploads[2].filename, "b.xml");
    EXPECT_EQ(uploads[2].ano + "/" + uploads[2].mes, "2025/07");
}

// Files of ordinary size go out from the bytes read once, larger ones are read again as they go
// out: either way the service gets exactly the file, filed under what the file says.
TEST_F(FolderSyncTest, FilesEitherSideOfTheHeldSizeGoOutExactly) {
    // Taken from the class, so the sizes follow if the limit changes. One byte below, exactly at
    // and one byte above catch an off-by-one in the choice of path, and three times the limit
    // covers a file read in several pieces or more.
    const std::size_t bound = FolderSync::kHeldWholeBytes;
    const std::string base = nfe(kCnpjA, "2024-03-05T10:00:00-03:00");
    std::map<std::string, std::string> files;  // name -> bytes
    for (const std::size_t size : {bound - 1, bound, bound + 1, 3 * bound}) {
        // The marks that open and close an XML comment take four and three characters, the 7
        // subtracted below, so base + 7 + (size - base - 7) is size. The subtraction is unsigned:
        // the smallest size has to be at least seven bytes above the base. The padding goes after
        // the first line because an XML declaration must come first in the document.
        std::string xml = base;
        // A comment after the declaration pads the document to the size wanted.
        xml.insert(xml.find('\n') + 1, "<!--" + std::string(size - base.size() - 7, 'x') + "-->");
        ASSERT_EQ(xml.size(), size);
        const std::string name = "n" + std::to_string(size) + ".xml";
        write_file(watch() / name, xml);
        files[name] = xml;
    }
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 4 | Enviados: 4");
    const auto uploads = server.uploads();
    ASSERT_EQ(uploads.size(), files.size());
    // Matched by name, so the test does not depend on the order in which the folder is listed.
    for (const standin::StoredUpload& upload : uploads) {
        SCOPED_TRACE(upload.filename);
        // Asserted before the lookup, because operator[] on a map would quietly add an empty entry
        // for an unknown name.
        ASSERT_TRUE(files.contains(upload.filename));
        EXPECT_EQ(upload.content, files[upload.filename]);
        EXPECT_EQ(upload.cnpj, kCnpjA);
        EXPECT_EQ(upload.ano + "/" + upload.mes, "2024/03");
    }
    EXPECT_EQ(rows_of(db_file()).size(), files.size());
}

// Four scans of one tree, sending 3, 0, 1 and 3 files. The messages are cut at the count noted
// before a scan, because the agent keeps those of earlier ones.
TEST_F(FolderSyncTest, RescansSendOnlyWhatChangedOrIsWrittenDifferently) {
    write_scenario_tree();
    ASSERT_TRUE(sync.do_sync().completed);
    const auto sent_first = server.requests_to("/api/upload-xml").size();

    // Unchanged: only the closing line, no request, no counting.
    std::size_t before = agent.messages().size();
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(messages_since(before),
              std::vector<std::string>{"Varredura finalizada. Escaneados: 3 | Enviados: 0"});
    EXPECT_EQ(server.requests_to("/api/upload-xml").size(), sent_first);

    // A new time on the same bytes is a change; only that file goes again.
    const double new_time = set_mtime(watch() / "sub" / "a.xml", 1712345679, 1);
    before = agent.messages().size();
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(messages_since(before),
              (std::vector<std::string>{"Analisando: a.xml...", "  -> Sucesso: a.xml (" + kCnpjB + "/CTe)",
                                        "Varredura finalizada. Escaneados: 3 | Enviados: 1"}));
    // The row was replaced as a whole (so it moves to the end) with the new time.
    EXPECT_EQ(rows_of(db_file()).back(), (std::pair<std::string, double>{path_text("sub/a.xml"), new_time}));

    // The same tree through another spelling of the folder makes other keys.
    agent.settings.watch_folder_var.set("  " + (agent.dir / "xml" / ".." / "xml").string() + "\t");
    // The blanks and the tab around the setting are trimmed, but the ".." inside it is not
    // resolved. The keys therefore differ from the stored ones and all three files look new.
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 3 | Enviados: 3");
    const Rows rows = rows_of(db_file());
    // Three rows under the old spelling stay and three under the new one join them. Index 3 is
    // thus the first file of this last scan.
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[3].first, (agent.dir / "xml" / ".." / "xml" / "NOTA.XML").string());
    // 3 + 0 + 1 + 3 uploads, with the counter refreshed once for each.
    EXPECT_EQ(counter(Counter::Geral), 7);
    EXPECT_EQ(agent.events.counter_refreshes, 7);
}

// Guards the format of the stored time and key. If either were computed differently, users with an
// existing database would see every file sent again.
TEST_F(FolderSyncTest, RowOfAnEarlierInstallationIsRecognisedUnchanged) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    const double stat_time = set_mtime(watch() / "n.xml", 1700000000, 987654321);
    {
        // Written the way earlier installations did: the double they computed from the stat.
        sqlite3* db = nullptr;
        // The file does not exist yet, so this open creates it. The scan then finds the table
        // already there and has to work with it.
        ASSERT_EQ(sqlite3_open(path_to_utf8(db_file()).c_str(), &db), SQLITE_OK);
        sqlite3_exec(
            db,
            "CREATE TABLE arquivos_sincronizados (caminho TEXT PRIMARY KEY, ultima_modificacao REAL, "
            "sincronizado_em TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db,
                           "INSERT INTO arquivos_sincronizados (caminho, ultima_modificacao) VALUES (?, ?)",
                           -1, &ins, nullptr);
        const std::string key = path_text("n.xml");
        sqlite3_bind_text(ins, 1, key.c_str(), -1, SQLITE_TRANSIENT);
        // Bound as a double, unrounded, because a difference in the last bit would already count
        // as a change.
        sqlite3_bind_double(ins, 2, stat_time);
        ASSERT_EQ(sqlite3_step(ins), SQLITE_DONE);
        sqlite3_finalize(ins);
        // Closed before the scan so that no connection of the test's own is left holding the
        // database.
        sqlite3_close(db);
    }
    ASSERT_TRUE(sync.do_sync().completed);
    // No "Analisando" line: an unchanged file is counted as scanned but not opened for sending.
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Varredura finalizada. Escaneados: 1 | Enviados: 0"});
    EXPECT_TRUE(server.requests_to("/api/upload-xml").empty());
}

// The word counts in the watch folder's own name too, not only below it. The files are not even
// counted as scanned, and the scan still completes.
TEST_F(FolderSyncTest, WatchFolderWhosePathNamesHomologacaoSendsNothing) {
    const fs::path w = agent.dir / "NFe_Homologacao";
    write_file(w / "a.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    write_file(w / "s" / "b.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    agent.settings.watch_folder_var.set(w.string());
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Varredura finalizada. Escaneados: 0 | Enviados: 0"});
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FolderSyncTest, CredentialsComeFromTheSavedRecordAndAlwaysGo) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    // Placed in the settings only. If the scan took the user from there, the header below would
    // carry this text and not be empty.
    agent.settings.username_var.set("typed but not saved");
    agent.config.with_record([](ConfigStore::Record& r) {
        r.erase(keys::USERNAME);
        r.erase(keys::PASSWORD);
    });
    ASSERT_TRUE(sync.do_sync().completed);
    const auto requests = server.requests_to("/api/upload-xml");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-Orvanta-User"), "");
    EXPECT_EQ(requests[0].header("X-Orvanta-Pass"), "");
    // Index 1 is the outcome line, after "Analisando". The empty pair matches no account of the
    // service, so its answer is 401.
    EXPECT_EQ(agent.messages()[1], "  -> Falha de API (401) para n.xml: Credenciais invalidas");
    // A refused file gets no row, so a later scan with proper credentials will try it again.
    EXPECT_TRUE(rows_of(db_file()).empty());
    EXPECT_EQ(counter(Counter::Geral), 0);
}

struct AnswerCase {
    const char* name;
    standin::Fault fault;
    // Compared as a prefix, so a case can leave out an ending that is not fixed, such as the
    // system's wording for a dropped connection.
    std::string line;  // the line after "Analisando"
};

class UploadAnswer : public FolderSyncTest, public ::testing::WithParamInterface<AnswerCase> {};

// Whatever goes wrong with one upload, the scan itself completes, reports the file in a single
// line and leaves no row and no count.
TEST_P(UploadAnswer, OneLineNoRowNoCount) {
    const AnswerCase& c = GetParam();
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    server.inject("/api/upload-xml", c.fault);
    ASSERT_TRUE(sync.do_sync().completed);
    const auto messages = agent.messages();
    // Asserted, since the lines after it index up to 2.
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], "Analisando: n.xml...");
    EXPECT_EQ(messages[1].substr(0, c.line.size()), c.line);
    EXPECT_EQ(messages[2], "Varredura finalizada. Escaneados: 1 | Enviados: 0");
    EXPECT_TRUE(rows_of(db_file()).empty());
    EXPECT_EQ(counter(Counter::Geral), 0);
    EXPECT_EQ(agent.events.counter_refreshes, 0);

    // Nothing was recorded, so the next scan tries again (and this time the service takes it).
    server.clear_faults();
    // Success here proves that the failure left nothing behind that would hold the file back.
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 1 | Enviados: 1");
}

// Shared start of the lines for failures without a usable answer: timeouts, lost connections and
// bodies under status 200 that cannot be read.
const std::string kNet = "  -> Erro de rede/leitura para n.xml: ";

// An answer whose "erro" is an array nested `levels` deep.
std::string nested_erro(std::size_t levels) {
    // For two levels this gives {"erro":[[1]]}. The enclosing object adds one level more.
    return "{\"erro\":" + std::string(levels, '[') + "1" + std::string(levels, ']') + "}";
}

// The status decides the wording. Under 200, readable JSON without success is a server error and
// an unreadable body is a network or reading error. Under any other status the line names the
// status, even if the body is HTML, cut short or nested too deeply. The million-level answer is
// about 2 MB, below the 8 MB limit, so it is the depth that stops it; a parser recursing that far
// could exhaust the stack.
INSTANTIATE_TEST_SUITE_P(
    Table, UploadAnswer,
    ::testing::Values(
        AnswerCase{"only_erro", standin::Fault::respond(200, R"({"erro":"Cota excedida"})"),
                   "  -> Erro no servidor para n.xml: Cota excedida"},
        AnswerCase{"empty_object", standin::Fault::respond(200, "{}"),
                   "  -> Erro no servidor para n.xml: erro desconhecido"},
        AnswerCase{"unauthorised", standin::Fault::respond(401, R"({"error":"Credenciais invalidas"})"),
                   "  -> Falha de API (401) para n.xml: Credenciais invalidas"},
        AnswerCase{"bad_gateway_html",
                   standin::Fault::respond(502, "<html><body>502</body></html>", "text/html"),
                   "  -> Falha de API (502) para n.xml"},
        AnswerCase{"server_error_neither_key", standin::Fault::respond(500, R"({"detalhe":"x"})"),
                   "  -> Falha de API (500) para n.xml: erro desconhecido"},
        AnswerCase{"success_not_json", standin::Fault::not_json(200), kNet + "resposta JSON invalida"},
        AnswerCase{"success_not_utf8", standin::Fault::not_utf8(200), kNet + "resposta nao e UTF-8"},
        AnswerCase{"never_answers", standin::Fault::delay_by(std::chrono::seconds(3)),
                   kNet + "tempo esgotado"},
        AnswerCase{"dropped", standin::Fault::drop(), kNet},
        AnswerCase{"server_error_body_cut", standin::Fault::cut_body(500, R"({"error":"Disco ch)"),
                   "  -> Falha de API (500) para n.xml"},
        AnswerCase{"endless_answer", standin::Fault::endless_body(200),
                   kNet + "resposta maior que o limite de 8 MB"},
        AnswerCase{"redirect_not_followed", standin::Fault::redirect_chain(1, "/api/upload-xml", 302),
                   "  -> Falha de API (302) para n.xml"},
        AnswerCase{"nested_100_levels", standin::Fault::respond(200, nested_erro(100)),
                   kNet + "resposta JSON invalida: mais de 64 niveis aninhados"},
        AnswerCase{"nested_10000_levels_refused", standin::Fault::respond(400, nested_erro(10'000)),
                   "  -> Falha de API (400) para n.xml"},
        AnswerCase{"nested_1000000_levels", standin::Fault::respond(200, nested_erro(1'000'000)),
                   kNet + "resposta JSON invalida: mais de 64 niveis aninhados"}),
    [](const auto& info) { return std::string(info.param.name); });

struct OddName {
    const char* name;
    // UTF-8 bytes, converted to a path for writing and compared unconverted with the name the
    // service read back.
    std::string file_name;
    bool posix_only;  // a name Windows cannot hold
};

class OddFileName : public FolderSyncTest, public ::testing::WithParamInterface<OddName> {};

// Whatever the name, the service reads back the same name and the part carries the same two
// header lines: nothing in a name ends the quoted value or adds a header.
TEST_P(OddFileName, ReachesTheServiceWholeAndAddsNoHeader) {
    const OddName& c = GetParam();
#ifdef _WIN32
    if (c.posix_only) GTEST_SKIP() << "Windows file names cannot hold this";
#endif
    write_file(watch() / path_from_utf8(c.file_name), nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    ASSERT_TRUE(sync.do_sync().completed);
    const auto uploads = server.uploads();
    // If the upload is missing, the failure text shows the agent's outcome line, which says why.
    ASSERT_EQ(uploads.size(), 1u) << agent.messages().at(1);
    EXPECT_EQ(uploads[0].filename, c.file_name);
    EXPECT_EQ(uploads[0].cnpj, kCnpjA);
    const std::string body = server.requests_to("/api/upload-xml").at(0).body;
    // Everything before the first blank line is the head of the file part, without the CRLF that
    // ends its last header. Three lines therefore hold two separators.
    const std::string part_head = body.substr(0, body.find("\r\n\r\n"));
    std::size_t lines = 0;
    // Continuing at at + 1 steps past the carriage return just found, so no pair is counted twice.
    for (std::size_t at = part_head.find("\r\n"); at != std::string::npos;
         at = part_head.find("\r\n", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u) << part_head;  // boundary, Content-Disposition, Content-Type
    EXPECT_EQ(part_head.find('\n'), part_head.find("\r\n") + 1);
}

// The names try to close the quoted value, start a header of their own or pass as a second
// parameter. The last one is 251 + 4 = 255 bytes, the longest name many file systems allow.
INSTANTIATE_TEST_SUITE_P(
    Table, OddFileName,
    ::testing::Values(OddName{"quote_semicolon_backslash", "aspas\"e;barra\\.xml", true},
                      OddName{"carriage_return_line_feed", "a\r\nX-Injetado: 1\n.xml", true},
                      OddName{"semicolon_and_equals", "nota; filename=outra.xml", false},
                      OddName{"accents", "nota fiscal \xC3\xA7\xC3\xA3o \xC3\xA9.xml", false},
                      OddName{"bytes_255", std::string(251, 'n') + ".xml", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A 303 asks the client to repeat with GET at the new address, unlike the 302 in the table above.
TEST_F(FolderSyncTest, RedirectIsNotFollowed) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    server.inject("/api/upload-xml", standin::Fault::redirect_chain(1, "/elsewhere", 303));
    ASSERT_TRUE(sync.do_sync().completed);
    // Counts requests to every path, since a followed redirect would arrive at /elsewhere and not
    // at the upload address.
    ASSERT_EQ(server.requests().size(), 1u);  // no GET went to the redirect's target
    EXPECT_EQ(agent.messages()[1], "  -> Falha de API (303) para n.xml");
}

// Skipping leaves no row, so the second scan reads the file again and repeats the same three
// lines.
TEST_F(FolderSyncTest, FileWithoutCnpjIsSkippedAtEveryScanWithoutARequest) {
    write_file(watch() / "sem.xml", "<nfeProc><NFe><infNFe><ide/></infNFe></NFe></nfeProc>");
    for (int scan = 0; scan < 2; ++scan) ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(), (std::vector<std::string>{
                                    "Analisando: sem.xml...", "  -> CNPJ nao encontrado em sem.xml, pulando.",
                                    "Varredura finalizada. Escaneados: 1 | Enviados: 0",
                                    "Analisando: sem.xml...", "  -> CNPJ nao encontrado em sem.xml, pulando.",
                                    "Varredura finalizada. Escaneados: 1 | Enviados: 0"}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FolderSyncTest, AddressProblemsAreNetworkFailures) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    // An empty address, a blank one and text that is no URL. Each counts as a failed upload, and
    // the scan still runs to its closing line.
    for (const std::string url : {"", "   ", "nao e um endereco"}) {
        agent.settings.api_url_var.set(url);
        ASSERT_TRUE(sync.do_sync().completed);
        // Counted from the end because the messages of earlier rounds remain: the last line closes
        // the scan, the one before it is the file's outcome.
        EXPECT_EQ(agent.messages().end()[-2].substr(0, kNet.size()), kNet) << url;
    }
    // C2 A0 is a no-break space in UTF-8, which has to be trimmed like the plain one in front. The
    // file still goes out because the three failed rounds recorded nothing.
    agent.settings.api_url_var.set(" " + server.upload_url() + "\xC2\xA0");
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages().back(), "Varredura finalizada. Escaneados: 1 | Enviados: 1");
}

TEST_F(FolderSyncTest, MissingWatchFolderCreatesNoDatabase) {
    for (const std::string& w : {std::string(), std::string("  "), (agent.dir / "nao_existe").string()}) {
        agent.settings.watch_folder_var.set(w);
        EXPECT_FALSE(sync.do_sync().completed);
        // The message shows the trimmed text, so both the empty and the blank setting appear as
        // ''.
        EXPECT_EQ(agent.messages().back(), "Erro: Pasta local '" + trim(w) + "' nao encontrada.");
    }
    // The folder is checked before the database is opened; the other order would leave an empty
    // database behind.
    EXPECT_FALSE(fs::exists(db_file()));
}

// The path exists, so this is not the missing-folder error: the scan completes, finds nothing and
// has already created its database.
TEST_F(FolderSyncTest, WatchPathNamingAFileScansNothing) {
    write_file(agent.dir / "one.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    agent.settings.watch_folder_var.set((agent.dir / "one.xml").string());
    EXPECT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Varredura finalizada. Escaneados: 0 | Enviados: 0"});
    EXPECT_TRUE(fs::exists(db_file()));
}

TEST_F(FolderSyncTest, FileWhoseTimeCannotBeReadIsFoundButPassedOverSilently) {
    fs::create_directories(watch());
    try {
        // The target is never written. Reading the time follows the link and fails, so the name
        // adds to the scanned count but gets no "Analisando" line.
        fs::create_symlink(agent.dir / "gone.xml", watch() / "dangling.xml");
    } catch (const fs::filesystem_error&) {
        // Windows grants symbolic links to some accounts only, and Wine to none.
        GTEST_SKIP() << "this system refuses symbolic links";
    }
    ASSERT_TRUE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(),
              std::vector<std::string>{"Varredura finalizada. Escaneados: 1 | Enviados: 0"});
}

TEST_F(FolderSyncTest, DatabaseThatCannotBeOpenedLeavesTheScan) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    // A directory stands where the database should be, which SQLite cannot open.
    fs::create_directories(agent.dir / "a_folder.db");
    agent.config.with_record(
        [&](ConfigStore::Record& r) { r[keys::DB_FILE] = (agent.dir / "a_folder.db").string(); });
    EXPECT_FALSE(sync.do_sync().completed);
    EXPECT_EQ(agent.messages(), std::vector<std::string>{"Erro no banco de sincronizacao '" +
                                                         (agent.dir / "a_folder.db").string() +
                                                         "': abertura: unable to open database file. "
                                                         "Varredura interrompida."});
    // Without its rows the scan could not tell what was already sent, so it stops before the first
    // request.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FolderSyncTest, ReadOnlyConfigurationAfterAcceptedUploadIsSilent) {
    write_file(watch() / "n.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    const std::string before = read_file(agent.dir / CONFIG_FILE);
    // The upload is accepted, but the new counts cannot be written to the configuration file.
    fs::permissions(agent.dir / CONFIG_FILE,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ASSERT_TRUE(sync.do_sync().completed);
    fs::permissions(agent.dir / CONFIG_FILE, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(agent.messages(),
              (std::vector<std::string>{"Analisando: n.xml...", "  -> Sucesso: n.xml (" + kCnpjA + "/NFe)",
                                        "Varredura finalizada. Escaneados: 1 | Enviados: 1"}));
    // The count goes up in memory while the file keeps its old bytes, and the row is still
    // recorded, so the file is not sent a second time.
    EXPECT_EQ(counter(Counter::Geral), 1);
    EXPECT_EQ(read_file(agent.dir / CONFIG_FILE), before);
    EXPECT_EQ(rows_of(db_file()).size(), 1u);
}

TEST_F(FolderSyncTest, OverlappingScansSendEachFileOnce) {
    for (int i = 0; i < 4; ++i)
        write_file(watch() / ("n" + std::to_string(i) + ".xml"), nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    // Slow answers keep the first scan busy while the second one starts.
    server.inject("/api/upload-xml", standin::Fault::delay_by(std::chrono::milliseconds(100)).only(4));
    // The button's scan and the watcher's, as the runtime runs them: one after the other.
    AgentRuntime runtime(agent.core, agent.events);
    // Four answers of 100 ms each keep this scan busy well past the 50 ms pause, so the second
    // request arrives in the middle of it.
    ASSERT_TRUE(runtime.start(Operation::Upload));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    runtime.upload_runs().scan({});
    runtime.stop();
    EXPECT_TRUE(agent.events.last_result().completed);
    // If the scans ran side by side, both could find a file without a row and send it, giving more
    // than four uploads.
    EXPECT_EQ(server.uploads().size(), 4u);
    EXPECT_EQ(counter(Counter::Geral), 4);
}

// Where the write-ahead log cannot work, every accepted file is still recorded (on the rollback
// journal), and the slower journal is told in one line for the agent's life, not at every scan.
TEST_F(FolderSyncTest, WithoutTheLogTheScanRecordsAndSaysSoOnce) {
    // SQLite's write-ahead log normally needs shared memory between connections. This must be in
    // place before the first scan opens the database, and it lasts to the end of the test.
    testing::NoSharedMemory no_shm;
    write_file(watch() / "a.xml", nfe(kCnpjA, "2024-03-05T10:00:00-03:00"));
    ASSERT_TRUE(sync.do_sync().completed);
    // A second file makes the second scan write as well, so the warning has another chance to
    // appear and must not.
    write_file(watch() / "b.xml", nfe(kCnpjB, "2024-03-05T10:00:00-03:00"));
    ASSERT_TRUE(sync.do_sync().completed);

    const std::string line =
        "Aviso: banco de sincronizacao '" + db_file().string() +
        "' sem modo WAL (o SQLite nao oferece o modo WAL aqui); usando o diario comum, mais lento.";
    const auto all = agent.messages();
    EXPECT_EQ(std::count(all.begin(), all.end(), line), 1);
    EXPECT_EQ(rows_of(db_file()).size(), 2u);
    EXPECT_EQ(counter_on_disk("contador_geral"), 2);
}

}  // namespace
}  // namespace orvanta
