#pragma once

#include <string>

namespace raid::cli {

// Where a program given on the command line is, or why it cannot be run.
struct ProgramLookup {
    std::string path;     // the file to run; empty when it cannot be run
    std::string problem;  // why not: "no such file", "permission denied", ...
};

// A name with a slash is that file; a bare name is looked for in the directories of `search_path`
// (PATH's form; empty entries are the current directory), the first executable file winning.
// The file must be a regular file this process may execute.
ProgramLookup FindProgram(const std::string& name, const std::string& search_path);

// FindProgram with this process's PATH, or the system's default path when PATH is unset.
ProgramLookup FindProgram(const std::string& name);

}  // namespace raid::cli
