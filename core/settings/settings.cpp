/*
 * Loads two INI files into property trees and answers look-ups from them: a setting by its dotted
 * key, a message text by language and code. The constructor fills both trees first, because the
 * active language comes from one and is checked against the other. Look-ups go through
 * get_from_data, so a missing key gives the caller's default instead of an error. startup() is a
 * separate step that works from the loaded settings: it makes the configured folders, then removes
 * the entries whose names match the configured patterns.
 */
#include "core/settings/settings.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/regex.hpp>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "core/util/log.h"
#include "core/util/path_util.h"
#include "loader/module_static.h"

namespace tirov {

namespace settings_detail {

// Compression merges neighbouring separators, but one at either end still leaves an empty token:
// ";a;;b" split at ";" gives "", "a" and "b". An empty text gives one empty token, not an empty
// list, so callers have to skip empty entries themselves.
std::vector<std::string> split_compressed(const std::string& text, const std::string& separators) {
    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, text, boost::algorithm::is_any_of(separators),
                            boost::algorithm::token_compress_on);
    return tokens;
}

// Only the first character that is not blank decides, so " -1" and "-x" both count as negative,
// while an empty or blank text does not.
bool is_negative_number(const std::string& text) {
    // Every blank the stream skips, vertical tab and form feed included.
    const std::string::size_type first = text.find_first_not_of(" \t\n\v\f\r");
    return first != std::string::npos && text[first] == '-';
}

bool numbers_fit(const std::string& text) {
    // No destructor: a worker the shut-down gave up on may format a message while the process
    // exits and its static objects go.
    static constexpr std::string_view directive_characters = "0123456789$.|+-# ";
    for (std::size_t k = text.find('%'); k != std::string::npos; k = text.find('%', k + 1)) {
        std::size_t digits = 0;
        for (std::size_t j = k + 1;
             j < text.size() && directive_characters.find(text[j]) != std::string::npos; ++j) {
            // Any other directive character restarts the count, so only an unbroken run matters:
            // "%12345$67890d" holds two runs of five digits and passes.
            digits = text[j] >= '0' && text[j] <= '9' ? digits + 1 : 0;
            // Nine digits reach at most 999999999, which fits a 32-bit int; ten digits can exceed
            // its limit of 2147483647.
            if (digits >= 10) return false;
        }
    }
    return true;
}

}  // namespace settings_detail

settings& settings::instance() {
    // Built once; a failed construction leaves no instance, and the next call tries again. A
    // module_static: a worker the shut-down could not stop still reads it while the process exits.
    static platform::module_static<settings> the_instance(
        new settings(util::dynlib_dir_sibling_path("tirov.conf"),
                     util::dynlib_dir_sibling_path("lang.conf")));
    return *the_instance;
}

settings::settings(const std::string& conf_path, const std::string& lang_path) {
    TIROV_LOG_INFO("initializing settings...");
    boost::property_tree::ini_parser::read_ini(conf_path, data);
    boost::property_tree::ini_parser::read_ini(lang_path, lang_data);
    lang = get_from_data<std::string>(data, "system.lang", "en_US");
    // An unknown language is reported but stays active; i18n then finds no section for it and
    // answers with the codes themselves.
    check_lang(lang);
    TIROV_LOG_INFO("settings initialized!");
}

// With the language "en_US" and the code "HELLO" the key is "en_US.HELLO", that is, the entry
// HELLO in the section [en_US].
std::string settings::i18n(const std::string& code) const {
    return get_from_data<std::string>(lang_data, lang + "." + code, code);
}

std::string settings::get_log_level() const { return get_from_data<std::string>(data, "log.level", ""); }

std::string settings::get_lang() const { return lang; }

std::string settings::get_log_file() {
    if (log_file.empty()) {
        std::string value = get_from_data<std::string>(data, "log.file", "");
        // Reached for a missing key and for one present with a blank value alike.
        if (value.empty()) value = "@{appdata}/tirov-@{random-uuid}.log";
        log_file = util::path_interpolate(value);
    }
    return log_file;
}

std::string settings::dump() {
    std::ostringstream out;
    out << data << lang_data;
    return out.str();
}

// Expects the two levels of an INI file: a section "log" with the entry level set to "info" comes
// out as the line "[log]" and then "level=info".
std::ostream& operator<<(std::ostream& out, const settings::tree& t) {
    for (const auto& section : t) {
        out << boost::format("[%1%]") % section.first << std::endl;
        for (const auto& entry : section.second)
            out << boost::format("%1%=%2%") % entry.first % entry.second.data() << std::endl;
    }
    return out;
}

void settings::check_lang(const std::string& code) const {
    // find searches the direct children, here the language sections, and signals a miss with
    // not_found(), which is a different iterator type from end().
    if (lang_data.find(code) != lang_data.not_found()) return;
    std::string available;
    for (const auto& section : lang_data) {
        if (!available.empty()) available += ", ";
        available += section.first;
    }
    util::notify_in_despair(
        "error", (boost::format("no such language: %1%, available: %2%") % code % available).str());
}

void settings::startup() const {
    namespace fs = boost::filesystem;
    // Housekeeping runs while logging reads its configuration (its reports wait in the log until
    // it runs) and must not stop the module from starting: each failure is reported and the rest
    // still runs. Nothing is removed that no pattern names.
    util::notify_in_despair("info", "on settings::startup()");

    for (const std::string& entry : get_sequence<std::string>("system.startup_mkdir", ";", "")) {
        // An unset key or a trailing ";" arrives here as an empty entry.
        if (entry.empty()) continue;
        const std::string p = util::path_interpolate(entry);
        util::notify_in_despair("info", "settings::startup() to mkdir " + p);
        boost::system::error_code error;
        if (!fs::exists(p, error)) {
            // Only the last folder of the path is created, so a missing parent has to be listed
            // earlier, as in "a;a/b". The call sets `error` afresh, so a code left by exists is
            // not reported.
            fs::create_directory(p, error);
            if (error)
                util::notify_in_despair(
                    "error", (boost::format("cannot mkdir %1%: %2%") % p % error.message()).str());
        } else if (!fs::is_directory(p, error)) {
            util::notify_in_despair(
                "error", (boost::format("attempt to mkdir %1% which is actually a file") % p).str());
        }
    }

    util::notify_in_despair("info", "settings::startup() remove files");
    // The value reads "folders|patterns", each side split at ";": "a;b|x.*;y" gives {a, b} and
    // {x.*, y}. As "|" separates the groups, a pattern cannot use it for alternatives; what
    // follows a second "|" is not read.
    const std::vector<std::vector<std::string>> groups =
        get_sequence_of_sequence<std::string>("system.startup_rm", "|", ";", "");
    // Without a "|" there is just one group, also for an unset key, and so no pattern to remove
    // by.
    if (groups.size() < 2) return;

    std::vector<std::pair<std::string, boost::regex>> patterns;
    for (const std::string& pattern : groups[1]) {
        if (pattern.empty()) continue;
        // Compiling before any folder is listed reports a bad pattern once, and the remaining
        // patterns still apply.
        try {
            patterns.emplace_back(pattern, boost::regex(pattern, boost::regex::perl));
        } catch (const boost::regex_error& e) {
            util::notify_in_despair(
                "error",
                (boost::format("invalid clean-up pattern %1%: %2%") % pattern % e.what()).str());
        }
    }

    for (const std::string& entry : groups[0]) {
        if (entry.empty()) continue;
        const std::string d = util::path_interpolate(entry);
        util::notify_in_despair("info", "to rm match files in " + d);
        boost::system::error_code error;
        if (!fs::is_directory(d, error)) continue;
        // A failure to open the folder or to step on ends the loop through `error`, which is
        // declared outside it so that the check below can report it.
        for (fs::directory_iterator it(d, error), end; !error && it != end; it.increment(error)) {
            const std::string name = it->path().filename().string();
            util::notify_in_despair("info", "to match file " + name);
            for (const auto& pattern : patterns) {
                bool matched = false;
                try {
                    // The whole name has to match: "tirov-.*" takes "tirov-1.log" but not
                    // "old-tirov-1.log".
                    matched = boost::regex_match(name, pattern.second);
                } catch (const std::runtime_error& e) {
                    // A pattern that backtracks without end on this name: it names nothing here.
                    util::notify_in_despair(
                        "error", (boost::format("cannot match %1% with %2%: %3%") % name %
                                  pattern.first % e.what())
                                     .str());
                }
                if (!matched) continue;
                boost::system::error_code ignored;
                // A matching subfolder goes with all its contents; other subfolders are not
                // searched. A failed removal is passed over, so the message below confirms the
                // match, not the removal.
                fs::remove_all(it->path(), ignored);
                util::notify_in_despair("info", "match succeeds with " + pattern.first);
            }
        }
        if (error)
            util::notify_in_despair(
                "error", (boost::format("cannot list %1%: %2%") % d % error.message()).str());
    }
}

}  // namespace tirov
