// A delivery cut off by the system's own file size limit, which POSIX systems have and Windows
// does not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gfe_fixture.h"
#include "support/file_size_limit.h"

namespace orvanta::testing {
namespace {

using nlohmann::json;

json cte(const std::string& chave, const std::string& nome, const std::string& xml) {
    return {{"chave_acesso", chave}, {"xml_base64", standin::base64_encode(xml)}, {"nome_arquivo", nome}};
}

TEST_F(GfeRoundTest, AWriteThatFailsHalfWayLeavesNoPartOfTheDocument) {
    // The real replace, cut off by the system part-way through the temporary file as a full disk
    // cuts it off; the next document still fits.
    const std::string big(10000, 'x');
    set_pending(json::array({cte("A", "grande.xml", "<cte>" + big + "</cte>"), cte("B", "b.xml", "<b/>")}));
    write_file(folder() / "grande.xml", "<anterior/>");
    {
        FileSizeLimit limit(4096);
        EXPECT_TRUE(agent.core.gfe().do_gfe_sync().completed);
    }

    EXPECT_EQ(
        agent.messages(),
        (std::vector<std::string>{"GFE: erro ao gravar A_grande.xml: nao foi possivel criar ou substituir o "
                                  "arquivo na pasta de destino (arquivo grande demais)",
                                  delivered("b.xml"), closing(1, 2)}));
    EXPECT_EQ(names_in(folder()), (std::vector<std::string>{"b.xml", "grande.xml"}));
    EXPECT_EQ(read_file(folder() / "grande.xml"), "<anterior/>");
    EXPECT_EQ(server.confirmed_ctes(), std::vector<std::string>{"B"});
}

}  // namespace
}  // namespace orvanta::testing
