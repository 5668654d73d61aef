#pragma once

#include <stop_token>

namespace orvanta {

// Thrown where a long operation may end early because the agent is stopping: between two
// files, where nothing is half done, and out of a request the stop aborted. The operation that
// started the walk catches it, says so in one line and returns; it never reaches the user as a
// failure. Deliberately not a std::exception: the handlers that turn a failure into a line
// ("Erro de rede ...", "falha ao ...") catch std::exception, and a stop must pass them by.
class StopRequested {
public:
    const char* what() const noexcept { return "parada solicitada"; }
};

// A point between two units of work: leaves the operation when a stop has been asked for.
inline void stop_point(const std::stop_token& stop) {
    if (stop.stop_requested()) throw StopRequested{};
}

}  // namespace orvanta
