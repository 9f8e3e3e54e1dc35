/*
 * Turns the command line into a host_options value in one pass from left to right. Each argument
 * is split into a name and perhaps a value, then matched in one chain of branches; numeric values
 * go through parse_u16 or parse_seconds. A bad argument ends the pass with std::invalid_argument,
 * so no half-filled options are returned. The checks for what is required come after the loop,
 * when the order of the arguments no longer matters.
 */
#include "host/host_options.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "npapi/npapi_functions.h"

namespace tirov_host {

namespace {

// Base 0 lets the prefix choose the base: "27" and "0x1B" both give 27, while "010" is octal and
// gives 8.
uint16_t parse_u16(const std::string& name, const std::string& text) {
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        // Text that is no number and a number too large for unsigned long both end here, and used
        // == 0 then marks the failure for the check below.
        used = 0;
    }
    // used must reach the end of the text, so "27x" (2 of 3 characters read) is refused.
    // std::stoul accepts a minus sign, so without the sign test "-0" would pass as 0. Empty text
    // has used == 0 and is refused before text[0] is looked at.
    if (used == 0 || used != text.size() || text[0] == '-' ||
        value > std::numeric_limits<uint16_t>::max())
        throw std::invalid_argument(name + " needs a number from 0 to 65535, not '" + text + "'");
    return static_cast<uint16_t>(value);
}

// Seconds as plain decimal digits with an optional fraction ("30", "0.5").
double parse_seconds(const std::string& name, const std::string& text) {
    // The error message below spells this bound out as 1000000; change both together.
    const double most = 1e6;
    // Stays false for "" and ".", which hold no digit; "5." and ".5" are accepted.
    bool digits = false;
    bool point = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits = true;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            // Clears what earlier digits set, so "1e5", "1.2.3" and "5s" are refused, as are signs
            // and spaces. This keeps strtod's other forms, such as hexadecimal, "inf" and "nan",
            // from getting through.
            digits = false;
            break;
        }
    }
    // -1 stands for malformed text and fails the range check below, so both kinds of error share
    // one message. A digit string too large for a double becomes infinity and fails the upper
    // bound.
    const double value = digits ? std::strtod(text.c_str(), nullptr) : -1;
    if (value < 0 || value > most)
        throw std::invalid_argument(name + " needs a number of seconds from 0 to 1000000, not '" +
                                    text + "'");
    return value;
}

}  // namespace

// The major version goes in the high byte and the minor in the low one: 0 and 27 give 27. Both
// defaults are set here so that the header needs no NPAPI include.
host_options::host_options()
    : table_version((NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR),
      table_size(sizeof(NPNetscapeFuncs)) {}

// argv[0], the program's name, is skipped. A value option given twice keeps its last value, while
// a second page is an error.
host_options host_options::parse(int argc, const char* const* argv) {
    host_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // "--name value" and "--name=value" alike.
        std::string name = arg;
        std::string value;
        bool has_value = false;
        const std::size_t equals = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            // Kept apart from the value because "--proxy=" carries an empty one: without it
            // take_value would swallow the next argument.
            has_value = true;
        }
        // Captures i by reference and moves it past the argument it takes, so a branch may call
        // this once at most. The next argument is taken whatever it looks like: "--url --trace"
        // makes "--trace" the URL.
        const auto take_value = [&]() -> std::string {
            if (has_value) return value;
            if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
            return argv[++i];
        };
        // A different name returns false and lets the chain go on; the right name with a value, as
        // in "--trace=1", throws.
        const auto flag = [&](const char* flag_name) {
            if (name != flag_name) return false;
            if (has_value) throw std::invalid_argument(name + " takes no value");
            return true;
        };

        if (name == "--module") {
            options.module_path = take_value();
        } else if (name == "--url") {
            options.url = take_value();
        } else if (name == "--proxy") {
            options.proxy = take_value();
            // An empty proxy text is accepted, so the string alone could not tell "--proxy=" from
            // no option at all.
            options.has_proxy = true;
        } else if (name == "--screenshot") {
            options.screenshot = take_value();
            // An empty name means no screenshot in host_options, so accepting "--screenshot="
            // would drop the request without a word.
            if (options.screenshot.empty())
                throw std::invalid_argument(name + " needs a file name");
        } else if (name == "--time-limit") {
            options.time_limit = parse_seconds(name, take_value());
        } else if (name == "--table-version") {
            options.table_version = parse_u16(name, take_value());
        } else if (name == "--table-size") {
            options.table_size = parse_u16(name, take_value());
        } else if (flag("--trace")) {
            options.trace = true;
        } else if (flag("--numbers-as-double")) {
            options.numbers_as_double = true;
        } else if (flag("--methods-first")) {
            options.methods_first = true;
        } else if (flag("--webkit-rules")) {
            options.webkit_rules = true;
            // No option sets numbers_as_double back to false, so the implication holds wherever
            // --webkit-rules stands on the line.
            options.numbers_as_double = true;
        } else if (flag("--shutdown-twice")) {
            options.shutdown_twice = true;
        } else if (flag("--exit-on-page-error")) {
            options.exit_on_page_error = true;
        } else if (flag("--instances-while-parsing")) {
            options.instances_while_parsing = true;
        } else if (flag("--destroy-during-calls")) {
            options.destroy_during_calls = true;
        } else if (flag("--keep-module")) {
            options.keep_module = true;
        } else if (flag("--exit-without-shutdown")) {
            options.exit_without_shutdown = true;
        } else if (flag("--no-coregraphics")) {
            // This and cocoa start out true, so their options switch them off.
            options.coregraphics = false;
        } else if (flag("--no-cocoa")) {
            options.cocoa = false;
        } else if (flag("--help") || flag("-h")) {
            // Parsing goes on after this, so "--help --bogus" still throws.
            options.help = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            // Must come after the known names, since it takes whatever else starts with a dash. A
            // lone "-" is one character long and goes on to be a page name.
            throw std::invalid_argument("unknown option " + arg);
        } else if (options.page.empty()) {
            // An empty argument leaves page empty, so it does not count as the page and a later
            // one can still fill it.
            options.page = arg;
        } else {
            throw std::invalid_argument("one page only: " + arg);
        }
    }
    // Returns ahead of the checks for required values, so that "--help" works alone.
    if (options.help) return options;
    if (options.page.empty()) throw std::invalid_argument("no page given");
    // Also catches "--module=", whose value is empty.
    if (options.module_path.empty()) throw std::invalid_argument("no module given (--module)");
    // parse_u16 lets 0 through, so the lower bound is set here: two 16-bit fields make 4 bytes,
    // and 3 is refused.
    if (options.table_size < 2 * sizeof(uint16_t))
        throw std::invalid_argument("--table-size must cover the size and version fields");
    return options;
}

// The text is written by hand, apart from parse: a new option, a changed default or a changed exit
// status has to be entered here too.
std::string host_options::usage() {
    return "usage: tirov_host [options] --module MODULE PAGE.html\n"
           "\n"
           "Loads the plug-in module MODULE, opens PAGE.html and runs its scripts in document\n"
           "order; once they have run, creates one instance for each <object> or <embed> of\n"
           "type application/x-dunvik-tirov, in document order, then calls window.onload. The\n"
           "run ends when the page calls window.close(code); it exits with that code, or\n"
           "non-zero when the module broke a rule of the interface, page script threw an\n"
           "uncaught error, the time limit passed or the module crashed.\n"
           "\n"
           "  --module PATH          the plug-in module to load (required)\n"
           "  --url URL              location.href and document.URL (default: the page's\n"
           "                         file URL)\n"
           "  --trace                print every NPP and NPN call on standard error\n"
           "  --numbers-as-double    send every page number to the module as a Double\n"
           "                         (default: integral numbers as Int32)\n"
           "  --methods-first        read a plug-in object's member by asking hasMethod before\n"
           "                         hasProperty (default: hasProperty first)\n"
           "  --webkit-rules         play WebKit's rules: a method call, a call of the object\n"
           "                         or a `new` the plug-in object answers false throws\n"
           "                         \"Error calling method on NPObject.\" in place of any\n"
           "                         exception the module set; every number is sent as a\n"
           "                         Double (default: the module's exception is thrown)\n"
           "  --proxy TEXT           answer TEXT (\"DIRECT\", \"PROXY host:port\"...) when the\n"
           "                         module asks for a URL's proxy (default: not supported)\n"
           "  --no-coregraphics      answer false to NPNVsupportsCoreGraphicsBool and refuse\n"
           "                         the CoreGraphics drawing model\n"
           "  --no-cocoa             answer false to NPNVsupportsCocoaBool and refuse the\n"
           "                         Cocoa event model\n"
           "  --screenshot FILE      when the page has closed, write the first plug-in's\n"
           "                         drawing area (CoreGraphics model) as a PNG file, after\n"
           "                         the repaint it asked for; exit status 3 when there is\n"
           "                         none or the file cannot be written\n"
           "  --table-version N      version field of the browser's function table (default\n"
           "                         27); entries newer than N are left out\n"
           "  --table-size N         size field of the browser's function table, in bytes\n"
           "                         (default: the whole table); the table ends there\n"
           "  --shutdown-twice       call NP_Shutdown a second time after the first, as a\n"
           "                         browser unloading in a hurry may\n"
           "  --time-limit SECONDS   end the run when the page has not closed within SECONDS\n"
           "                         (a fraction allowed; 0: no limit, the default): exit\n"
           "                         status 4; the instances are destroyed and the module\n"
           "                         shut down as after a close\n"
           "  --exit-on-page-error   end the run at the first uncaught page error, as if the\n"
           "                         page had closed: exit status 1\n"
           "  --instances-while-parsing\n"
           "                         create each instance as the parser meets its element,\n"
           "                         before the scripts after it run (default: after the\n"
           "                         page's scripts)\n"
           "  --destroy-during-calls\n"
           "                         destroy an instance that tirovHost.destroy takes off the\n"
           "                         page at once, also while a call into it (an NPP entry,\n"
           "                         an entry of one of its objects) is on the stack (default:\n"
           "                         as browsers did, after the outermost such call returns)\n"
           "  --keep-module          keep the module loaded after NP_Shutdown (default: it\n"
           "                         is unloaded, as browsers did, and what it leaves\n"
           "                         running is reported)\n"
           "  --exit-without-shutdown\n"
           "                         end the run without NP_Shutdown and without unloading\n"
           "                         the module, as WebKit does: the instances are destroyed,\n"
           "                         then the process exits with the module loaded\n"
           "  --help                 show this text\n"
           "\n"
           "Exit status: the page's window.close code; 1 for a breach of the interface or an\n"
           "uncaught page error when the page closed with 0; 2 for a bad command line; 3 when\n"
           "the page or the module could not be loaded, or the screenshot not saved; 4 when\n"
           "the time limit passed.\n";
}

}  // namespace tirov_host
