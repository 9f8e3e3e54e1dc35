#pragma once

#include <string>

namespace tirov_test {

struct command_result {
    int exit_code = -1;
    std::string output;  // standard output and standard error together
};

// Runs a shell command line (an outside tool used as a judge: sox, speexdec, opusdec...).
command_result run_command(const std::string& command_line);

// Quotes a text for the shell.
std::string shell_quote(const std::string& text);

}  // namespace tirov_test
