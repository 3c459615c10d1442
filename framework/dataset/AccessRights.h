#pragma once
// AccessRights, FixedAccessRights: a user's rights on the menu item that opened a screen, as
// the bits of accessright (1 partial, 2 browse, 4 insert, 8 edit, 16 delete). The register
// table enforces them; the menu items carry them.

// The rights of a menu item as bits: 1 partial, 2 browse, 4 insert, 8 edit, 16 delete.
namespace accessright {
inline constexpr int Partial = 1;
inline constexpr int Browse = 2;
inline constexpr int Insert = 4;
inline constexpr int Edit = 8;
inline constexpr int Delete = 16;
} // namespace accessright

// What the dataset needs of the menu item that opened its screen: the user's rights on it.
class AccessRights
{
public:
    virtual ~AccessRights() = default;
    virtual int AccessOptions() const = 0;
};

// Fixed rights (tests, screens opened without a menu item that still need rights).
class FixedAccessRights : public AccessRights
{
public:
    explicit FixedAccessRights(int options = 0) : Options(options) {}
    int AccessOptions() const override { return Options; }
    int Options;
};
