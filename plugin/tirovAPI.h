#pragma once

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>
#include <string>

#include "ScriptingCore/BrowserHost.h"
#include "ScriptingCore/JSAPIAuto.h"
#include "ScriptingCore/JSObject.h"
#include "core/common/function.h"
#include "core/studio/studio.h"
#include "plugin/jskey_funchost_base.h"

class tirovPlugin;
typedef boost::shared_ptr<tirovPlugin> tirovPluginPtr;  // (plugin/tirovPlugin.h)

// The scriptable object of one plug-in instance, the object page script talks to. It owns the
// instance's audio studio and decides once, when it is made, whether the page is trusted: every
// page sees `version` and `version_detail`; a page whose address matches one of the patterns of
// "system.trusted" also gets the recording, playback, file, upload, settings and callback
// members and the attribute `diagnose`.
//
// Threads: made, called and destroyed on the browser's main thread. Callbacks go to page script
// through tirov::function::invoke_async, from the studio's workers and the audio thread. The
// studio's workers share what they use with the studio, so they may outlive this object.
//
// Page code runs inside the members: the options object is read whole before a member runs,
// and a member reads the callbacks, record items and index lists in it, checks callbacks
// (HasMethod reads a property) and function hosts (their checks and fetches read properties).
// Any of these reads may run a getter that calls members again, replaces the function host or
// starts and stops work. So no member holds a lock there, and the function host is used through
// a local strong reference taken before the page code, never through the member after it.
class tirovAPI : public PF::JSAPIAuto {
public:
    // Reads the page address from the host; a host that cannot tell it fails the construction.
    tirovAPI(const tirovPluginPtr& plugin, const PF::BrowserHostPtr& host);
    ~tirovAPI() override;

    // Whether the address matches, whole, one of the ";"-separated regular expressions of
    // "system.trusted"; tried in order up to the first match. An invalid pattern that is reached
    // throws boost::regex_error.
    static bool page_trusted(const std::string& address);

    // The plug-in core; PF::script_error "The plugin is invalid" once it has gone.
    tirovPluginPtr getPlugin() const;

    // Main thread. A script value as a callback, refused here rather than failing later in
    // page script: null or undefined give none; a text, number or boolean is a key for the
    // installed function host, which must be able to serve it (PF::script_error "<name> is
    // the key "<key>", but no function host is installed", or the host's own error); a page
    // object must be callable the way the page helper calls it, through its `apply` member
    // (PF::script_error "<name> is not a function"). Any other value throws
    // PF::bad_variant_cast. `name` names the callback in the errors.
    tirov::function::ptr cast_function(const PF::variant& value,
                                       const std::string& name = "callback");
    // The callback in options[name]; none when the entry is missing.
    tirov::function::ptr cast_function(const PF::VariantMap& options, const std::string& name);
    // The optional callback argument of a getter or setter; none when it was not given.
    tirov::function::ptr optional_callback(const boost::optional<PF::variant>& callback);

    // ---- script members (rows 3 to 47 of the member table) ----

    // Installs a new function host over `host` and checks the callback through it; a callback
    // refused there fails the call, and the host stays installed. Page code inside the call may
    // install a host of its own: the last install wins.
    void set_jskey_funchost(const PF::JSObjectPtr& host, const boost::optional<bool>& simple,
                            const boost::optional<PF::variant>& callback);
    // The installed host object, once the callback is checked; null before a host was installed.
    PF::JSObjectPtr get_jskey_funchost(const boost::optional<PF::variant>& callback);
    PF::VariantMap get_record_info(unsigned long index,
                                   const boost::optional<PF::variant>& callback);

    // Recording, playback, stop and record data.
    std::string get_record(const PF::VariantMap& options);
    void log(const std::string& type, const std::string& message);
    void start_record(const PF::VariantMap& options);
    void playback(const PF::VariantMap& options);
    void stop(const PF::VariantMap& options);

    // Files.
    void save_record(const PF::VariantMap& options);
    void save_records(const PF::VariantMap& options);
    void load_record(const PF::VariantMap& options);

    // Uploads: the task id.
    int post_record(const PF::VariantMap& options);
    int recognize_record(const PF::VariantMap& options);
    bool cancel_upload(int id);

    // The desktop folder and the file system.
    std::string get_desktop_path();
    bool filesystem_remove(const PF::VariantMap& options);
    bool filesystem_exists(const PF::VariantMap& options);

    // The detector's developer self-test (only with "system.api" = "all").
    void test(const boost::optional<PF::variant>& callback);

    // Settings and information: getters return the value and pass it to the callback; setters
    // call the callback without arguments once the value is stored. A callback that is refused
    // fails the call before the value is read or stored.
    std::string get_version(const boost::optional<PF::variant>& callback);
    std::string get_version_detail(const boost::optional<PF::variant>& callback);
    std::string get_log_level(const boost::optional<PF::variant>& callback);
    std::string get_log_file(const boost::optional<PF::variant>& callback);
    std::string get_lang(const boost::optional<PF::variant>& callback);
    // The devices known so far (none while PortAudio's start lists them); the callback gets the
    // whole list, once it is taken.
    PF::VariantList get_devices(const boost::optional<PF::variant>& callback);
    unsigned long get_buffer_count(const boost::optional<PF::variant>& callback);
    void set_buffer_count(unsigned long count, const boost::optional<PF::variant>& callback);
    unsigned long get_max_buffer_count(const boost::optional<PF::variant>& callback);
    double get_sample_rate(const boost::optional<PF::variant>& callback);
    void set_sample_rate(double rate, const boost::optional<PF::variant>& callback);
    unsigned long get_frames_per_buffer(const boost::optional<PF::variant>& callback);
    void set_frames_per_buffer(unsigned long frames, const boost::optional<PF::variant>& callback);
    unsigned long get_upload_timeout(const boost::optional<PF::variant>& callback);
    void set_upload_timeout(unsigned long timeout, const boost::optional<PF::variant>& callback);
    std::string get_recognition_url(const boost::optional<PF::variant>& callback);
    void set_recognition_url(std::string url, const boost::optional<PF::variant>& callback);

private:
    void register_trusted_members();
    // cast_function with keys served by `funchost` (by value: page code inside the check may
    // replace the installed host).
    tirov::function::ptr callback_of(const PF::variant& value, const std::string& name,
                                     tirov::jskey_funchost_base::ptr funchost);
    // A getter's result read(), also handed to its callback (converted before the value is read).
    template <typename Read>
    auto reported(const boost::optional<PF::variant>& callback, Read read) -> decltype(read());
    // Queues the callback, if there is one, with args.
    static void call_back(const tirov::function::ptr& callback, const PF::VariantList& args);

    boost::weak_ptr<tirovPlugin> m_plugin;
    PF::BrowserHostPtr m_host;
    // Main thread only, like every member: no lock.
    tirov::jskey_funchost_base::ptr m_jskey_funchost;
    tirov::audio::studio m_studio;
};

typedef boost::shared_ptr<tirovAPI> tirovAPIPtr;
