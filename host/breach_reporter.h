#pragma once

#include <atomic>
#include <string>

namespace tirov_host {

class status_line;

// Reports each breach of the interface by the module with the call it happened in, as one line
// "tirov_host: breach: CALL: WHAT" on standard error, and counts them: any breach fails the run.
// Any thread.
class breach_reporter {
public:
    explicit breach_reporter(status_line& output) : m_output(output) {}

    void report(const std::string& call, const std::string& what);
    int count() const { return m_count.load(); }

private:
    status_line& m_output;
    std::atomic<int> m_count{0};
};

}  // namespace tirov_host
