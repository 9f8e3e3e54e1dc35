/* An ALSA PCM plug-in of the tests' own: a capture device that fails, as a microphone that is
 * pulled out or one that does not start. It captures a constant signal as fast as the reader
 * takes it. Its fields, each optional:
 *     fail_after FRAMES   once it has delivered that many frames, every call that asks it for
 *                         more (snd_pcm_avail_update, and so PortAudio's audio thread) answers
 *                         -ENODEV;
 *     start_fails 1       its start (snd_pcm_start) answers -EIO;
 *     start_delay_ms MS   its start sleeps that long before it succeeds.
 * Each open starts afresh. Defined in an ALSA configuration as
 *     pcm_type.tirov_failing { lib "<path of this library>" }
 *     pcm.NAME { type tirov_failing fail_after FRAMES }
 * usually as the slave of a file device, which then captures its input file until the failure
 * (tests/support/failing_capture.h). Capture only. ALSA calls every entry on the thread that
 * uses the device: no locking here. */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

struct failing_capture {
    snd_pcm_ioplug_t io;
    long fail_after; /* negative: never */
    snd_pcm_uframes_t delivered;
    int start_fails;
    long start_delay_ms;
};

static int failing_start(snd_pcm_ioplug_t* io) {
    const struct failing_capture* device = io->private_data;
    if (device->start_fails) return -EIO;
    if (device->start_delay_ms > 0) {
        struct timespec delay = {device->start_delay_ms / 1000,
                                 (device->start_delay_ms % 1000) * 1000000L};
        while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
        }
    }
    return 0;
}

static int failing_stop(snd_pcm_ioplug_t* io) {
    (void)io;
    return 0;
}

/* One period is always ready beyond what the reader has taken: never an overrun. */
static snd_pcm_sframes_t failing_pointer(snd_pcm_ioplug_t* io) {
    return (snd_pcm_sframes_t)((io->appl_ptr + io->period_size) % io->buffer_size);
}

static snd_pcm_sframes_t failing_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                          snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    struct failing_capture* device = io->private_data;
    if (device->fail_after >= 0 && device->delivered >= (snd_pcm_uframes_t)device->fail_after)
        return -ENODEV;
    for (unsigned int c = 0; c < io->channels; ++c) {
        const snd_pcm_channel_area_t* area = &areas[c];
        for (snd_pcm_uframes_t i = 0; i < size; ++i) {
            const size_t bit = area->first + (offset + i) * area->step;
            *(short*)((char*)area->addr + bit / 8) = 1000;
        }
    }
    device->delivered += size;
    return (snd_pcm_sframes_t)size;
}

static int failing_close(snd_pcm_ioplug_t* io) {
    struct failing_capture* device = io->private_data;
    close(io->poll_fd);
    free(device);
    return 0;
}

static const snd_pcm_ioplug_callback_t failing_callbacks = {
    .start = failing_start,
    .stop = failing_stop,
    .pointer = failing_pointer,
    .transfer = failing_transfer,
    .close = failing_close,
};

static int failing_constrain(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {
        SND_PCM_ACCESS_MMAP_INTERLEAVED, SND_PCM_ACCESS_MMAP_NONINTERLEAVED,
        SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_RW_NONINTERLEAVED};
    static const unsigned int formats[] = {SND_PCM_FORMAT_S16};
    int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 4, access);
    if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
    if (err >= 0)
        err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 17);
    if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
    return err < 0 ? err : 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(tirov_failing) {
    snd_config_iterator_t i, next;
    long fail_after = -1, start_fails = 0, start_delay_ms = 0;
    (void)root;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
        if (!strcmp(id, "fail_after") && snd_config_get_integer(n, &fail_after) >= 0 &&
            fail_after >= 0)
            continue;
        if (!strcmp(id, "start_fails") && snd_config_get_integer(n, &start_fails) >= 0) continue;
        if (!strcmp(id, "start_delay_ms") && snd_config_get_integer(n, &start_delay_ms) >= 0 &&
            start_delay_ms >= 0)
            continue;
        SNDERR("tirov_failing: unknown or bad field %s", id);
        return -EINVAL;
    }
    if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;

    struct failing_capture* device = calloc(1, sizeof *device);
    if (!device) return -ENOMEM;
    device->fail_after = fail_after;
    device->start_fails = start_fails != 0;
    device->start_delay_ms = start_delay_ms;
    device->io.version = SND_PCM_IOPLUG_VERSION;
    device->io.name = "tirov failing capture";
    device->io.callback = &failing_callbacks;
    device->io.private_data = device;
    /* Always readable: a reader that waits for data never waits. */
    device->io.poll_fd = eventfd(1, EFD_CLOEXEC | EFD_NONBLOCK);
    device->io.poll_events = POLLIN;
    if (device->io.poll_fd < 0) {
        const int err = -errno;
        free(device);
        return err;
    }
    int err = snd_pcm_ioplug_create(&device->io, name, stream, mode);
    if (err < 0) {
        close(device->io.poll_fd);
        free(device);
        return err;
    }
    if ((err = failing_constrain(&device->io)) < 0) {
        snd_pcm_ioplug_delete(&device->io); /* calls failing_close */
        return err;
    }
    *pcmp = device->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(tirov_failing) /* the macro ends with its own semicolon */
