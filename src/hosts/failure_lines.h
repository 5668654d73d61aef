#pragma once

#include <string_view>

namespace orvanta {

// Whether a log message reports a failure, for the exit code of a one-shot run. The agent's
// lines have no levels, but its failures share a vocabulary: after the indentation, the "->" of
// a per-file line and a subsystem prefix ("Download:", "GFE:", "Atualizacao:"), a failure names
// itself with the word "erro" or "falha" before its first colon, or begins with "nao consegui" /
// "nao foi possivel".
// Warnings ("Aviso:") and closing tallies ("Erros: 0") are not failures.
bool is_failure_line(std::string_view message);

}  // namespace orvanta
