/*
 * Resolves a program name to a file that can be run, or to why none can. A name with a slash is
 * checked as given. A bare name is tried in each directory of a colon-separated path in turn, and
 * Unrunnable judges each candidate with stat and then access. The first problem that is not a
 * missing file is kept in place of "not found on PATH".
 */
#include "cli/program_lookup.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace raid::cli {

namespace {

constexpr std::string_view kNoSuchFile = "no such file";
constexpr std::string_view kPermissionDenied = "permission denied";
constexpr std::string_view kNotAFile = "not a regular file";
constexpr std::string_view kNotOnPath = "not found on PATH";

// Empty when `path` can be run, else why not.
std::string Unrunnable(const std::string& path) {
    struct stat info {};
    // stat follows symbolic links, so a link is judged by the file it points to; ENOTDIR from a
    // non-directory path component counts as a missing file.
    if (stat(path.c_str(), &info) != 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            return std::string(kNoSuchFile);
        }
        if (error == EACCES) {
            return std::string(kPermissionDenied);
        }
        return std::strerror(error);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::string(kNotAFile);
    }
    if (access(path.c_str(), X_OK) != 0) {
        return std::string(kPermissionDenied);
    }
    return {};
}

}  // namespace

ProgramLookup FindProgram(const std::string& name, const std::string& search_path) {
    if (name.empty()) {
        return {{}, std::string(kNoSuchFile)};
    }
    if (name.find('/') != std::string::npos) {
        std::string problem = Unrunnable(name);
        return {problem.empty() ? name : std::string(), std::move(problem)};
    }
    // The first problem other than a missing file is the more telling one.
    std::string telling;
    std::size_t start = 0;
    // The test is <= so that a trailing colon yields one last empty entry: "a:" tries a/name, then
    // ./name, and stops once start reaches 3.
    while (start <= search_path.size()) {
        std::size_t end = search_path.find(':', start);
        if (end == std::string::npos) {
            end = search_path.size();
        }
        const std::string directory = search_path.substr(start, end - start);
        const std::string candidate =
            (directory.empty() ? std::string(".") : directory) + "/" + name;
        std::string problem = Unrunnable(candidate);
        if (problem.empty()) {
            return {candidate, {}};
        }
        if (telling.empty() && problem != kNoSuchFile) {
            telling = std::move(problem);
        }
        start = end + 1;
    }
    return {{}, telling.empty() ? std::string(kNotOnPath) : telling};
}

ProgramLookup FindProgram(const std::string& name) {
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        return FindProgram(name, path);
    }
    const std::size_t size = confstr(_CS_PATH, nullptr, 0);
    std::string fallback(size, '\0');
    confstr(_CS_PATH, fallback.data(), size);
    // confstr's size counts the terminating null, which is cut here; a size of 0 leaves the path
    // empty, and the search then tries only the current directory.
    fallback.resize(size > 0 ? size - 1 : 0);
    return FindProgram(name, fallback);
}

}  // namespace raid::cli
