#include "plugin/filesystem_entry.h"

#include <boost/filesystem.hpp>
#include <boost/format.hpp>
#include <cerrno>
#include <exception>

#include "core/settings/settings.h"
#include "core/studio/record_files.h"
#include "core/util/log.h"
#include "core/util/path_util.h"

namespace fs = boost::filesystem;

namespace tirov {

namespace {

std::string error_text(int number) {
    return boost::system::error_code(number, boost::system::system_category()).message();
}

// The page's path with its templates expanded, made absolute against the current folder.
// False, with the reason, when that cannot be done: a relative path needs the current folder.
bool absolute_path(const std::string& page_path, fs::path& result, std::string& reason) {
    try {
        const fs::path expanded(util::path_interpolate(page_path));
        result = expanded;
        if (expanded.is_absolute()) return true;
        boost::system::error_code ec;
        const fs::path current = fs::current_path(ec);
        if (ec) {
            reason = ec.message();
            return false;
        }
        result = fs::absolute(expanded, current);
        return true;
    } catch (const std::exception& e) {
        result = fs::path(page_path);
        reason = e.what();
        return false;
    }
}

// Whether `path` lies below `folder` once both are resolved (symbolic links of the existing
// part followed, "." and ".." folded). The last element of `path` is not followed: removing a
// link removes the link.
bool lies_below(const fs::path& path, const fs::path& folder) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return false;
    boost::system::error_code ec;
    const fs::path parent = fs::weakly_canonical(path.parent_path(), ec);
    if (ec) return false;
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    fs::path::const_iterator p = parent.begin();
    for (fs::path::const_iterator b = base.begin(); b != base.end(); ++b, ++p) {
        if (p == parent.end() || *p != *b) return false;
    }
    return true;
}

// The refusal text when the file policy does not allow removing `path`.
bool removal_allowed(const fs::path& path, std::string& refusal) {
    const std::string policy = settings::get_from_data<std::string>(settings::instance().data,
                                                                    "system.file_permission", "");
    if (policy == "all") return true;
    if (policy == "sandbox") {
        // The sandbox folder itself must not be a link: it would take the removal elsewhere.
        fs::path default_file;
        std::string reason;
        if (absolute_path(audio::record_files::record_file("record"), default_file, reason) &&
            audio::record_files::is_sandbox_folder(default_file.parent_path().string(), reason) &&
            lies_below(path, default_file.parent_path()))
            return true;
        if (!reason.empty()) TIROV_LOG_ERROR(reason);
    }
    refusal = settings::instance().i18n("FILE_PERMISSION_SECURITY_ERROR", policy);
    return false;
}

}  // namespace

PF::VariantList filesystem_entry::outcome::callback_arguments() const {
    return ok ? PF::VariantList{true} : PF::VariantList{false, message};
}

filesystem_entry::outcome filesystem_entry::exists(const std::string& page_path) {
    fs::path path;
    std::string reason;
    if (!absolute_path(page_path, path, reason)) {
        TIROV_LOG_ERROR(boost::format("%1% does not exists: %2%") % path.string() % reason);
        return outcome{false, reason};
    }
    boost::system::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (fs::status_known(status) && status.type() != fs::file_not_found) {
        TIROV_LOG_INFO(boost::format("%1% exists") % path.string());
        return outcome{true, std::string()};
    }
    if (!ec) ec.assign(ENOENT, boost::system::system_category());
    TIROV_LOG_ERROR(boost::format("%1% does not exists: %2%") % path.string() % ec.message());
    return outcome{false, ec.message()};
}

filesystem_entry::outcome filesystem_entry::remove(const std::string& page_path) {
    if (page_path.empty()) {
        // The current folder, which is never what a page means to remove.
        TIROV_LOG_ERROR("failed to remove an empty path");
        return outcome{false, error_text(EINVAL)};
    }
    fs::path path;
    std::string reason;
    if (!absolute_path(page_path, path, reason) || !removal_allowed(path, reason)) {
        TIROV_LOG_ERROR(boost::format("failed to remove %1%: %2%") % path.string() % reason);
        return outcome{false, reason};
    }
    boost::system::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (!removed && !ec) ec.assign(ENOENT, boost::system::system_category());
    if (ec) {
        TIROV_LOG_ERROR(boost::format("failed to remove %1%: %2%") % path.string() % ec.message());
        return outcome{false, ec.message()};
    }
    TIROV_LOG_INFO(boost::format("%1% has been removed") % path.string());
    return outcome{true, std::string()};
}

}  // namespace tirov
