#include "plugin/filesystem_entry.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <cerrno>
#include <exception>

#include "core/settings/settings.h"
#include "core/studio/entry_folder.h"
#include "core/studio/page_path.h"
#include "core/util/log.h"

namespace fs = boost::filesystem;

namespace tirov {

namespace {

std::string error_text(int number) {
    return boost::system::error_code(number, boost::system::system_category()).message();
}

// The page's path placed for the file policy. False, with the message for the page, when it
// can name no file (EINVAL's text; the log says why) or cannot be made absolute: a relative
// path needs the current folder.
bool placed(const std::string& named, audio::page_path& place, std::string& reason) {
    try {
        place = audio::page_path::resolve(named);
        if (place.absolute) return true;
        if (place.refused) {
            TIROV_LOG_ERROR(place.reason);
            reason = error_text(EINVAL);
        } else {
            reason = place.reason;
        }
    } catch (const std::exception& e) {
        place.path = named;
        reason = e.what();
    }
    return false;
}

// The refusal text when the file policy does not allow removing the path; `confined` when the
// sandbox allows it, in the folder that was judged.
bool removal_allowed(const audio::page_path& place, bool& confined, std::string& refusal) {
    const std::string policy = settings::get_from_data<std::string>(settings::instance().data,
                                                                    "system.file_permission", "");
    confined = policy == "sandbox";
    if (policy == "all") return true;
    if (confined) {
        if (place.in_sandbox) return true;
        TIROV_LOG_ERROR(place.reason);
    }
    refusal = settings::instance().i18n("FILE_PERMISSION_SECURITY_ERROR", policy);
    return false;
}

}  // namespace

PF::VariantList filesystem_entry::outcome::callback_arguments() const {
    return ok ? PF::VariantList{true} : PF::VariantList{false, message};
}

filesystem_entry::outcome filesystem_entry::exists(const std::string& page_path) {
    audio::page_path place;
    std::string reason;
    if (!placed(page_path, place, reason)) {
        TIROV_LOG_ERROR(boost::format("%1% does not exists: %2%") % place.path % reason);
        return outcome{false, reason};
    }
    const fs::path path(place.path);
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::status_known(status) && status.type() != fs::file_not_found) {
        TIROV_LOG_INFO(boost::format("%1% exists") % path.string());
        return outcome{true, std::string()};
    }
    if (!ec) ec.assign(ENOENT, boost::system::system_category());
    if (status.type() == fs::file_not_found) {
        // The answer to the page's question, not a failure.
        TIROV_LOG_INFO(boost::format("%1% does not exist: %2%") % path.string() % ec.message());
    } else {
        TIROV_LOG_ERROR(boost::format("cannot tell whether %1% exists: %2%") % path.string() %
                        ec.message());
    }
    return outcome{false, ec.message()};
}

filesystem_entry::outcome filesystem_entry::remove(const std::string& page_path) {
    if (page_path.empty()) {
        // The current folder, which is never what a page means to remove.
        TIROV_LOG_ERROR("failed to remove an empty path");
        return outcome{false, error_text(EINVAL)};
    }
    audio::page_path place;
    std::string reason;
    bool confined = false;
    if (!placed(page_path, place, reason) || !removal_allowed(place, confined, reason)) {
        TIROV_LOG_ERROR(boost::format("failed to remove %1%: %2%") % place.path % reason);
        return outcome{false, reason};
    }
    // Under the sandbox the entry is removed from the folder that was judged, reached again
    // without following a link; otherwise by its path.
    const audio::entry_folder folder =
        confined ? audio::entry_folder(place.folder, false) : audio::entry_folder();
    boost::system::error_code ec = folder.error();
    if (folder.opened()) folder.remove(confined ? place.name : place.path, ec);
    if (ec) {
        TIROV_LOG_ERROR(boost::format("failed to remove %1%: %2%") % place.path %
                        (folder.opened() ? ec.message() : folder.why()));
        return outcome{false, ec.message()};
    }
    TIROV_LOG_INFO(boost::format("%1% has been removed") % place.path);
    return outcome{true, std::string()};
}

}  // namespace tirov
