#include "ScriptingCore/script_error.h"

#include "ScriptingCore/nul_written_out.h"
#include "ScriptingCore/type_name.h"

namespace PF {

// A NUL is written out: the browser takes the message as a C string (what(), NPN_SetException),
// and a message may quote what the page gave.
script_error::script_error(const std::string& error) : m_error(nul_written_out(error)) {}
script_error::~script_error() noexcept {}
const char* script_error::what() const noexcept {
    return m_error.c_str();
}

invalid_arguments::invalid_arguments() : script_error("Invalid Arguments") {}
invalid_arguments::invalid_arguments(const std::string& error) : script_error(error) {}
invalid_arguments::~invalid_arguments() noexcept {}

invalid_member::invalid_member(const std::string& member_name)
    : script_error("The specified member does not exist: " + member_name) {}
invalid_member::~invalid_member() noexcept {}

object_invalidated::object_invalidated() : script_error("This object is no longer valid") {}
object_invalidated::~object_invalidated() noexcept {}

bad_variant_cast::bad_variant_cast(const std::type_info& from_type, const std::type_info& to_type)
    : from(readable_type_name(from_type)), to(readable_type_name(to_type)) {}
bad_variant_cast::~bad_variant_cast() noexcept {}
const char* bad_variant_cast::what() const noexcept {
    return "bad cast";
}

}  // namespace PF
