#pragma once

#include <exception>
#include <string>
#include <typeinfo>

namespace PF {

// Errors that reach page script: the bridge turns each into a script exception carrying what().
// A NUL in the message (a text of the page's, quoted) is kept as the two characters \0.
class script_error : public std::exception {
public:
    explicit script_error(const std::string& error);
    ~script_error() noexcept override;
    const char* what() const noexcept override;

private:
    std::string m_error;
};

class invalid_arguments : public script_error {
public:
    invalid_arguments();  // "Invalid Arguments"
    explicit invalid_arguments(const std::string& error);
    ~invalid_arguments() noexcept override;
};

class invalid_member : public script_error {
public:
    explicit invalid_member(const std::string& member_name);
    ~invalid_member() noexcept override;
};

class object_invalidated : public script_error {
public:
    object_invalidated();  // "This object is no longer valid"
    ~object_invalidated() noexcept override;
};

// A failed variant extraction or conversion. Not a script error: the argument converters turn
// it into invalid_arguments with both names in the text. from and to are the types' readable
// names (readable_type_name), static texts the exception does not own.
class bad_variant_cast : public std::bad_cast {
public:
    bad_variant_cast(const std::type_info& from_type, const std::type_info& to_type);
    bad_variant_cast(const char* from_type, const char* to_type) noexcept
        : from(from_type), to(to_type) {}
    ~bad_variant_cast() noexcept override;
    const char* what() const noexcept override;

    const char* from;
    const char* to;
};

}  // namespace PF
