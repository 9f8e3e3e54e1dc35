#pragma once

#include "alsa/alsa_file_devices.h"

namespace tirov_test {

// Capture devices that fail, for real PortAudio on the ALSA test devices: give one as the capture
// device's slave (alsa_test_devices, tirov::platform::alsa_file_devices). The device then reads
// through the tests' own ALSA plug-in (failing_capture_plugin.c) and captures its file as usual
// but for the fault. Each open starts afresh.

// Fails part-way, as a microphone that is pulled out: once it has delivered `frames` frames,
// every read answers -ENODEV, which ends PortAudio's stream without its callback completing it.
tirov::platform::alsa_file_devices::capture_slave failing_capture(unsigned long frames);
// Its start answers -EIO: PortAudio's audio thread ends before its start has returned.
tirov::platform::alsa_file_devices::capture_slave failing_start_capture();
// Its start takes `milliseconds`, then succeeds: past PortAudio's own one-second wait for a
// stream's audio thread, the start fails with paTimedOut and leaves a stream that cannot be
// closed safely.
tirov::platform::alsa_file_devices::capture_slave slow_start_capture(unsigned long milliseconds);

}  // namespace tirov_test
