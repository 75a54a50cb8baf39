// Identity parts shared by every named object of the geo2 library: names, aliases,
// authorities (such as "EPSG" 4326), indices, statuses and the method identity.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace Vexlo::geo2 {

// Root of the name-bearing classes below. Its moves leave the source with an empty name, where a
// plain std::string move promises just a valid, unspecified one, and the derived moves here build
// on that. The virtual destructor allows deleting a derived object through a pointer to this base.
class named_item {
public:
    std::string name;

    named_item() = default;
    explicit named_item(std::string n) : name(std::move(n)) {}
    named_item(const named_item&) = default;
    named_item(named_item&& other) noexcept : name(std::exchange(other.name, {})) {}
    named_item& operator=(const named_item&) = default;
    named_item& operator=(named_item&& other) noexcept
    {
        if (this != &other) {
            name = std::exchange(other.name, {});
        }
        return *this;
    }
    virtual ~named_item() = default;
};

// An authority name with a code; code -1 or an empty name means "no authority".
class authority : public named_item {
public:
    // Starts at -1, so a default-constructed authority counts as absent.
    int32_t code = -1;

    authority() = default;
    authority(std::string authority_name, int32_t authority_code)
        : named_item(std::move(authority_name)), code(authority_code)
    {
    }
    authority(const authority&) = default;
    // Reading other.code after std::move is fine, because the base constructor takes just the
    // name. The source keeps its code but loses its name, and so counts as no authority from then
    // on.
    authority(authority&& other) noexcept : named_item(std::move(other)), code(other.code) {}
    authority& operator=(const authority&) = default;
    authority& operator=(authority&& other) noexcept
    {
        // The base assignment handles assignment to itself, and copying the code onto itself
        // changes nothing, so no check is needed here.
        named_item::operator=(std::move(other));
        code = other.code;
        return *this;
    }
    ~authority() override = default;

    // Exact comparison: the names are not folded to one case.
    bool operator==(const authority& other) const { return code == other.code && name == other.name; }
    bool operator!=(const authority& other) const { return !(*this == other); }
};

// Adds a second name beside the first; the two are independent, and setting one never updates the
// other.
class alias_item : public named_item {
public:
    std::string alias;

    alias_item() = default;
    alias_item(std::string n, std::string a) : named_item(std::move(n)), alias(std::move(a)) {}
    alias_item(const alias_item&) = default;
    alias_item(alias_item&& other) noexcept
        : named_item(std::move(other)), alias(std::exchange(other.alias, {}))
    {
    }
    alias_item& operator=(const alias_item&) = default;
    alias_item& operator=(alias_item&& other) noexcept
    {
        if (this != &other) {
            // The base part moves just the name, so the alias is still intact in the source when
            // the next line takes it.
            named_item::operator=(std::move(other));
            alias = std::exchange(other.alias, {});
        }
        return *this;
    }
    ~alias_item() override = default;

    // Virtual so that a derived class can react to a change; writing the public field directly
    // bypasses such an override.
    virtual void set_alias(const std::string& text) { alias = text; }
};

// Deliberately not derived from named_item: classes below combine it with a named base, and a
// second name inherited here would make plain uses of name ambiguous.
class authorized_item {
public:
    // The member has the same name as its type and hides it inside the class, which is why the
    // type is written with its namespace.
    geo2::authority authority;

    authorized_item() = default;
    authorized_item(const authorized_item&) = default;
    authorized_item(authorized_item&& other) noexcept : authority(std::move(other.authority)) {}
    authorized_item& operator=(const authorized_item&) = default;
    authorized_item& operator=(authorized_item&& other) noexcept
    {
        if (this != &other) {
            authority = std::move(other.authority);
        }
        return *this;
    }
    virtual ~authorized_item() = default;

    // Present only with a code of 0 or more and a non-empty name.
    bool has_authority() const { return authority.code >= 0 && !authority.name.empty(); }
    // Takes name and code together, so the pair stays consistent. Passing a default-constructed
    // authority removes the current one, as has_authority then returns false.
    void set_authority(const geo2::authority& a)
    {
        authority.name = a.name;
        authority.code = a.code;
    }
};

// Both assignments are written out field by field in assign and move_assign, while the
// constructors rely on the bases. A field added to this class or its bases therefore has to be
// added to those two functions as well, or assignment would drop it.
class authorized_alias_item : public alias_item, public authorized_item {
public:
    authorized_alias_item() = default;
    authorized_alias_item(std::string n, std::string a) : alias_item(std::move(n), std::move(a)) {}
    authorized_alias_item(const authorized_alias_item&) = default;
    authorized_alias_item(authorized_alias_item&&) noexcept = default;
    authorized_alias_item& operator=(const authorized_alias_item& other) { return assign(other); }
    // Inside the operator, other is a named object and so binds to the plain reference that
    // move_assign takes. Calling move_assign directly empties its argument too, without a
    // std::move at the call to show it.
    authorized_alias_item& operator=(authorized_alias_item&& other) noexcept { return move_assign(other); }
    ~authorized_alias_item() override = default;

    authorized_alias_item& assign(const authorized_alias_item& other)
    {
        if (this != &other) {
            name = other.name;
            alias = other.alias;
            authority.name = other.authority.name;
        }
        // Sits outside the check because copying an integer onto itself is harmless.
        authority.code = other.authority.code;
        return *this;
    }
    // The moved-from item keeps its code and is left with empty strings.
    authorized_alias_item& move_assign(authorized_alias_item& other) noexcept
    {
        if (this != &other) {
            name = std::exchange(other.name, {});
            alias = std::exchange(other.alias, {});
            authority.name = std::exchange(other.authority.name, {});
        }
        authority.code = other.authority.code;
        return *this;
    }
};

// Pairs a name with a position that starts at -1. Moving from an item empties its name but leaves
// its index, so the index alone does not tell whether an item is still in use.
class index_item : public named_item {
public:
    int32_t index = -1;

    index_item() = default;
    index_item(const index_item&) = default;
    index_item(index_item&& other) noexcept : named_item(std::move(other)), index(other.index) {}
    index_item& operator=(const index_item&) = default;
    index_item& operator=(index_item&& other) noexcept
    {
        named_item::operator=(std::move(other));
        index = other.index;
        return *this;
    }
    ~index_item() override = default;

    // The value is stored as given, with no range check.
    virtual void set_index(int32_t i) { index = i; }
};

class authorized_index_item : public index_item, public authorized_item {
public:
    authorized_index_item() = default;
    authorized_index_item(const authorized_index_item&) = default;
    authorized_index_item(authorized_index_item&&) noexcept = default;
    authorized_index_item& operator=(const authorized_index_item&) = default;
    authorized_index_item& operator=(authorized_index_item&&) noexcept = default;
    ~authorized_index_item() override = default;
};

// Status values; 11 marks an item that the library generated itself.
enum status_type_t : int32_t {};

// S has to be a type that static_cast can turn into int32_t, such as the enum above, since the
// tests below compare the status as a number.
template <class S>
class status_item : public named_item {
public:
    // Value-initialised, so a new item has status 0 and has_status returns false.
    S status{};

    status_item() = default;
    explicit status_item(std::string n) : named_item(std::move(n)) {}
    status_item(const status_item&) = default;
    status_item(status_item&&) noexcept = default;
    status_item& operator=(const status_item&) = default;
    status_item& operator=(status_item&&) noexcept = default;
    ~status_item() override = default;

    virtual void set_status(S value) { status = value; }
    // Zero and negative values both count as having no status.
    virtual bool has_status() const { return static_cast<int32_t>(status) > 0; }
    // An item for which this holds also passes has_status, so code that treats generated items
    // differently has to test for 11 first.
    virtual bool is_status_11() const { return static_cast<int32_t>(status) == 11; }
};

// The name comes from the status side alone, and the authority is a separate part; the defaulted
// moves empty both names and leave status and code in place.
class authorized_status_item : public status_item<status_type_t>, public authorized_item {
public:
    authorized_status_item() = default;
    explicit authorized_status_item(std::string n) : status_item(std::move(n)) {}
    authorized_status_item(const authorized_status_item&) = default;
    authorized_status_item(authorized_status_item&&) noexcept = default;
    authorized_status_item& operator=(const authorized_status_item&) = default;
    authorized_status_item& operator=(authorized_status_item&&) noexcept = default;
    ~authorized_status_item() override = default;
};

// The identity of a method (name, alias, authority such as an EPSG method code).
class method_item {
public:
    // A member rather than a base, so the method's name, alias and authority stay apart from those
    // of the item that uses it. A class can then derive from both this and authorized_status_item
    // without the two identities clashing.
    authorized_alias_item method;

    method_item() = default;
    method_item(const method_item&) = default;
    method_item(method_item&&) noexcept = default;
    method_item& operator=(const method_item&) = default;
    method_item& operator=(method_item&&) noexcept = default;
    virtual ~method_item() = default;

    virtual std::string method_name() const { return method.name; }
    virtual std::string method_alias() const { return method.alias; }
    // Returns a new object, so changing the result does not change the method. With no method
    // authority set, it has an empty name and code -1.
    virtual geo2::authority method_authority() const
    {
        return geo2::authority(method.authority.name, method.authority.code);
    }
    // Replaces just the authority; the method's name and alias stay, so a caller switching to
    // another method has to set those too.
    void set_method_authority(const geo2::authority& a)
    {
        method.authority.name = a.name;
        method.authority.code = a.code;
    }
};

} // namespace Vexlo::geo2
