/*
 * Runs a shell command, collecting its output and exit code, and quotes text for use in one.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tirov_test {

command_result run_command(const std::string& command_line) {
    struct pipe_closer {
        int* status;
        void operator()(FILE* f) const { *status = pclose(f); }
    };
    // Filled in by the pipe's deleter through pclose when the block below ends, so it means
    // nothing before then.
    int status = -1;
    command_result result;
    {
        std::unique_ptr<FILE, pipe_closer> pipe(popen((command_line + " 2>&1").c_str(), "r"),
                                                pipe_closer{&status});
        if (!pipe) throw std::runtime_error("cannot run " + command_line);
        std::array<char, 4096> chunk;
        size_t n;
        while ((n = fread(chunk.data(), 1, chunk.size(), pipe.get())) > 0)
            result.output.append(chunk.data(), n);
    }
    // A shell ended by a signal has no exit code and gives -1.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string shell_quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // A quote cannot stand inside single quotes, so the text is closed, an escaped quote added
        // and the text reopened: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

}  // namespace tirov_test
