// The POSIX ACLs of a folder, as the kernel keeps them in the extended attributes
// "system.posix_acl_access" (who may use the folder) and "system.posix_acl_default" (what a new
// file or folder made in it gets): whether someone besides the folder's owner may write.
//
// The attribute's bytes, little-endian:
//   OFFSET  SIZE  MEANING
//   0       4     version, 2
//   4+8k    2     entry k's tag: 0x01 the owner, 0x02 a named user, 0x04 the owning group,
//                 0x08 a named group, 0x10 the mask, 0x20 everyone else
//   6+8k    2     entry k's permissions: 4 read, 2 write, 1 search
//   8+8k    4     entry k's user or group id (named entries; 0xFFFFFFFF for the others)
// The mask bounds what the named entries and the owning group get; an ACL with a named entry
// has one. With an ACL the group bits of the folder's mode show the mask.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace host_sim {

struct AclEntry {
    uint16_t tag = 0;
    uint16_t permissions = 0;
    uint32_t id = 0;
};

constexpr uint16_t kAclOwner = 0x01;
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclOwningGroup = 0x04;
constexpr uint16_t kAclGroup = 0x08;
constexpr uint16_t kAclMask = 0x10;
constexpr uint16_t kAclOthers = 0x20;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr char kDefaultAcl[] = "system.posix_acl_default";

// Reads the attribute's bytes into `entries`. False with the reason for anything else than the
// layout above: another version, a size that is no whole number of entries, an unknown tag or
// permission bit, or a named entry without a mask.
bool ParseAcl(const uint8_t* data, size_t size, std::vector<AclEntry>& entries, std::string& error);

// Who besides `me` and the folder's owner `owner` (and root, whom no mode stops) may write by
// `entries`, as "user NAME", "group NAME" or "everyone"; empty when no one. `own_group`: a group
// that may write (the user's own), or (gid_t)-1 for none. The owning group (`folder_group`) and
// everyone else are judged by their entries only with `base_entries` (a default ACL, which gives
// them to what is made in the folder); an access ACL leaves them to the folder's mode.
std::string AclWriter(const std::vector<AclEntry>& entries, uid_t me, uid_t owner, gid_t own_group,
                      gid_t folder_group, bool base_entries);

// Reads the ACL `name` (kAccessAcl, kDefaultAcl) of `path` without following a link: true with
// its entries, none when it has no such ACL (or its file system keeps none); false with the
// reason when it cannot be read or is malformed.
bool ReadAcl(const std::string& path, const char* name, std::vector<AclEntry>& entries, std::string& error);

// Removes both ACLs of `path` (no link followed), leaving its mode: true when none is left.
bool RemoveAcls(const std::string& path, std::string& error);

} // namespace host_sim
