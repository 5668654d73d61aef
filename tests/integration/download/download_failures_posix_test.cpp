// The download run's failures that need the system's own file limits and permission bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "download_fixture.h"
#include "support/file_size_limit.h"
#include "support/without_override.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;
using testing::FileSizeLimit;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using testing::DownloadTest;

const std::string kAlfa = "Alfa Comercio Ltda - 11111111000111";

// The document is 8011 bytes (8000 plus 11 of tags) against a limit of 4096, so the write starts
// and then fails.
TEST_F(DownloadTest, AWriteThatFailsHalfWayLeavesNothingAndTheNextRunFetchesIt) {
    const std::string big = "<nfe>" + std::string(8000, 'n') + "</nfe>";
    server.update_data([&](standin::StandinData& d) {
        d.documentos.clear();
        d.add_document({{"chave", "G1"}, {"cnpj_empresa", "11111111000111"}, {"tipo_documento", "NFe"}}, big);
    });
    {
        // The limit is held by this object and ends with the block, so the second run can write
        // the file.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(download.do_download_notas().completed);
    }
    const Lines lines = agent.messages();
    const std::string file = (root() / kAlfa / "Matriz" / "NFe" / "G1.xml").string();
    // The reported path is that of the final file, G1.xml.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Download: falha ao baixar G1: nao foi possivel gravar '" + file +
                            "': arquivo grande demais"),
              lines.end());
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 0 | Erros: 1");
    EXPECT_EQ(tree(), Files{});
    // tree() lists files by walking the folder, but this also shows that the type folder was made
    // and is still empty.
    EXPECT_TRUE(fs::is_empty(root() / kAlfa / "Matriz" / "NFe"));
    EXPECT_EQ(agent.config.counter(Counter::DownloadGeral), 0);

    ASSERT_TRUE(download.do_download_notas().completed);
    EXPECT_EQ(agent.messages().back(), "Download concluido. Baixados novos: 1 | Erros: 0");
    // The whole tree is compared, so a leftover beside G1.xml would fail too.
    EXPECT_EQ(tree(), (Files{{kAlfa + "/Matriz/NFe/G1.xml", big}}));
}

TEST_F(DownloadTest, AReadOnlyTargetFolderLeavesNoFile) {
    const fs::path folder = root() / kAlfa / "Matriz" / "NFe";
    fs::create_directories(folder);
    // Read and execute let the folder be listed and entered, but no file can be created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    {
        // Root as well as any user: the run's thread is held to the folder's permissions.
        testing::WithoutPermissionOverride as_a_user;
        ASSERT_TRUE(download.do_download_notas().completed);
    }
    const Lines lines = agent.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                                // Here creating the file fails, not writing it. Only the folder is
                                // pinned; the name after the slash is left open.
                                return l.rfind("Download: falha ao baixar A1: nao foi possivel criar '" +
                                                   folder.string() + "/",
                                               0) == 0 &&
                                       l.ends_with("': permissao negada");
                            }),
              1)
        << ::testing::PrintToString(lines);
    // A1 is the one document bound for this folder: A2 goes to CTe, and the rest belong to other
    // branches.
    EXPECT_EQ(lines.back(), "Download concluido. Baixados novos: 4 | Erros: 1");
    EXPECT_TRUE(fs::is_empty(folder));
}

}  // namespace
}  // namespace orvanta
