#pragma once

#include <string>

#include "PluginAuto/log4cplus/Log.h"
#include "support/temp_dir.h"

namespace tirov_test {

// Logging into a file of its own while it lives (through the fake factory); text() reads what
// has been written so far.
class log_capture {
public:
    explicit log_capture(PF::Log::LogLevel level = PF::Log::LogLevel_Info);
    ~log_capture();  // stops logging
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::string text() const;

private:
    temp_dir m_dir;
};

}  // namespace tirov_test
