#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/audio/audio_buffer.h"
#include "core/binary/binary.h"
#include "core/common/function.h"
#include "core/studio/studio_state.h"

namespace tirov {
namespace audio {

// Records in files: the file policy, the default record files, saving encoded records and
// loading raw 16-bit recordings back. The policy is the setting "system.file_permission", read
// anew on every use: "all" writes where page script asks (the default file for an empty path),
// "sandbox" only the default file, anything else nothing.
//
// The worker bodies (save_records, save_one, load_one) run on a studio's detached worker threads
// and share ownership of what they use; they never throw and report once through `complete`.
class record_files {
public:
    struct item {
        std::size_t index;
        std::string path;
        std::string format;
        // The buffer as the page's call found it; null: looked up (and added) by the save.
        audio_buffer::ptr buffer = audio_buffer::ptr();
    };

    // The file a worker writes or reads. By path, the system meets `path` as it stands when the
    // worker gets there (the "all" policy, and callers that name their own file). Chosen under
    // "sandbox", it is met by `name` in `folder`, the folder judged at the choice, which the
    // worker reaches anew without following a link (entry_folder): a folder swapped for a link
    // meanwhile fails the save or load instead of taking it elsewhere. `path` is what the page
    // and the log are told.
    struct place {
        place(const std::string& path = std::string()) : path(path) {}  // by path
        std::string path;
        std::string folder;  // empty: by path
        std::string name;
    };

    // The policy's choice of file for a requested path, placed by page_path (templates
    // expanded, made absolute). False when the policy refuses: `refusal` then holds the
    // localised "FILE_PERMISSION_SECURITY_ERROR" text, already logged at error level; a path
    // that is used and can name no file (page_path::nameable) is refused so under every policy.
    // "sandbox" ignores the requested path, whatever it holds; its default file must lie in the
    // sandbox (page_path::in_sandbox), and one whose part after the prefix (format and index)
    // holds a "/", ".." or "{" (a path template) is refused as well: it could lead out of the
    // folder.
    static bool choose_path(const std::string& requested, const std::string& default_file,
                            place& chosen, std::string& refusal);
    // "audio.record_file_prefix" (default "@{appdata}/test."); its folder is the sandbox folder.
    static std::string record_file_prefix();
    // The prefix followed by the format, and by the index and the format for an item of a
    // multi-record save; templates not expanded.
    static std::string record_file(const std::string& format);
    static std::string record_file_with_index(const std::string& format, unsigned long index);

    // Writes the bytes through a temporary file in the same folder renamed into place, making
    // the last missing folder level first. False when that fails (logged), or when `stopped`
    // answers true between two pieces of the write: the temporary file is then removed.
    static bool save_file(const place& file, const binary::ptr& data,
                          const std::function<bool()>& stopped = std::function<bool()>());
    // Reads a whole regular file into data (replacing its contents). False when it cannot.
    static bool load_file(const std::string& path, const binary::ptr& data);

    // Encodes the buffer with the state's stream parameters and saves it. `detail` receives the
    // path, or the localised "SAVE_RECORD_FAILED" text (also for an encoding failure). Once the
    // state is stopping the encoding and the write end at their next block, and nothing is
    // left at the path.
    static bool save_record2(const studio_state& state, const audio_buffer::ptr& buffer,
                             const place& file, const std::string& format, std::string& detail);

    // Worker bodies. save_one reports [ok, detail]; save_records [all succeeded, per-item maps
    // {"index", "success", "detail"}]; load_one [true, path] or [false, localised
    // "LOAD_RECORD_FAILED"]. load_one asks `stopped` before each piece of the file it reads:
    // once it answers true the load ends with that failure and the buffer is left as it was.
    static void save_one(const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                         const place& file, const std::string& format,
                         const function::ptr& complete);
    static void save_records(const studio_state::ptr& state, const std::vector<item>& items,
                             const function::ptr& complete);
    // A load by path follows links; one chosen under "sandbox" reads no link at its name.
    static void load_one(const audio_buffer::ptr& buffer, const place& file,
                         const std::string& format, bool append, const function::ptr& complete,
                         const std::function<bool()>& stopped = std::function<bool()>());
};

}  // namespace audio
}  // namespace tirov
