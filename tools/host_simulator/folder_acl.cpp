/*
 * Decodes a folder's POSIX ACLs from their raw extended attribute bytes and names the first entry
 * that lets someone unexpected write. ReadAcl fetches the bytes, growing its buffer as needed, and
 * hands them to ParseAcl, which yields a complete entry list or none. AclWriter judges such a list
 * without touching the file system, except to look up a name for its answer. RemoveAcls works on
 * the path alone. No state is kept between calls.
 */
#include "tools/host_simulator/folder_acl.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace host_sim {

namespace {

constexpr uint32_t kAclVersion = 2;
constexpr size_t kHeaderSize = 4;
constexpr size_t kEntrySize = 8;
constexpr uint16_t kWrite = 2;

uint16_t acl_le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Each byte is widened before its shift: as an int, a top byte of 0x80 or more, as in the id
// 0xFFFFFFFF, would not fit when shifted by 24.
uint32_t acl_le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

std::string user_name(uid_t uid)
{
    // The found name points into this buffer, so it is copied into the result before returning. An
    // unknown id, a failed lookup or a record too long for the buffer gives the bare number.
    char buffer[1024];
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return "user " + std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    }
    return "user " + std::to_string(uid);
}

std::string group_name(gid_t gid)
{
    char buffer[1024];
    group entry {};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr) {
        return "group " + std::string(found->gr_name) + " (" + std::to_string(gid) + ")";
    }
    return "group " + std::to_string(gid);
}

} // namespace

bool ParseAcl(const uint8_t* data, size_t size, std::vector<AclEntry>& entries, std::string& error)
{
    entries.clear();
    // The first test keeps the unsigned subtraction from wrapping. 28 bytes pass as three entries
    // (28 - 4 = 24); 30 leave a remainder of 2 and are refused.
    if (size < kHeaderSize || (size - kHeaderSize) % kEntrySize != 0) {
        error = "an ACL of " + std::to_string(size) + " bytes, which is no 4-byte version and 8-byte entries";
        return false;
    }
    if (acl_le32(data) != kAclVersion) {
        error = "an ACL of version " + std::to_string(acl_le32(data)) + " (only version 2 is known)";
        return false;
    }
    // Entries gather here, so a failure midway leaves the caller's list empty, not half filled.
    std::vector<AclEntry> read;
    int owners = 0;
    int owning_groups = 0;
    int others = 0;
    int masks = 0;
    bool named = false;
    for (size_t at = kHeaderSize; at < size; at += kEntrySize) {
        const AclEntry entry {acl_le16(data + at), acl_le16(data + at + 2), acl_le32(data + at + 4)};
        if ((entry.permissions & ~7u) != 0) {
            error = "an ACL entry with unknown permission bits " + std::to_string(entry.permissions);
            return false;
        }
        switch (entry.tag) {
        case kAclOwner:
            ++owners;
            break;
        case kAclOwningGroup:
            ++owning_groups;
            break;
        case kAclOthers:
            ++others;
            break;
        case kAclMask:
            ++masks;
            break;
        case kAclUser:
        case kAclGroup:
            named = true;
            break;
        default:
            error = "an ACL entry of unknown kind " + std::to_string(entry.tag);
            return false;
        }
        read.push_back(entry);
    }
    // Repeated base entries are refused as well as absent ones, so AclWriter meets at most one
    // mask. The order of entries is not checked.
    if (!read.empty() && (owners != 1 || owning_groups != 1 || others != 1 || masks > 1 || (named && masks == 0))) {
        error = "an ACL without one entry each for the owner, the owning group and everyone else (and a mask "
                "beside named entries)";
        return false;
    }
    entries = std::move(read); // no entry at all: no ACL
    return true;
}

std::string AclWriter(const std::vector<AclEntry>& entries, uid_t me, uid_t owner, gid_t own_group,
                      gid_t folder_group, bool base_entries)
{
    // Without a mask entry, 7 leaves permissions as they are. The mask is found in a pass of its
    // own because it may come after entries it bounds.
    uint16_t mask = 7;
    for (const AclEntry& e : entries) {
        if (e.tag == kAclMask) {
            mask = e.permissions;
        }
    }
    for (const AclEntry& e : entries) {
        switch (e.tag) {
        case kAclUser:
            // A named user with permissions 6 under mask 5 cannot write (6 & 5 & 2 = 0); under
            // mask 7 the result is 2, and the user is reported unless exempt.
            if ((e.permissions & mask & kWrite) != 0 && e.id != me && e.id != owner && e.id != 0) {
                return user_name(e.id);
            }
            break;
        case kAclGroup:
            if ((e.permissions & mask & kWrite) != 0 && e.id != own_group) {
                return group_name(e.id);
            }
            break;
        case kAclOwningGroup:
            if (base_entries && (e.permissions & mask & kWrite) != 0 && folder_group != own_group) {
                return group_name(folder_group);
            }
            break;
        case kAclOthers:
            // The mask is left out here because it does not bound everyone else.
            if (base_entries && (e.permissions & kWrite) != 0) {
                return "everyone";
            }
            break;
        default:
            break;
        }
    }
    return {};
}

bool ReadAcl(const std::string& path, const char* name, std::vector<AclEntry>& entries, std::string& error)
{
    entries.clear();
    // Room for 32 entries, 260 bytes, so a second call is needed only for longer ACLs.
    std::vector<uint8_t> bytes(kHeaderSize + 32 * kEntrySize);
    for (;;) {
        const ssize_t got = ::lgetxattr(path.c_str(), name, bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<size_t>(got));
            break;
        }
        if (errno == ENODATA || errno == ENOTSUP) {
            return true; // no such ACL, or a file system that keeps none
        }
        if (errno != ERANGE) {
            error = std::string("its ACL cannot be read: ") + std::strerror(errno);
            return false;
        }
        // A size of zero asks only for the attribute's present length.
        const ssize_t needed = ::lgetxattr(path.c_str(), name, nullptr, 0);
        if (needed < 0) {
            error = std::string("its ACL cannot be read: ") + std::strerror(errno);
            return false;
        }
        bytes.resize(static_cast<size_t>(needed) + kEntrySize); // it may grow before the next read
    }
    if (!ParseAcl(bytes.data(), bytes.size(), entries, error)) {
        error = "its ACL cannot be read: " + error;
        return false;
    }
    return true;
}

bool RemoveAcls(const std::string& path, std::string& error)
{
    // An ACL that is already absent counts as removed. The default ACL goes first, so a failure on
    // the access ACL leaves the folder without its default one.
    for (const char* name : {kDefaultAcl, kAccessAcl}) {
        if (::lremovexattr(path.c_str(), name) != 0 && errno != ENODATA && errno != ENOTSUP) {
            error = std::string("its ACL cannot be removed: ") + std::strerror(errno);
            return false;
        }
    }
    return true;
}

} // namespace host_sim
