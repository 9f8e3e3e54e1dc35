#pragma once

#include <boost/format.hpp>
#include <boost/optional.hpp>
#include <boost/property_tree/ptree.hpp>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace tirov {

// The process-wide configuration store: tirov.conf (settings) and lang.conf (message texts,
// one section per language), both read once from the plug-in's own folder. Read-only after
// construction, so any thread may read it without a lock.
class settings {
public:
    typedef boost::property_tree::ptree tree;

    // The one store, built on first use from the files beside the module. A construction
    // failure (missing or malformed file) propagates; the next call tries again.
    static settings& instance();

    // A store read from the given files (the instance uses the module's folder).
    settings(const std::string& conf_path, const std::string& lang_path);
    settings(const settings&) = delete;
    settings& operator=(const settings&) = delete;

    // The value at a dotted key ("section.key") converted to T (std::string, bool, double,
    // unsigned long, int...); the default when the key is missing or the text does not convert.
    template <typename T>
    static T get_from_data(const tree& t, const std::string& key, const T& default_value);

    // The value at `key` split at any of `separators` (runs count as one), each token converted.
    template <typename T>
    std::vector<T> get_sequence(const std::string& key, const std::string& separators,
                                const T& element_default) const;
    template <typename T>
    std::vector<std::vector<T>> get_sequence_of_sequence(const std::string& key,
                                                         const std::string& outer_separators,
                                                         const std::string& inner_separators,
                                                         const T& element_default) const;

    template <typename T>
    static std::vector<T> convert_sequence(const std::string& text, const std::string& separators,
                                           const T& element_default);
    template <typename T>
    static std::vector<std::vector<T>> convert_sequence_of_sequence(
        const std::string& text, const std::string& outer_separators,
        const std::string& inner_separators, const T& element_default);
    template <typename T>
    static T convert(const std::string& text, const T& element_default);
    // The text as T, as convert reads it; none when it does not convert.
    template <typename T>
    static boost::optional<T> converted(const std::string& text);

    // The message text of `code` in the active language; the code itself when there is none.
    std::string i18n(const std::string& code) const;
    // The text with the arguments at %1%, %2%...; a text that does not fit its arguments gives
    // the "ERROR_I18N_FORMAT_PREFIX" text followed by the arguments ("<prefix><a1>, <a2>"),
    // and a malformed prefix the code and the arguments ("<code> <a1>, <a2>"). Never throws a
    // format error.
    template <typename... Args>
    std::string i18n(const std::string& code, const Args&... args) const;

    std::string get_log_level() const;
    std::string get_lang() const;
    // The expanded "log.file" path; the random part is drawn once per store.
    std::string get_log_file();
    // Both trees as INI text.
    std::string dump();

    void check_lang(const std::string& lang) const;
    // Start-up housekeeping: "system.startup_mkdir" and "system.startup_rm".
    void startup() const;

    tree data;       // tirov.conf
    tree lang_data;  // lang.conf

private:
    std::string lang;
    std::string log_file;
};

std::ostream& operator<<(std::ostream& out, const settings::tree& t);

// ---- templates ----

namespace settings_detail {
std::vector<std::string> split_compressed(const std::string& text, const std::string& separators);
bool is_negative_number(const std::string& text);

// False when a directive holds a number of ten digits or more (an argument index, a width or
// a precision): the format library would overflow reading it rather than report it.
bool numbers_fit(const std::string& text);

// "<code> <a1>, <a2>": a message that needs no format text.
template <typename... Args>
std::string plain_text(const std::string& code, const Args&... args) {
    std::ostringstream out;
    out << code;
    const char* separator = " ";
    using expand = int[];
    (void)expand{0, ((out << separator << args), separator = ", ", 0)...};
    return out.str();
}

inline boost::format& feed(boost::format& f) { return f; }
template <typename First, typename... Rest>
boost::format& feed(boost::format& f, const First& first, const Rest&... rest) {
    f % first;
    return feed(f, rest...);
}
}  // namespace settings_detail

template <typename T>
T settings::get_from_data(const tree& t, const std::string& key, const T& default_value) {
    const boost::optional<std::string> text = t.get_optional<std::string>(key);
    return text ? convert<T>(*text, default_value) : default_value;
}

template <typename T>
T settings::convert(const std::string& text, const T& element_default) {
    return converted<T>(text).value_or(element_default);
}

template <typename T>
boost::optional<T> settings::converted(const std::string& text) {
    // The stream conversion would wrap "-1" into a huge unsigned value.
    if (std::is_unsigned<T>::value && !std::is_same<T, bool>::value &&
        settings_detail::is_negative_number(text))
        return boost::none;
    tree holder;
    holder.put_value(text);
    return holder.get_value_optional<T>();
}

template <typename... Args>
std::string settings::i18n(const std::string& code, const Args&... args) const {
    const std::string text = i18n(code);
    try {
        if (settings_detail::numbers_fit(text)) {
            boost::format f(text);
            return settings_detail::feed(f, args...).str();
        }
    } catch (const boost::io::format_error&) {
    }
    std::string fallback = i18n("ERROR_I18N_FORMAT_PREFIX");
    for (size_t i = 0; i < sizeof...(Args); ++i)
        fallback += (i ? ", %" : "%") + std::to_string(i + 2) + "%";
    try {
        if (settings_detail::numbers_fit(fallback)) {
            boost::format f(fallback);
            f % text;
            return settings_detail::feed(f, args...).str();
        }
    } catch (const boost::io::format_error&) {
    }
    // The prefix itself is malformed: the code and its arguments, as plain text.
    return settings_detail::plain_text(code, args...);
}

template <>
inline boost::optional<std::string> settings::converted<std::string>(const std::string& text) {
    return text;
}

template <typename T>
std::vector<T> settings::convert_sequence(const std::string& text, const std::string& separators,
                                          const T& element_default) {
    std::vector<T> result;
    for (const std::string& token : settings_detail::split_compressed(text, separators))
        result.push_back(convert<T>(token, element_default));
    return result;
}

template <typename T>
std::vector<std::vector<T>> settings::convert_sequence_of_sequence(
    const std::string& text, const std::string& outer_separators,
    const std::string& inner_separators, const T& element_default) {
    std::vector<std::vector<T>> result;
    for (const std::string& piece : settings_detail::split_compressed(text, outer_separators))
        result.push_back(convert_sequence<T>(piece, inner_separators, element_default));
    return result;
}

template <typename T>
std::vector<T> settings::get_sequence(const std::string& key, const std::string& separators,
                                      const T& element_default) const {
    return convert_sequence<T>(get_from_data<std::string>(data, key, ""), separators,
                               element_default);
}

template <typename T>
std::vector<std::vector<T>> settings::get_sequence_of_sequence(
    const std::string& key, const std::string& outer_separators,
    const std::string& inner_separators, const T& element_default) const {
    return convert_sequence_of_sequence<T>(get_from_data<std::string>(data, key, ""),
                                           outer_separators, inner_separators, element_default);
}

}  // namespace tirov
