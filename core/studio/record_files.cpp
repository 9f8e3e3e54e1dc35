#include "core/studio/record_files.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <boost/thread/locks.hpp>
#include <exception>

#include "ScriptingCore/variant.h"
#include "core/common/report.h"
#include "core/encoding/encoding_stopped.h"
#include "core/settings/settings.h"
#include "core/studio/entry_folder.h"
#include "core/studio/page_path.h"
#include "core/util/log.h"

namespace fs = boost::filesystem;

namespace tirov {
namespace audio {

namespace {

const char* const save_failed = "SAVE_RECORD_FAILED";
const char* const load_failed = "LOAD_RECORD_FAILED";

std::string setting(const char* key, const std::string& default_value) {
    return settings::get_from_data<std::string>(settings::instance().data, key, default_value);
}

// What the format and the index add to the prefix of a default file must stay a file name in
// the prefix's folder: no separator, no "..", and no "{" that could make a path template.
bool stays_in_folder(const std::string& default_file, const std::string& prefix) {
    if (default_file.compare(0, prefix.size(), prefix) != 0) return false;
    const std::string name_part = default_file.substr(prefix.size());
    return name_part.find('/') == std::string::npos && name_part.find("..") == std::string::npos &&
           name_part.find('{') == std::string::npos;
}

// The last resort of a worker: log what went wrong and report [false, text of code].
void report_failure(const function::ptr& complete, const char* code, const std::string& what) {
    TIROV_LOG_ERROR(what);
    report(complete, PF::VariantList{false, message_text(code)});
}

}  // namespace

bool record_files::choose_path(const std::string& requested, const std::string& default_file,
                               place& chosen, std::string& refusal) {
    try {
        const std::string policy = setting("system.file_permission", "");
        const auto refuse = [&](const std::string& why) {
            if (!why.empty()) TIROV_LOG_ERROR(why);
            refusal = settings::instance().i18n("FILE_PERMISSION_SECURITY_ERROR", policy);
            TIROV_LOG_ERROR(refusal);
            return false;
        };
        if (policy == "all") {
            const page_path judged =
                page_path::resolve(requested.empty() ? default_file : requested);
            if (judged.refused) return refuse(judged.reason);
            // Left relative: the file operation itself then succeeds or fails where the process is.
            if (!judged.absolute)
                TIROV_LOG_ERROR(boost::format("current folder unknown (%1%), path stays %2%") %
                                judged.reason % judged.path);
            chosen = place(judged.path);
            return true;
        }
        if (policy != "sandbox") return refuse("");
        // The page's path is not used here, so nothing in it is judged: the default file is.
        if (!stays_in_folder(default_file, record_file_prefix()))
            return refuse("default file " + default_file + " leaves its folder");
        TIROV_LOG_WARN(
            boost::format("switch system/file_permission is %1%, save to default file %2%") %
            policy % default_file);
        const page_path judged = page_path::resolve(default_file);
        if (!judged.in_sandbox) return refuse(judged.reason);
        chosen = place(judged.path);
        chosen.folder = judged.folder;
        chosen.name = judged.name;
        return true;
    } catch (const std::exception& e) {
        // Only the configuration store or the random source of a template can fail here.
        TIROV_LOG_ERROR(boost::format("no file chosen for %1%: %2%") % requested % e.what());
        refusal = e.what();
        return false;
    }
}

std::string record_files::record_file_prefix() {
    return setting("audio.record_file_prefix", "@{appdata}/test.");
}

std::string record_files::record_file(const std::string& format) {
    return (boost::format("%s%s") % record_file_prefix() % format).str();
}

std::string record_files::record_file_with_index(const std::string& format, unsigned long index) {
    return (boost::format("%s%d%s") % record_file_prefix() % index % format).str();
}

bool record_files::save_file(const place& file, const binary::ptr& data,
                             const std::function<bool()>& stopped) {
    const binary empty;
    const binary& bytes = data ? *data : empty;
    TIROV_LOG_DEBUG(boost::format("save to file %1%, size %2%") % file.path % bytes.size());

    // Every failure names its cause in the log; the page only learns that the save failed.
    const auto failed = [&](const std::string& cause) {
        TIROV_LOG_ERROR(boost::format("save of %1% failed: %2%") % file.path % cause);
        return false;
    };
    const bool by_path = file.folder.empty();
    const entry_folder folder = by_path ? entry_folder() : entry_folder(file.folder, true);
    if (!folder.opened()) return failed("cannot reach the folder " + folder.why());
    const fs::path target(by_path ? file.path : file.name);
    const fs::path dir = target.parent_path();  // a judged folder's name has none
    boost::system::error_code ec;
    if (!dir.empty() && !fs::is_directory(dir, ec)) {
        // Only the last level: a missing grandparent is a mistake in the path, not ours to fix.
        fs::create_directory(dir, ec);
        if (ec) return failed("cannot make the folder " + dir.string() + ": " + ec.message());
    }

    // Written aside and renamed into place, so a failed or concurrent save never leaves a file
    // cut short at the path. The temporary name is short, so any file name that fits fits too.
    const fs::path temp = dir / fs::unique_path(".%%%%%%%%%%%%%%%%.tmp", ec);
    if (ec) return failed("no temporary name: " + ec.message());
    const std::string shown_temp = by_path ? temp.string() : file.folder + "/" + temp.string();
    std::string cause;
    if (bytes.save_file(folder.fd(), temp.string(), stopped, &cause)) {
        if (!folder.rename(temp.string(), target.string(), ec))
            cause = "cannot put the file in place: " + ec.message();
    } else {
        cause = "the temporary file " + shown_temp + ": " + cause;
    }
    if (!cause.empty()) {
        boost::system::error_code ignored;
        folder.remove(temp.string(), ignored);
        if (stopped && stopped()) {
            TIROV_LOG_WARN(boost::format("save of %1% stopped") % file.path);
            return false;
        }
        return failed(cause);
    }
    TIROV_LOG_INFO("file saved");
    return true;
}

bool record_files::load_file(const std::string& path, const binary::ptr& data) {
    // The byte reader refuses what is not a regular file, a short read and a file too large.
    std::string cause = "no buffer";
    if (!data || !data->load_file(path, false, &cause)) {
        TIROV_LOG_ERROR(boost::format("load of %1% failed: %2%") % path % cause);
        return false;
    }
    TIROV_LOG_INFO(boost::format("file read success, %1% bytes from %2%") % data->size() % path);
    return true;
}

bool record_files::save_record2(const studio_state& state, const audio_buffer::ptr& buffer,
                                const place& file, const std::string& format, std::string& detail) {
    const std::string& path = file.path;
    binary::ptr data;
    try {
        data = state.encode_record(buffer, format);
    } catch (const encoding_stopped&) {
        TIROV_LOG_WARN(boost::format("save of %1% stopped while encoding") % path);
    } catch (const std::exception& e) {
        TIROV_LOG_ERROR(boost::format("save of %1% failed: cannot encode as %2%: %3%") % path %
                        format % e.what());
    } catch (...) {
        TIROV_LOG_ERROR(boost::format("save of %1% failed: cannot encode as %2%") % path % format);
    }
    const bool ok = data && save_file(file, data, state.as_stop_request());
    detail = ok ? path : message_text(save_failed);
    return ok;
}

void record_files::save_one(const studio_state::ptr& state, const audio_buffer::ptr& buffer,
                            const place& file, const std::string& format,
                            const function::ptr& complete) {
    try {
        std::string detail;
        const bool ok = save_record2(*state, buffer, file, format, detail);
        report(complete, PF::VariantList{ok, detail});
    } catch (const std::exception& e) {
        report_failure(complete, save_failed, "save of " + file.path + " failed: " + e.what());
    } catch (...) {
        report_failure(complete, save_failed, "save of " + file.path + " failed");
    }
}

void record_files::save_records(const studio_state::ptr& state, const std::vector<item>& items,
                                const function::ptr& complete) {
    try {
        bool all_succeeded = true;
        PF::VariantList results;
        for (const item& it : items) {
            const unsigned long index = static_cast<unsigned long>(it.index);
            TIROV_LOG_DEBUG(boost::format("index: %1%, format: %2%, raw_path: %3%") % index %
                            it.format % it.path);
            place file;
            std::string detail;
            bool ok = false;
            if (choose_path(it.path, record_file_with_index(it.format, index), file, detail)) {
                TIROV_LOG_INFO(boost::format("index %1%, format %2%, path %3%") % index %
                               it.format % file.path);
                try {
                    // A failed item, whatever the reason, leaves the others to be saved.
                    const audio_buffer::ptr buffer =
                        it.buffer ? it.buffer : state->get_buffer(it.index);
                    TIROV_LOG_INFO(boost::format("got buffer %1%") % buffer.get());
                    ok = save_record2(*state, buffer, file, it.format, detail);
                } catch (const std::exception& e) {
                    TIROV_LOG_ERROR(boost::format("index %1% not saved: %2%") % index % e.what());
                    detail = message_text(save_failed);
                } catch (...) {
                    TIROV_LOG_ERROR(boost::format("index %1% not saved") % index);
                    detail = message_text(save_failed);
                }
            }
            all_succeeded = all_succeeded && ok;
            PF::VariantMap result;
            result["index"] = index;
            result["success"] = ok;
            result["detail"] = detail;
            results.push_back(result);
        }
        report(complete, PF::VariantList{all_succeeded, results});
    } catch (const std::exception& e) {
        report_failure(complete, save_failed, std::string("saving records failed: ") + e.what());
    } catch (...) {
        report_failure(complete, save_failed, "saving records failed");
    }
}

void record_files::load_one(const audio_buffer::ptr& buffer, const place& file,
                            const std::string& /*format: it only named the default file*/,
                            bool append, const function::ptr& complete,
                            const std::function<bool()>& stopped) {
    const std::string& path = file.path;
    try {
        // Raw 16-bit samples in the host's byte order; a trailing odd byte is dropped. The file
        // is read straight into the samples it becomes, without the buffer's lock (the audio
        // thread takes it for every block): when appending, room is made in front for the
        // samples the buffer holds now, which are copied in under the lock. The samples grow
        // with the pieces read, so a stopped load has not first filled memory it never uses.
        std::size_t ahead = 0;
        if (append) {
            boost::lock_guard<boost::mutex> lock(buffer->mutex);
            ahead = buffer->samples.size();
        }
        std::vector<short> loaded;
        unsigned long bytes = 0;
        const auto room = [&](unsigned long end, unsigned long length) {
            bytes = length;
            loaded.reserve(ahead + length / 2 + 1);
            loaded.resize(end / 2 + 1);  // the last one takes a trailing odd byte
            return reinterpret_cast<char*>(loaded.data());
        };
        const bool by_path = file.folder.empty();
        const entry_folder folder = by_path ? entry_folder() : entry_folder(file.folder, false);
        std::string cause = "cannot reach the folder " + folder.why();
        if (!folder.opened() ||
            !read_regular_file(folder.fd(), by_path ? path : file.name,
                               by_path ? file_links::follow : file_links::refuse, room, stopped,
                               &cause)) {
            if (stopped && stopped())
                TIROV_LOG_WARN(boost::format("load of %1% stopped") % path);
            else
                TIROV_LOG_ERROR(boost::format("load of %1% failed: %2%") % path % cause);
            report(complete, PF::VariantList{false, message_text(load_failed)});
            return;
        }
        loaded.resize(bytes / 2);
        TIROV_LOG_INFO(boost::format("file read success, %1% bytes from %2%") % bytes % path);

        boost::lock_guard<boost::mutex> lock(buffer->mutex);
        if (append)  // within the reserved room unless a recording added samples meanwhile
            loaded.insert(loaded.begin(), buffer->samples.begin(), buffer->samples.end());
        buffer->samples.swap(loaded);  // replaces them whole or not at all
        report(complete, PF::VariantList{true, path});
    } catch (const std::exception& e) {
        report_failure(complete, load_failed, "load of " + path + " failed: " + e.what());
    } catch (...) {
        report_failure(complete, load_failed, "load of " + path + " failed");
    }
}

}  // namespace audio
}  // namespace tirov
