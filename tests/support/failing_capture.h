#pragma once

#include "alsa/alsa_file_devices.h"

namespace tirov_test {

// A capture device that fails part-way, as a microphone that is pulled out: give this as the
// capture device's slave (alsa_test_devices, tirov::platform::alsa_file_devices). The device
// then reads through the tests' own ALSA plug-in (failing_capture_plugin.c), capturing its file
// as usual until it has delivered `frames` frames; from then on every read answers -ENODEV,
// which ends PortAudio's stream without its callback completing it. Each open starts afresh.
tirov::platform::alsa_file_devices::capture_slave failing_capture(unsigned long frames);

}  // namespace tirov_test
