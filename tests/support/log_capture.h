#pragma once

#include <string>
#include <vector>

#include "PluginAuto/log4cplus/Log.h"
#include "support/temp_dir.h"

namespace tirov_test {

// Logging into a file of its own while it lives (through the fake factory); text() reads the
// file once every record logged so far has been written.
class log_capture {
public:
    explicit log_capture(PF::Log::LogLevel level = PF::Log::LogLevel_Info);
    ~log_capture();  // stops logging
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() const;

    // How many records of the plug-in's own code carry exactly this message after their thread
    // prefix.
    int count(const std::string& message) const;
    // The level word ("TRACE" ... "ERROR") of the first such record; empty when there is none.
    std::string level(const std::string& message) const;
    // The same for the first record whose message begins with `start`.
    std::string level_of_start(const std::string& start) const;
    // The messages of the plug-in's own records, after their thread prefix, in order.
    std::vector<std::string> messages() const;

private:
    temp_dir m_dir;
};

}  // namespace tirov_test
