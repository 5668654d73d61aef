/*
 * Checks the text that Log hands to its sink: a local time stamp, the message and a line feed,
 * with control characters escaped and invalid UTF-8 replaced. Each test logs through a TestAgent
 * with a fixed clock and compares the raw lines exactly. The last one shows that posting a line
 * does not depend on having a sink.
 */
#include "log/log.h"

#include <gtest/gtest.h>

#include "support/test_agent.h"

namespace orvanta {
namespace {

TEST(Log, LineCarriesTheLocalTimeOfTheCall) {
    testing::TestAgent agent;
    agent.clock = testing::make_fixed_clock(2026, 3, 5, 7, 8, 9);
    agent.log.log("Configuracoes salvas com sucesso.");
    agent.clock = testing::make_fixed_clock(2026, 12, 31, 23, 59, 59);
    agent.log.log("  -> Sucesso: nota.xml (12345678000195/NFe)");

    // Blanks at the start of a message are kept, hence three in a row before the arrow: one after
    // the stamp and two from the message.
    EXPECT_EQ(agent.raw_lines(), (std::vector<std::string>{
                                     "[05/03/2026 07:08:09] Configuracoes salvas com sucesso.\n",
                                     "[31/12/2026 23:59:59]   -> Sucesso: nota.xml (12345678000195/NFe)\n"}));
}

TEST(Log, ControlCharactersFromTheServiceAreShownEscaped) {
    testing::TestAgent agent;
    agent.clock = testing::make_fixed_clock(2026, 3, 5, 7, 8, 9);
    // The length is given because the text holds a zero byte, where a plain C string would end. It
    // must equal the exact byte count, so update it together with the text.
    agent.log.log(std::string("Atualizacao: versao '9.0.0\n\r\t\0\x1B\x7F' acentos \xC3\xA7 ficam", 50));
    EXPECT_EQ(agent.raw_lines(),
              (std::vector<std::string>{"[05/03/2026 07:08:09] Atualizacao: versao "
                                        "'9.0.0\\n\\r\\t\\x00\\x1B\\x7F' acentos \xC3\xA7 ficam\n"}));
}

TEST(Log, BytesThatAreNotUtf8AreShownAsReplacementCharacters) {
    testing::TestAgent agent;
    agent.clock = testing::make_fixed_clock(2026, 3, 5, 7, 8, 9);
    // A Latin-1 name, a lone continuation byte, an overlong form and a cut sequence at the end;
    // valid characters around them stay as they are.
    agent.log.log("Analisando: nota\xE7\xE3o \x80 \xC0\xAF a\xC3\xA7\xC3");
    // Six replacements are expected: two in the name, one for the lone byte, two for the overlong
    // pair and one for the cut end. The letter after the bad bytes in the name survives.
    EXPECT_EQ(agent.raw_lines(),
              (std::vector<std::string>{"[05/03/2026 07:08:09] Analisando: nota\xEF\xBF\xBD\xEF\xBF\xBDo "
                                        "\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD a\xC3\xA7\xEF\xBF\xBD\n"}));
}

TEST(Log, LinesWithoutASinkAreDropped) {
    testing::TestAgent agent;
    // An empty sink must be accepted, and logging with it must not fail.
    agent.log.set_sink({});
    agent.log.log("ninguem ouve");
    EXPECT_TRUE(agent.raw_lines().empty());
    EXPECT_EQ(agent.poster.posts(), 1) << "the line is still posted, like any other";
}

}  // namespace
}  // namespace orvanta
