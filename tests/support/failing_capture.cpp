#include "support/failing_capture.h"

#include <string>

namespace tirov_test {

tirov::platform::alsa_file_devices::capture_slave failing_capture(unsigned long frames) {
    return {TIROV_FAILING_CAPTURE_PLUGIN, "tirov_failing", "fail_after " + std::to_string(frames)};
}

}  // namespace tirov_test
