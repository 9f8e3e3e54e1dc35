#pragma once

#include <sstream>
#include <string>

#include "PluginAuto/log4cplus/Log.h"
#include "support/fake_factory.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace tirov_test {

// Logging at trace level into a file of its own while it exists (the test links the fake
// plug-in factory). Records are written at once, so the file can be read at any time.
class log_capture {
public:
    log_capture() {
        fake_factory::get().m_level = PF::Log::LogLevel_Trace;
        fake_factory::get().m_methods = {{PF::Log::LogMethod_File, m_dir.file("test.log")}};
        PF::Log::initLogging();
    }
    ~log_capture() { PF::Log::stopLogging(); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() const { return read_file(m_dir.file("test.log")); }

    // How many records carry exactly this message after their thread prefix.
    int count(const std::string& message) const {
        int n = 0;
        for_each_record(message, [&n](const std::string&) { ++n; });
        return n;
    }

    // The level word ("TRACE" ... "ERROR") of the first record with exactly this message after
    // its thread prefix; empty when there is none.
    std::string level(const std::string& message) const {
        std::string found;
        for_each_record(message, [&found](const std::string& line) {
            if (!found.empty()) return;
            std::istringstream words(line);
            std::string previous, word;
            while (words >> word && word != "PluginFramework") previous = word;
            found = previous;
        });
        return found;
    }

private:
    template <typename F>
    void for_each_record(const std::string& message, F f) const {
        std::istringstream lines(text());
        const std::string ending = "] " + message;
        std::string line;
        while (std::getline(lines, line)) {
            const std::size_t at = line.find("tirov[thread:");
            if (at == std::string::npos || line.size() < ending.size()) continue;
            if (line.compare(line.size() - ending.size(), ending.size(), ending) == 0) f(line);
        }
    }

    temp_dir m_dir;
};

}  // namespace tirov_test
