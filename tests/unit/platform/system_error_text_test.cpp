/*
 * Checks the Portuguese wording given for system errors, with one table of POSIX errno values and
 * one of Windows error codes. Each table row becomes a test of its own, which passes the error to
 * the function under test and compares the whole text. The Windows codes go in as bare numbers, so
 * that table runs on every platform. On Windows its rows are also checked a second time, wrapped
 * in a std::error_code.
 */
#include "platform/system_error_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace orvanta {
namespace {

struct SystemRow {
    // Becomes the last part of the test's name, so it must be unique within its table and hold
    // only letters, digits and underscores, or GoogleTest rejects it.
    const char* name;
    std::error_code error;
    const char* text;
};

class SystemErrorTexts : public ::testing::TestWithParam<SystemRow> {};

TEST_P(SystemErrorTexts, ArePortuguese) {
    EXPECT_EQ(system_error_text(GetParam().error), GetParam().text);
}

std::error_code posix(int value) {
    // The generic category marks the value as an errno number. The category matters because
    // numbers overlap: 33 is EDOM here, but a lock violation among the Windows codes below.
    return {value, std::generic_category()};
}

// Different errors may share a text, as EACCES and EPERM do. The last row covers the fallback:
// EDOM has no wording of its own, so its number, 33, appears in the text.
INSTANTIATE_TEST_SUITE_P(
    Table, SystemErrorTexts,
    ::testing::Values(SystemRow{"disk_full", posix(ENOSPC), "disco cheio"},
                      SystemRow{"access", posix(EACCES), "permissao negada"},
                      SystemRow{"not_permitted", posix(EPERM), "permissao negada"},
                      SystemRow{"read_only", posix(EROFS), "disco somente leitura"},
                      SystemRow{"not_a_folder", posix(ENOTDIR), "um arquivo ocupa o lugar de uma pasta"},
                      SystemRow{"missing", posix(ENOENT), "arquivo ou pasta nao encontrado"},
                      SystemRow{"name_too_long", posix(ENAMETOOLONG), "nome de arquivo longo demais"},
                      SystemRow{"too_large", posix(EFBIG), "arquivo grande demais"},
                      SystemRow{"unknown", posix(EDOM), "erro do sistema (codigo 33)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WindowsRow {
    const char* name;
    // Unsigned long is the type behind DWORD, so the row needs no Windows header.
    unsigned long code;
    const char* text;
};

class WindowsErrorTexts : public ::testing::TestWithParam<WindowsRow> {};

TEST_P(WindowsErrorTexts, ArePortuguese) {
    EXPECT_EQ(windows_error_text(GetParam().code), GetParam().text);
#ifdef _WIN32
    // As the system and the standard library hand them to the agent on Windows.
    EXPECT_EQ(system_error_text(std::error_code(static_cast<int>(GetParam().code), std::system_category())),
              GetParam().text);
#endif
}

// Codes are written as numbers because the ERROR_ constants exist only in the Windows headers.
// Several codes can lead to one text: 112, 39 and 1295 all read "disco cheio".
INSTANTIATE_TEST_SUITE_P(
    Table, WindowsErrorTexts,
    ::testing::Values(WindowsRow{"disk_full", 112, "disco cheio"},         // ERROR_DISK_FULL
                      WindowsRow{"handle_disk_full", 39, "disco cheio"},   // ERROR_HANDLE_DISK_FULL
                      WindowsRow{"quota", 1295, "disco cheio"},            // ERROR_DISK_QUOTA_EXCEEDED
                      WindowsRow{"access", 5, "permissao negada"},         // ERROR_ACCESS_DENIED
                      WindowsRow{"share_access", 65, "permissao negada"},  // ERROR_NETWORK_ACCESS_DENIED
                      WindowsRow{"write_protect", 19, "disco somente leitura"},  // ERROR_WRITE_PROTECT
                      WindowsRow{"file_missing", 2, "arquivo ou pasta nao encontrado"},
                      WindowsRow{"path_missing", 3, "arquivo ou pasta nao encontrado"},
                      WindowsRow{"sharing", 32, "arquivo em uso por outro programa"},
                      WindowsRow{"lock", 33, "arquivo em uso por outro programa"},
                      WindowsRow{"net_path", 53, "caminho de rede nao encontrado"},
                      WindowsRow{"net_name", 67, "caminho de rede nao encontrado"},
                      WindowsRow{"net_lost", 64, "conexao de rede perdida"},
                      WindowsRow{"invalid_name", 123, "nome ou caminho invalido"},
                      WindowsRow{"long_name", 206, "nome de arquivo longo demais"},
                      WindowsRow{"exists", 183, "ja existe um arquivo com esse nome"},
                      WindowsRow{"write_fault", 29, "erro de leitura ou gravacao no disco"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvanta
