#include "support/log_capture.h"

#include "support/fake_factory.h"
#include "support/test_files.h"

namespace tirov_test {

log_capture::log_capture(PF::Log::LogLevel level) {
    fake_factory::get().m_level = level;
    fake_factory::get().m_methods = {{PF::Log::LogMethod_File, m_dir.file("test.log")}};
    PF::Log::initLogging();
}

log_capture::~log_capture() {
    PF::Log::stopLogging();
}

std::string log_capture::text() const {
    return read_file(m_dir.file("test.log"));
}

}  // namespace tirov_test
