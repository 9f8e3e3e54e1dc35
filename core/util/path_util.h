#pragma once

#include <string>

namespace tirov {
namespace util {

// Expands, in this order, "@{dlldir}", "@{appdata}", "@{desktop}" and "@{random-uuid}" (one
// new version-4 UUID per call, the same for every occurrence). Platform paths are looked up only
// when their template occurs; matching is case-sensitive.
std::string path_interpolate(std::string path);

// The module file that holds this code (the plug-in, or a test executable); empty when the
// dynamic loader cannot tell.
std::string dynlib_path();
// Its folder; empty when unknown.
std::string dynlib_dirpath();
// A file beside the module: "<folder>/<name>", or the bare name when the folder is unknown.
std::string dynlib_dir_sibling_path(const std::string& name);

std::string desktop_path();
// The per-user application-data folder "<application support>/Dunvik".
std::string app_data_path();

// A report into the log at the named level ("trace", "debug", "info", "warn", "error", "fatal";
// any other name is info), usable before logging runs: one made while logging reads its
// configuration (the configuration's loading, the start-up housekeeping) is kept by the log and
// written once it runs. The flag has no effect.
void notify_in_despair(const std::string& level, const std::string& message, bool flag = false);

}  // namespace util
}  // namespace tirov
