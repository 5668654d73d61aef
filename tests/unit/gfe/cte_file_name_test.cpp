/*
 * Checks the two steps that settle the file name of a CT-e. The first reduces the name from the
 * service to its last component, falling back to the key; the second says whether a name can be
 * used as a file in the folder. They are meant to work together, as the first lets ".." through
 * and the second refuses it.
 */
#include "gfe/cte_file_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvanta {
namespace {

struct NameCase {
    const char* name;
    std::string nome_arquivo;
    std::string chave;
    std::string file_name;
};

class CteFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(CteFileName, KeepsOnlyTheLastComponent) {
    const NameCase& c = GetParam();
    EXPECT_EQ(cte_file_name(c.nome_arquivo, c.chave), c.file_name);
}

// The cut comes after the last slash, backslash or colon, whatever the platform. "C:fora.xml"
// gives "fora.xml", and "cte.xml:oculto" gives "oculto". If nothing remains, the key plus ".xml"
// is used and cut in the same way, so "a/../351" ends as "351.xml". No extension is added to a
// name that did remain.
INSTANTIATE_TEST_SUITE_P(
    Table, CteFileName,
    ::testing::Values(NameCase{"Plain", "cte1.xml", "K", "cte1.xml"},
                      NameCase{"EmptyNameUsesTheKey", "", "351", "351.xml"},
                      NameCase{"ClimbsWithSlashes", "../../fora.xml", "K", "fora.xml"},
                      NameCase{"ClimbsWithBackslashes", "..\\..\\fora.xml", "K", "fora.xml"},
                      NameCase{"AbsolutePosix", "/etc/cron.d/fora", "K", "fora"},
                      NameCase{"DrivePath", "C:\\Windows\\fora.xml", "K", "fora.xml"},
                      NameCase{"DriveRelative", "C:fora.xml", "K", "fora.xml"},
                      NameCase{"SharePath", "\\\\srv\\share\\fora.xml", "K", "fora.xml"},
                      NameCase{"StreamSuffix", "cte.xml:oculto", "K", "oculto"},
                      NameCase{"NothingAfterTheLastSlashUsesTheKey", "pasta/", "351", "351.xml"},
                      NameCase{"NothingAfterTheColonUsesTheKey", "C:", "351", "351.xml"},
                      NameCase{"KeyWithFolderPartsIsReducedToo", "", "a/../351", "351.xml"},
                      NameCase{"DotsAreKeptForTheWriterToRefuse", "a/..", "K", ".."}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

struct UsableCase {
    const char* name;
    std::string file_name;
    bool usable;
};

class UnusableFileName : public ::testing::TestWithParam<UsableCase> {};

TEST_P(UnusableFileName, RefusesNamesThatAreNotAFileOfTheFolder) {
    const UsableCase& c = GetParam();
    // The function returns a value when it refuses a name, so an empty optional means usable.
    EXPECT_EQ(!unusable_file_name(c.file_name).has_value(), c.usable);
}

// Names of only dots and spaces are refused, as are control characters. Windows device names are
// matched without regard to case against the part before the first dot, ignoring spaces at its
// end: "PRN.tar.xml" and "NUL .xml" are refused, while "COM10.xml" and "cte-nul.xml" are ordinary
// files. The superscript one, the bytes C2 B9, counts as a device digit. The explicit length 8
// keeps the NUL inside the string.
INSTANTIATE_TEST_SUITE_P(
    Table, UnusableFileName,
    ::testing::Values(
        UsableCase{"Ordinary", "35240412345678000195570020000070061485531669.xml", true},
        UsableCase{"Dot", ".", false}, UsableCase{"DotDot", "..", false},
        UsableCase{"ThreeDots", "...", false}, UsableCase{"SpaceAndDot", " .", false},
        UsableCase{"Empty", "", false}, UsableCase{"HiddenXml", ".xml", true},
        UsableCase{"DotsBeforeAName", "..xml", true}, UsableCase{"Con", "CON", false},
        UsableCase{"NulWithExtension", "nul.xml", false}, UsableCase{"AuxMixedCase", "aUx", false},
        UsableCase{"PrnTwoExtensions", "PRN.tar.xml", false},
        UsableCase{"NulSpaceBeforeExtension", "NUL .xml", false}, UsableCase{"Com1", "COM1.xml", false},
        UsableCase{"Lpt9", "lpt9", false}, UsableCase{"Com0", "Com0.xml", false},
        UsableCase{"ComSuperscriptOne", "COM\xC2\xB9.xml", false},
        UsableCase{"ConsoleOutput", "CONOUT$", false}, UsableCase{"Com10IsAFile", "COM10.xml", true},
        UsableCase{"ConsoleIsAFile", "CONSOLE.xml", true},
        UsableCase{"DeviceLaterInTheName", "cte-nul.xml", true},
        UsableCase{"NulInsideTheName", std::string("cte\0.xml", 8), false},
        UsableCase{"LineBreakInsideTheName", "cte\n.xml", false}),
    [](const ::testing::TestParamInfo<UsableCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
