#include "plugin/tirovAPI.h"

#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>
#include <cmath>
#include <exception>
#include <limits>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "ScriptingCore/DOM/Window.h"
#include "ScriptingCore/type_name.h"
#include "core/audio/vad.h"
#include "core/common/any_map.h"
#include "core/settings/settings.h"
#include "core/util/log.h"
#include "core/util/path_util.h"
#include "plugin/filesystem_entry.h"
#include "plugin/js_function.h"
#include "plugin/jskey_funchost.h"
#include "plugin/jskey_funchost_simple.h"
#include "plugin/jskey_function.h"

using tirov::audio::studio;

namespace tirov {
namespace conversion {

// The value of the option `key` converted to T, or `default_value` when it does not convert
// (logged at warn level, since the page asked for something it does not get).
template <typename T>
T option_value(const std::string& key, const PF::variant& value, const T& default_value) {
    try {
        return value.convert_cast<T>();
    } catch (const PF::bad_variant_cast& e) {
        TIROV_LOG_WARN(boost::format("option %1% ignored: cannot convert from %2% to %3%") % key %
                       e.from % e.to);
        return default_value;
    }
}

// The option `key` converted to T, or `default_value` when the key is missing or its value does
// not convert.
template <typename T>
T variant_cast(const PF::VariantMap& options, const std::string& key, const T& default_value) {
    const PF::VariantMap::const_iterator it = options.find(key);
    if (it == options.end()) return default_value;
    return option_value(key, it->second, default_value);
}

std::string variant_cast(const PF::VariantMap& options, const std::string& key,
                         const std::string& default_value = std::string()) {
    return variant_cast<std::string>(options, key, default_value);
}

bool is_text(const PF::variant& value) {
    return value.is_of_type<std::string>() || value.is_of_type<std::wstring>();
}

// A time-out refused, the value as the page gave it: a text in quotes, a number as its text,
// another value by its type.
[[noreturn]] void refuse_seconds(const std::string& name, const PF::variant& value) {
    std::string shown;
    try {
        shown = value.convert_cast<std::string>();
        if (is_text(value)) shown = '"' + shown + '"';
    } catch (const PF::bad_variant_cast&) {
        shown = std::string("of type ") + PF::readable_type_name(value.get_type());
    }
    throw PF::script_error(name + " " + shown + " refused: a time-out is a number of seconds");
}

// Seconds of a time-out as the page gave them (`name` says which, for the refusal), whole. A
// text counts only when it reads as a number from end to end ("1e3" is 1000; "12abc", "0x10"
// and "" are refused): the integer conversions read only leading digits, so "1e3" would be 1
// there. A fraction goes to the next whole second away from zero: 0.9 is 1, so that a time-out
// under a second still ends the upload (0 is none), and -0.5 is -1, negative as it was. Any
// other value stays as it is, for the conversion of its option or argument to take or refuse.
// Throws PF::script_error for a text that does not read as a number.
PF::variant whole_seconds(const PF::variant& value, const std::string& name) {
    double seconds = 0;
    if (is_text(value)) {
        std::istringstream in;
        in.imbue(std::locale::classic());
        try {
            in.str(value.convert_cast<std::string>());
        } catch (const PF::bad_variant_cast&) {
            refuse_seconds(name, value);  // not UTF-8 text
        }
        const std::string text = in.str();
        if (!(in >> seconds) || !(in >> std::ws).eof()) refuse_seconds(name, value);
        // Too small for a double, a number reads as 0 ("1e-400"): a digit before the exponent
        // that is not 0 says it was a fraction of a second, with its sign.
        if (seconds == 0 && text.find_first_of("123456789") < text.find_first_of("eE"))
            seconds = std::copysign(std::numeric_limits<double>::denorm_min(), seconds);
    } else if (value.is_of_type<double>() || value.is_of_type<float>()) {
        seconds = value.convert_cast<double>();
        if (!std::isfinite(seconds)) return value;
    } else {
        return value;
    }
    return seconds > 0 ? std::ceil(seconds) : std::floor(seconds);
}

// The `timeout` option of an upload, in whole seconds; -1 (the upload_timeout setting) when it
// is missing or does not convert, as for every option: a text that is no number ("0x10",
// "12abc") takes the setting, never a time-out read from its leading digits.
int timeout_option(const PF::VariantMap& options) {
    const PF::VariantMap::const_iterator it = options.find("timeout");
    if (it == options.end()) return -1;
    PF::variant seconds;
    try {
        seconds = whole_seconds(it->second, "timeout");
    } catch (const PF::script_error& e) {
        TIROV_LOG_WARN(boost::format("option timeout ignored: %1%") % e.what());
        return -1;
    }
    return option_value("timeout", seconds, -1);
}

}  // namespace conversion
}  // namespace tirov

using tirov::conversion::variant_cast;
using tirov::conversion::whole_seconds;

namespace {

const char* const description = "<JSAPI-Auto Javascript Object>";

template <typename T>
T configured(const char* key, const T& default_value) {
    return tirov::settings::get_from_data<T>(tirov::settings::instance().data, key, default_value);
}

// A member whose first argument is a time-out in seconds, taken as whole_seconds says.
PF::CallMethodFunctor taking_whole_seconds(const PF::CallMethodFunctor& method) {
    return [method](const PF::VariantList& args) {
        PF::VariantList rounded(args);
        if (!rounded.empty()) rounded.front() = whole_seconds(rounded.front(), "upload_timeout");
        return method(rounded);
    };
}

// The page's whole address, query and fragment included.
std::string page_address_of(const PF::BrowserHostPtr& host) {
    const PF::DOM::WindowPtr window = host ? host->getDOMWindow() : PF::DOM::WindowPtr();
    if (!window) throw std::runtime_error("Cannot find HTML window");
    return window->getLocation();
}

}  // namespace

// ---- construction and the member table ----

tirovAPI::tirovAPI(const tirovPluginPtr& plugin, const PF::BrowserHostPtr& host)
    : PF::JSAPIAuto(description), m_plugin(plugin), m_host(host) {
    const std::string address = page_address_of(m_host);
    TIROV_LOG_INFO(boost::format("plugin instantiated on %1%") % address);
    registerProperty("version", PF::make_property(&m_studio, &studio::get_version));
    registerProperty("version_detail", PF::make_property(&m_studio, &studio::get_version_detail));
    if (!page_trusted(address)) {
        // The page itself is not told: only the versions tell it anything.
        TIROV_LOG_INFO(boost::format("page %1% matched no system.trusted pattern: only the "
                                     "versions are offered") %
                       address);
        return;
    }
    register_trusted_members();
}

tirovAPI::~tirovAPI() {}

void tirovAPI::register_trusted_members() {
    registerMethod("set_jskey_funchost", PF::make_method(this, &tirovAPI::set_jskey_funchost));
    registerMethod("get_jskey_funchost", PF::make_method(this, &tirovAPI::get_jskey_funchost));
    registerMethod("get_record_info", PF::make_method(this, &tirovAPI::get_record_info));
    registerMethod("get_record", PF::make_method(this, &tirovAPI::get_record));
    registerMethod("log", PF::make_method(this, &tirovAPI::log));
    registerMethod("start_record", PF::make_method(this, &tirovAPI::start_record));
    registerMethod("playback", PF::make_method(this, &tirovAPI::playback));
    registerMethod("stop", PF::make_method(this, &tirovAPI::stop));
    registerMethod("save_record", PF::make_method(this, &tirovAPI::save_record));
    registerMethod("save_records", PF::make_method(this, &tirovAPI::save_records));
    registerMethod("load_record", PF::make_method(this, &tirovAPI::load_record));
    registerMethod("post_record", PF::make_method(this, &tirovAPI::post_record));
    registerMethod("recognize_record", PF::make_method(this, &tirovAPI::recognize_record));
    registerMethod("cancel_upload", PF::make_method(this, &tirovAPI::cancel_upload));
    registerProperty("desktop_path", PF::make_property(this, &tirovAPI::get_desktop_path));
    registerMethod("filesystem_remove", PF::make_method(this, &tirovAPI::filesystem_remove));
    registerMethod("filesystem_exists", PF::make_method(this, &tirovAPI::filesystem_exists));

    if (configured<std::string>("system.api", "") == "all")
        registerMethod("test", PF::make_method(this, &tirovAPI::test));

    tirov::settings& store = tirov::settings::instance();
    registerProperty("log_level", PF::make_property(&store, &tirov::settings::get_log_level));
    registerProperty("log_file", PF::make_property(&store, &tirov::settings::get_log_file));
    registerProperty("lang", PF::make_property(&store, &tirov::settings::get_lang));
    registerProperty("devices", PF::make_property(&m_studio, &studio::get_devices));
    registerProperty("buffer_count", PF::make_property(&m_studio, &studio::get_buffer_count,
                                                       &studio::set_buffer_count));
    registerProperty("max_buffer_count",
                     PF::make_property(&m_studio, &studio::get_max_buffer_count));
    registerProperty("sample_rate", PF::make_property(&m_studio, &studio::get_sample_rate,
                                                      &studio::set_sample_rate));
    registerProperty("frames_per_buffer",
                     PF::make_property(&m_studio, &studio::get_frames_per_buffer,
                                       &studio::set_frames_per_buffer));
    PF::PropertyFunctors upload_timeout =
        PF::make_property(&m_studio, &studio::get_upload_timeout, &studio::set_upload_timeout);
    const PF::PropertyFunctors::SetFunctor store_timeout = upload_timeout.set;
    upload_timeout.set = [store_timeout](const PF::variant& seconds) {
        store_timeout(whole_seconds(seconds, "upload_timeout"));
    };
    registerProperty("upload_timeout", upload_timeout);
    registerProperty("recognition_url", PF::make_property(&m_studio, &studio::get_recognition_url,
                                                          &studio::set_recognition_url));
    registerMethod("get_version", PF::make_method(this, &tirovAPI::get_version));
    registerMethod("get_version_detail", PF::make_method(this, &tirovAPI::get_version_detail));
    registerMethod("get_log_level", PF::make_method(this, &tirovAPI::get_log_level));
    registerMethod("get_log_file", PF::make_method(this, &tirovAPI::get_log_file));
    registerMethod("get_lang", PF::make_method(this, &tirovAPI::get_lang));
    registerMethod("get_devices", PF::make_method(this, &tirovAPI::get_devices));
    registerMethod("get_buffer_count", PF::make_method(this, &tirovAPI::get_buffer_count));
    registerMethod("set_buffer_count", PF::make_method(this, &tirovAPI::set_buffer_count));
    registerMethod("get_max_buffer_count", PF::make_method(this, &tirovAPI::get_max_buffer_count));
    registerMethod("get_sample_rate", PF::make_method(this, &tirovAPI::get_sample_rate));
    registerMethod("set_sample_rate", PF::make_method(this, &tirovAPI::set_sample_rate));
    registerMethod("get_frames_per_buffer",
                   PF::make_method(this, &tirovAPI::get_frames_per_buffer));
    registerMethod("set_frames_per_buffer",
                   PF::make_method(this, &tirovAPI::set_frames_per_buffer));
    registerMethod("get_upload_timeout", PF::make_method(this, &tirovAPI::get_upload_timeout));
    registerMethod("set_upload_timeout",
                   taking_whole_seconds(PF::make_method(this, &tirovAPI::set_upload_timeout)));
    registerMethod("get_recognition_url", PF::make_method(this, &tirovAPI::get_recognition_url));
    registerMethod("set_recognition_url", PF::make_method(this, &tirovAPI::set_recognition_url));

    registerAttribute("diagnose", std::string(), false);
}

bool tirovAPI::page_trusted(const std::string& address) {
    const std::string page(address.c_str());  // up to the first NUL
    for (const std::string& pattern :
         tirov::settings::instance().get_sequence<std::string>("system.trusted", ";", "")) {
        if (pattern.empty()) continue;
        if (boost::regex_match(page, boost::regex(pattern))) return true;
    }
    return false;
}

tirovPluginPtr tirovAPI::getPlugin() const {
    const tirovPluginPtr plugin = m_plugin.lock();
    if (!plugin) throw PF::script_error("The plugin is invalid");
    return plugin;
}

// ---- callbacks ----

tirov::function::ptr tirovAPI::cast_function(const PF::variant& value, const std::string& name) {
    return callback_of(value, name, m_jskey_funchost);
}

tirov::function::ptr tirovAPI::callback_of(const PF::variant& value, const std::string& name,
                                           tirov::jskey_funchost_base::ptr funchost) {
    if (value.empty() || value.is_null()) return tirov::function::ptr();
    std::string key;
    try {
        key = value.convert_cast<std::string>();
    } catch (const PF::bad_variant_cast&) {
        // Not a key: a page object, or a value that is neither (which fails below).
        const PF::JSObjectPtr func = value.convert_cast<PF::JSObjectPtr>();
        if (!func) return tirov::function::ptr();  // a page object that has gone
        // One the page helper cannot call would fail there, later and in page script.
        if (!tirov::js_function::callable(func))
            throw PF::script_error(name + " is not a function");
        return boost::make_shared<tirov::js_function>(func);
    }
    TIROV_LOG_DEBUG(boost::format("got jskey: %1%") % key);
    if (!funchost)
        throw PF::script_error(name + " is the key \"" + key +
                               "\", but no function host is installed");
    // The key goes through the host that checked it, also when its check replaced it.
    funchost->ensure_ready();
    return boost::make_shared<tirov::jskey_function>(funchost, key);
}

tirov::function::ptr tirovAPI::cast_function(const PF::VariantMap& options,
                                             const std::string& name) {
    const PF::VariantMap::const_iterator it = options.find(name);
    if (it == options.end()) return tirov::function::ptr();
    return cast_function(it->second, name);
}

tirov::function::ptr tirovAPI::optional_callback(const boost::optional<PF::variant>& callback) {
    return callback ? cast_function(*callback) : tirov::function::ptr();
}

void tirovAPI::call_back(const tirov::function::ptr& callback, const PF::VariantList& args) {
    if (callback) callback->invoke_async(args);
}

template <typename Read>
auto tirovAPI::reported(const boost::optional<PF::variant>& callback, Read read)
    -> decltype(read()) {
    const tirov::function::ptr f = optional_callback(callback);
    const auto value = read();
    call_back(f, PF::VariantList{value});
    return value;
}

void tirovAPI::set_jskey_funchost(const PF::JSObjectPtr& host, const boost::optional<bool>& simple,
                                  const boost::optional<PF::variant>& callback) {
    // Page code runs in making a simple host (its fetch) and in checking the callback; it may
    // install a host of its own. This install happens once the host is made, so it comes after
    // any made during the fetch; one made during the callback's check comes after it.
    const tirov::jskey_funchost_base::ptr installed =
        simple && *simple ? tirov::jskey_funchost_base::ptr(
                                boost::make_shared<tirov::jskey_funchost_simple>(host))
                          : boost::make_shared<tirov::jskey_funchost>(host);
    m_jskey_funchost = installed;
    // A key given here goes through the new host. A callback it cannot serve fails the call
    // with the host installed all the same: only the callback is lost.
    const tirov::function::ptr done =
        callback ? callback_of(*callback, "callback", installed) : tirov::function::ptr();
    call_back(done, PF::VariantList());
}

PF::JSObjectPtr tirovAPI::get_jskey_funchost(const boost::optional<PF::variant>& callback) {
    // Read after the callback's check, which may install another host.
    return reported(callback, [&] {
        return m_jskey_funchost ? m_jskey_funchost->get_host() : PF::JSObjectPtr();
    });
}

PF::VariantMap tirovAPI::get_record_info(unsigned long index,
                                         const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] {
        PF::VariantMap info;
        for (const auto& entry : m_studio.get_record_info(index)) info[entry.first] = entry.second;
        return info;
    });
}

// ---- recording, playback, stop and record data ----

std::string tirovAPI::get_record(const PF::VariantMap& options) {
    const tirov::function::ptr callback = cast_function(options, "callback");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    const std::string format = variant_cast(options, "format");
    return m_studio.get_record(index, format, callback);
}

void tirovAPI::log(const std::string& type, const std::string& message) {
    m_studio.log(type, message);
}

void tirovAPI::start_record(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const tirov::function::ptr level = cast_function(options, "volumn");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    tirov::common::any_map recording;
    recording["vad_gap"] =
        variant_cast<double>(options, "vad_gap", configured<double>("audio.vad_gap", 1.0));
    recording["vad_wait"] =
        variant_cast<double>(options, "vad_wait", configured<double>("audio.vad_wait", 2.0));
    recording["vad_max"] =
        variant_cast<double>(options, "vad_max", configured<double>("audio.vad_max", 3.0));
    recording["vad_statistic"] = variant_cast<bool>(options, "vad_statistic",
                                                    configured<bool>("audio.vad_statistic", false));
    recording["vad_clip"] =
        variant_cast<bool>(options, "vad_clip", configured<bool>("audio.vad_clip", false));
    m_studio.threaded_start_record(index, complete, level, recording);
}

void tirovAPI::playback(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const tirov::function::ptr level = cast_function(options, "volumn");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    m_studio.threaded_playback(index, complete, level, tirov::common::any_map());
}

void tirovAPI::stop(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    m_studio.threaded_stop(index, complete);
}

// ---- files ----

void tirovAPI::save_record(const PF::VariantMap& options) {
    TIROV_LOG_INFO("entered");
    const tirov::function::ptr complete = cast_function(options, "callback");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    const std::string format = variant_cast(options, "format");
    const std::string path = variant_cast(options, "path");
    m_studio.threaded_save_record(index, format, path, complete);
}

void tirovAPI::save_records(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const PF::VariantList records =
        variant_cast<PF::VariantList>(options, "records", PF::VariantList());
    std::vector<studio::threaded_save_record_param> items;
    items.reserve(records.size());
    for (const PF::variant& record : records) {
        // An element that is not an object fails the whole call: nothing is saved.
        const PF::VariantMap item = record.convert_cast<PF::VariantMap>();
        const unsigned long index = variant_cast<unsigned long>(item, "index", 0);
        const std::string path = variant_cast(item, "path");
        const std::string format = variant_cast(item, "format");
        items.push_back(studio::threaded_save_record_param{index, path, format});
    }
    m_studio.threaded_save_records(items, complete);
}

void tirovAPI::load_record(const PF::VariantMap& options) {
    TIROV_LOG_INFO("entered");
    const tirov::function::ptr complete = cast_function(options, "callback");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    const std::string format = variant_cast(options, "format");
    const std::string path = variant_cast(options, "path");
    const bool append = variant_cast<bool>(options, "append", false);
    m_studio.threaded_load_record(index, format, path, append, complete);
}

// ---- uploads ----

int tirovAPI::post_record(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const tirov::function::ptr progress = cast_function(options, "on_upload_frame");
    const std::string url = variant_cast(options, "url");
    const std::string cookie = variant_cast(options, "cookie");
    const std::string format = variant_cast(options, "format");
    const int timeout = tirov::conversion::timeout_option(options);

    // A list of indices gives a several-buffer upload, a single index a one-buffer upload. Read
    // before the task is made, so that a page failing to give its array leaves no task behind.
    std::vector<unsigned long> indices;
    boost::optional<unsigned long> single;
    const PF::VariantMap::const_iterator it = options.find("index");
    if (it != options.end()) {
        try {
            indices = it->second.convert_cast<std::vector<unsigned long>>();
        } catch (const PF::bad_variant_cast& e) {
            if (it->second.is_of_type<PF::JSObjectPtr>() ||
                it->second.is_of_type<PF::VariantList>())
                // An array with an element that is no index: the key's default, no record.
                TIROV_LOG_WARN(
                    boost::format("option index ignored: cannot convert from %1% to %2%") % e.from %
                    e.to);
            else
                single = variant_cast<unsigned long>(options, "index", 0);
        }
    }
    // An index past the limit throws here, before the task is made: a call that throws takes no
    // task id.
    if (single) m_studio.get_buffer(*single);
    for (const unsigned long index : indices) m_studio.get_buffer(index);

    studio::task* const task = m_studio.generate_task(timeout);
    const int id = task->id;
    if (single)
        m_studio.threaded_post_record(*single, format, url, cookie, complete, progress, task);
    else
        m_studio.threaded_multi_post_record(indices, format, url, cookie, complete, progress, task);
    return id;
}

int tirovAPI::recognize_record(const PF::VariantMap& options) {
    const tirov::function::ptr complete = cast_function(options, "callback");
    const tirov::function::ptr progress = cast_function(options, "on_upload_frame");
    const std::string sentence = variant_cast(options, "sentence");
    const std::string url = variant_cast(options, "url", m_studio.get_recognition_url());
    const std::string cookie = variant_cast(options, "cookie");
    const unsigned long index = variant_cast<unsigned long>(options, "index", 0);
    const int timeout = tirov::conversion::timeout_option(options);
    m_studio.get_buffer(index);  // past the limit it throws before the task takes an id
    studio::task* const task = m_studio.generate_task(timeout);
    const int id = task->id;
    m_studio.threaded_recognize_record(index, sentence, url, cookie, complete, progress, task);
    return id;
}

bool tirovAPI::cancel_upload(int id) {
    return m_studio.cancel_upload(id);
}

// ---- desktop path and file system ----

std::string tirovAPI::get_desktop_path() {
    return tirov::util::desktop_path();
}

bool tirovAPI::filesystem_remove(const PF::VariantMap& options) {
    TIROV_LOG_INFO("entered");
    const std::string path = variant_cast(options, "path");
    const tirov::function::ptr callback = cast_function(options, "callback");
    const tirov::filesystem_entry::outcome outcome = tirov::filesystem_entry::remove(path);
    if (callback) callback->invoke_async(outcome.callback_arguments());
    return outcome.ok;
}

bool tirovAPI::filesystem_exists(const PF::VariantMap& options) {
    TIROV_LOG_INFO("entered");
    const std::string path = variant_cast(options, "path");
    const tirov::function::ptr callback = cast_function(options, "callback");
    const tirov::filesystem_entry::outcome outcome = tirov::filesystem_entry::exists(path);
    if (callback) callback->invoke_async(outcome.callback_arguments());
    return outcome.ok;
}

// ---- settings and information ----

void tirovAPI::test(const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    tirov::audio::vad::test();
    call_back(done, PF::VariantList());
}

std::string tirovAPI::get_version(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_version(); });
}

std::string tirovAPI::get_version_detail(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_version_detail(); });
}

std::string tirovAPI::get_log_level(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return tirov::settings::instance().get_log_level(); });
}

std::string tirovAPI::get_log_file(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return tirov::settings::instance().get_log_file(); });
}

std::string tirovAPI::get_lang(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return tirov::settings::instance().get_lang(); });
}

PF::VariantList tirovAPI::get_devices(const boost::optional<PF::variant>& callback) {
    // The list known so far; the callback hears the whole list, later while PortAudio's start
    // is still taking it.
    return m_studio.get_devices(optional_callback(callback));
}

unsigned long tirovAPI::get_buffer_count(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_buffer_count(); });
}

void tirovAPI::set_buffer_count(unsigned long count, const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    m_studio.set_buffer_count(count);
    call_back(done, PF::VariantList());
}

unsigned long tirovAPI::get_max_buffer_count(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_max_buffer_count(); });
}

double tirovAPI::get_sample_rate(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_sample_rate(); });
}

void tirovAPI::set_sample_rate(double rate, const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    m_studio.set_sample_rate(rate);
    call_back(done, PF::VariantList());
}

unsigned long tirovAPI::get_frames_per_buffer(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_frames_per_buffer(); });
}

void tirovAPI::set_frames_per_buffer(unsigned long frames,
                                     const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    m_studio.set_frames_per_buffer(frames);
    call_back(done, PF::VariantList());
}

unsigned long tirovAPI::get_upload_timeout(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_upload_timeout(); });
}

void tirovAPI::set_upload_timeout(unsigned long timeout,
                                  const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    m_studio.set_upload_timeout(timeout);
    call_back(done, PF::VariantList());
}

std::string tirovAPI::get_recognition_url(const boost::optional<PF::variant>& callback) {
    return reported(callback, [&] { return m_studio.get_recognition_url(); });
}

void tirovAPI::set_recognition_url(std::string url, const boost::optional<PF::variant>& callback) {
    const tirov::function::ptr done = optional_callback(callback);
    m_studio.set_recognition_url(url);
    call_back(done, PF::VariantList());
}
