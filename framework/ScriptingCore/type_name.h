#pragma once

#include <typeinfo>

namespace PF {

// The readable name of a type for texts page script reads: the demangled C++ name ("int",
// "unsigned long", "boost::shared_ptr<PF::JSObject>"), with std::string and std::wstring
// spelled so wherever they appear and the variant's containers named "PF::VariantList" and
// "PF::VariantMap". A name the demangler cannot read is the compiler's own.
// Worked out once per type and kept while the module is loaded: the text never moves, and goes
// only with the module (platform::module_static). Any thread may call; the first call for a
// type allocates.
const char* readable_type_name(const std::type_info& type);

}  // namespace PF
