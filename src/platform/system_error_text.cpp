/*
 * Turns an error code into a short Portuguese phrase in two stages. On a Windows build, a code of
 * the system category is first looked up by number in windows_error_text. Codes that table lacks,
 * and the system's codes on POSIX, go through the portable condition their category maps them to.
 * What neither stage recognises is reported with its number. Both tables use the same wording for
 * the same kind of failure, so it reads alike on either system.
 */
#include "platform/system_error_text.h"

namespace orvanta {

namespace {

// Whether the system's error codes (std::system_category) are Windows codes on this build; on
// POSIX they are errno values.
#ifdef _WIN32
constexpr bool kSystemCodesAreWindowsCodes = true;
#else
// The numbers overlap with other meanings: 5 is EIO on Linux but access denied on Windows, so
// errno values must stay out of the Windows table.
constexpr bool kSystemCodesAreWindowsCodes = false;
#endif

}  // namespace

// Compares plain numbers instead of the windows.h macros, so it compiles on every system. The
// empty result lets system_error_text go on to the portable conditions.
std::optional<std::string> windows_error_text(unsigned long code) {
    switch (code) {
        case 2:  // ERROR_FILE_NOT_FOUND
        case 3:  // ERROR_PATH_NOT_FOUND
            return "arquivo ou pasta nao encontrado";
        case 5:   // ERROR_ACCESS_DENIED
        case 65:  // ERROR_NETWORK_ACCESS_DENIED
            return "permissao negada";
        case 8:   // ERROR_NOT_ENOUGH_MEMORY
        case 14:  // ERROR_OUTOFMEMORY
            return "memoria insuficiente";
        case 19:  // ERROR_WRITE_PROTECT
            return "disco somente leitura";
        case 21:  // ERROR_NOT_READY
            return "dispositivo indisponivel";
        case 29:    // ERROR_WRITE_FAULT
        case 30:    // ERROR_READ_FAULT
        case 1117:  // ERROR_IO_DEVICE
            return "erro de leitura ou gravacao no disco";
        case 32:  // ERROR_SHARING_VIOLATION
        case 33:  // ERROR_LOCK_VIOLATION
            return "arquivo em uso por outro programa";
        case 39:    // ERROR_HANDLE_DISK_FULL
        case 112:   // ERROR_DISK_FULL
        // A used-up quota reads as a full disk, even when the volume itself has room left.
        case 1295:  // ERROR_DISK_QUOTA_EXCEEDED
            return "disco cheio";
        case 53:  // ERROR_BAD_NETPATH
        case 67:  // ERROR_BAD_NET_NAME
            return "caminho de rede nao encontrado";
        case 64:  // ERROR_NETNAME_DELETED
            return "conexao de rede perdida";
        case 80:   // ERROR_FILE_EXISTS
        case 183:  // ERROR_ALREADY_EXISTS
            return "ja existe um arquivo com esse nome";
        case 123:  // ERROR_INVALID_NAME
        case 161:  // ERROR_BAD_PATHNAME
            return "nome ou caminho invalido";
        case 145:  // ERROR_DIR_NOT_EMPTY
            return "a pasta nao esta vazia";
        case 206:  // ERROR_FILENAME_EXCED_RANGE
            return "nome de arquivo longo demais";
        case 223:  // ERROR_FILE_TOO_LARGE
            return "arquivo grande demais";
        case 1460:  // ERROR_TIMEOUT
            return "tempo esgotado";
        default:
            return std::nullopt;
    }
}

std::string system_error_text(const std::error_code& error) {
    // An error_code is false when its value is 0, whatever its category, so success never reaches
    // the tables.
    if (!error) return "sem erro";
    // The standard library folds Windows codes into the nearest errno value, which loses some
    // (a missing network share would read as a missing file): the Windows table goes first.
    if (kSystemCodesAreWindowsCodes && error.category() == std::system_category()) {
        if (std::optional<std::string> text = windows_error_text(static_cast<unsigned long>(error.value())))
            return *text;
    }
    // A code with no portable counterpart keeps its own category here. The check below then skips
    // the switch, since its number would be misread as an errno value. On Linux, 28 (ENOSPC)
    // becomes no_space_on_device and gives "disco cheio".
    const std::error_condition condition = error.default_error_condition();
    if (condition.category() == std::generic_category()) {
        switch (static_cast<std::errc>(condition.value())) {
            case std::errc::no_space_on_device:
                return "disco cheio";
            case std::errc::permission_denied:
            case std::errc::operation_not_permitted:
                return "permissao negada";
            case std::errc::read_only_file_system:
                return "disco somente leitura";
            case std::errc::no_such_file_or_directory:
                return "arquivo ou pasta nao encontrado";
            // Comes up when a middle part of a path is a file, as in "a/b" where "a" is one.
            case std::errc::not_a_directory:
                return "um arquivo ocupa o lugar de uma pasta";
            case std::errc::is_a_directory:
                return "uma pasta ocupa o lugar do arquivo";
            case std::errc::file_exists:
                return "ja existe um arquivo com esse nome";
            case std::errc::filename_too_long:
                return "nome de arquivo longo demais";
            case std::errc::file_too_large:
                return "arquivo grande demais";
            case std::errc::io_error:
                return "erro de leitura ou gravacao no disco";
            case std::errc::device_or_resource_busy:
            case std::errc::text_file_busy:
                return "arquivo em uso por outro programa";
            case std::errc::too_many_files_open:
            case std::errc::too_many_files_open_in_system:
                return "arquivos abertos demais";
            case std::errc::not_enough_memory:
                return "memoria insuficiente";
            case std::errc::directory_not_empty:
                return "a pasta nao esta vazia";
            case std::errc::too_many_symbolic_link_levels:
                return "atalhos (links) em ciclo no caminho";
            case std::errc::invalid_argument:
                return "nome ou caminho invalido";
            // A rename cannot move a file between file systems; it fails with this condition.
            case std::errc::cross_device_link:
                return "origem e destino em discos diferentes";
            case std::errc::no_such_device:
            case std::errc::no_such_device_or_address:
                return "dispositivo indisponivel";
            case std::errc::timed_out:
                return "tempo esgotado";
            case std::errc::connection_refused:
                return "conexao recusada";
            case std::errc::network_unreachable:
            case std::errc::network_down:
            case std::errc::host_unreachable:
                return "rede indisponivel";
            default:
                break;
        }
    }
    // Shows the original value, not the condition's, so the number can be looked up in the
    // system's own list. On Linux, 32 (EPIPE) has no case above and gives "erro do sistema (codigo
    // 32)".
    return "erro do sistema (codigo " + std::to_string(error.value()) + ")";
}

}  // namespace orvanta
