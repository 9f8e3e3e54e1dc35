/*
 * Describes the capture slave for each fault by one field of the tests' ALSA plug-in:
 * failing_capture(100) passes "fail_after 100".
 */
#include "support/failing_capture.h"

#include <string>

namespace tirov_test {

namespace {

tirov::platform::alsa_file_devices::capture_slave failing(const std::string& fields) {
    return {TIROV_FAILING_CAPTURE_PLUGIN, "tirov_failing", fields};
}

}  // namespace

tirov::platform::alsa_file_devices::capture_slave failing_capture(unsigned long frames) {
    return failing("fail_after " + std::to_string(frames));
}

tirov::platform::alsa_file_devices::capture_slave failing_start_capture() {
    // The plug-in takes any non-zero value as a start that fails.
    return failing("start_fails 1");
}

tirov::platform::alsa_file_devices::capture_slave slow_start_capture(unsigned long milliseconds) {
    // The plug-in refuses a negative delay; the unsigned parameter rules one out.
    return failing("start_delay_ms " + std::to_string(milliseconds));
}

}  // namespace tirov_test
