#include "core/util/path_util.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <boost/algorithm/string/replace.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <climits>

#include "Foundation/Foundation.h"
#include "core/util/log.h"

namespace tirov {
namespace util {

namespace {

std::string parent_of(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void replace_template(std::string& text, const char* name, std::string (*value)()) {
    if (text.find(name) != std::string::npos) boost::algorithm::replace_all(text, name, value());
}

std::string main_program_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    return n > 0 && static_cast<size_t>(n) < sizeof buf ? std::string(buf, n) : std::string();
}

std::string random_uuid() {
    boost::uuids::random_generator generator;  // seeded from the system's entropy
    return boost::uuids::to_string(generator());
}

}  // namespace

std::string path_interpolate(std::string path) {
    replace_template(path, "@{dlldir}", dynlib_dirpath);
    replace_template(path, "@{appdata}", app_data_path);
    replace_template(path, "@{desktop}", desktop_path);
    replace_template(path, "@{random-uuid}", random_uuid);
    return path;
}

std::string dynlib_path() {
    // Any function of this library lies in the same module as the exported entry points.
    Dl_info info;
    link_map* module = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&dynlib_path), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0)
        return "";
    // A library is named by the path it was loaded from, but the main program only by the name
    // it was started with (perhaps relative, or found through PATH): the kernel knows its file.
    if (module && module->l_name && module->l_name[0] == '\0') return main_program_path();
    return info.dli_fname ? info.dli_fname : "";
}

std::string dynlib_dirpath() { return parent_of(dynlib_path()); }

std::string dynlib_dir_sibling_path(const std::string& name) {
    const std::string dir = dynlib_dirpath();
    return dir.empty() ? name : dir + "/" + name;
}

std::string desktop_path() {
    const std::vector<std::string> dirs =
        NSSearchPathForDirectoriesInDomains(NSDesktopDirectory, NSUserDomainMask, false);
    return stringByStandardizingPath(dirs.empty() ? std::string() : dirs.front());
}

std::string app_data_path() {
    const std::vector<std::string> dirs =
        NSSearchPathForDirectoriesInDomains(NSApplicationSupportDirectory, NSUserDomainMask, true);
    return stringByAppendingPathComponent(dirs.empty() ? std::string() : dirs.front(), "Dunvik");
}

void notify_in_despair(const std::string& level, const std::string& message, bool) {
    if (!TIROV_LOG_NAMED(level, message)) TIROV_LOG_INFO(message);
}

}  // namespace util
}  // namespace tirov
