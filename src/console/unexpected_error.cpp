/*
 * Turns the exception in flight into one line of text and ends the process with a chosen status.
 */
#include "console/unexpected_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>

#include <fmt/format.h>

#include "model/ata_text.hpp"

namespace raid::console {

std::string CurrentErrorText() {
    try {
        // Rethrowing recovers the active exception's type; with none active, this would call
        // std::terminate.
        throw;
    } catch (const std::exception& e) {
        return model::VisibleText(e.what());
    } catch (...) {
        return "an exception of unknown type";
    }
}

void EndOnUnexpectedError(std::string_view program, int exit_code) {
    fmt::print(stderr, "{}: stopped on an unexpected error: {}\n", program,
               std::current_exception() ? CurrentErrorText() : std::string("internal failure"));
    std::fflush(stdout);
    std::fflush(stderr);
    // _Exit runs no atexit handlers or static destructors, so both streams are flushed by hand
    // first.
    std::_Exit(exit_code);
}

}  // namespace raid::console
