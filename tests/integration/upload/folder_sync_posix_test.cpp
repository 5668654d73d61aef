// A file in the watch folder that this user may not read (POSIX permission bits).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/settings.h"
#include "standin_server.h"
#include "support/standin_fixture.h"
#include "support/test_agent.h"
#include "support/without_override.h"
#include "upload/folder_sync.h"

namespace orvanta {
namespace {

namespace fs = std::filesystem;

// Puts one unreadable file under a plainly named folder and one under a folder of fourteen digits.
// Both must end in the same read error, so neither the folder's name nor a missing CNPJ may change
// the message.
TEST(UnreadableFile, SaysSoWhetherOrNotItsPathCarriesACnpj) {
    testing::TestAgent agent;
    standin::StandinServer server(testing::small_service());
    server.start();
    agent.load();
    agent.settings.api_url_var.set(server.upload_url());
    const fs::path without_cnpj = agent.dir / "xml" / "sem-cnpj" / "nota.xml";
    const fs::path with_cnpj = agent.dir / "xml" / "11222333000181" / "outra.xml";
    for (const fs::path& file : {without_cnpj, with_cnpj}) {
        testing::write_file(file, "<nfeProc/>");
        // The bits are dropped after the write, which needs them.
        fs::permissions(file, fs::perms::none);
    }

    {
        // Root reads files whatever their permission bits say, so both attempts run inside this
        // guard's block. The checks come after it has ended.
        testing::WithoutPermissionOverride as_a_user;
        EXPECT_FALSE(agent.core.folder_sync().upload_file(without_cnpj.string()));
        EXPECT_FALSE(agent.core.folder_sync().upload_file(with_cnpj.string()));
    }

    EXPECT_EQ(agent.messages(), (std::vector<std::string>{
                                    "Analisando: nota.xml...",
                                    "  -> Erro de rede/leitura para nota.xml: sem permissao de leitura",
                                    "Analisando: outra.xml...",
                                    "  -> Erro de rede/leitura para outra.xml: sem permissao de leitura"}));
    // A file that could not be read must not reach the service, not even as an empty upload.
    EXPECT_TRUE(server.uploads().empty());
}

}  // namespace
}  // namespace orvanta
