/*
 * Builds key paths below "Software\VEXLO" from a product, a category and sub-keys, and reads and
 * writes typed values in one registry key. The constructors hand their arguments to Open, which
 * keeps the handle in m_hKey; without that handle, value reads and writes return FALSE. Typed
 * writes end in write_bytes and SetRawValue, and numbers come back through read_fixed, which looks
 * at the stored size but not at the registry type. Bar states go through the frame under a profile
 * name made from the key path, not through the handle. The free query functions open and close a
 * key of their own.
 */
#include "foundation/settings/registry_settings.h"

#include "foundation/text/mbcs.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

IMPLEMENT_DYNAMIC(CVEXLORegistry, CObject)

namespace {

// folder carries its own leading backslash, so path pieces can simply be appended. Codes 1 and 2
// share a folder and differ only by version: "\NIVRa\7.0" and "\NIVRa\8.0".
struct Product {
    int32_t code;
    const char* folder;
    double version;
};
constexpr Product kProducts[] = {
    {1, "\\NIVRa", 7}, {2, "\\NIVRa", 8},     {3, "\\Pelorn", 2},    {4, "\\Travenn", 1.1},
    {5, "\\Mirelde", 1}, {6, "\\ZANDOR", 1}, {7, "\\Utilities", 1}, {8, "\\Nimbrel", 2},
    {9, "\\Nucora", 2},  {11, "\\Nivra", 9},
};

// Returns a pointer into the static table, or null for a code that is not listed, such as 10.
const Product* find_product(int32_t code)
{
    for (const auto& p : kProducts) {
        if (p.code == code) {
            return &p;
        }
    }
    return nullptr;
}

// The order is the category number: category 1 is the first entry, 8 the last. Reordering would
// send existing settings to other keys.
constexpr const char* kCategories[] = {"\\Core",    "\\Displays",    "\\Drivers", "\\Processing",
                                       "\\Utilities", "\\Calibration", "\\Import",  "\\Export"};

// In bytes. It is the longest value QueryRegistryString accepts, and the size the CString read
// falls back on when the stored size cannot be asked for.
constexpr DWORD kDefaultTextSize = 260;
constexpr const char* kByteArraySizeSuffix = "-size of bytearray";

} // namespace

CString GetProductFolder(int32_t product)
{
    const Product* p = find_product(product);
    return p ? CString(p->folder) : CString();
}

// One decimal is printed for whole versions too: 7 gives "\7.0" and 1.1 gives "\1.1". This text is
// part of the key path, so another format would no longer find stored settings. An unknown product
// gives an empty string.
CString GetProductVersionFolder(int32_t product)
{
    const Product* p = find_product(product);
    CString text;
    if (p) {
        text.Format("\\%.1lf", p->version);
    }
    return text;
}

// Numbers outside 1 to 8 give an empty string, which leaves the category level out of the path.
CString GetCategoryFolder(int32_t category)
{
    if (category >= 1 && category <= 8) {
        return CString(kCategories[category - 1]);
    }
    return CString();
}

// Product 3, category 2 with sub-keys "A" and "B" gives "Software\VEXLO\Pelorn\2.0\Displays\A\B".
// An unknown product drops both its folder and version level. The second sub-key counts only when
// the first is not empty.
CString BuildKeyPath(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category)
{
    CString path("Software\\VEXLO");
    path += GetProductFolder(product);
    path += GetProductVersionFolder(product);
    path += GetCategoryFolder(category);
    if (first_sub_key && *first_sub_key) {
        path += '\\';
        path += first_sub_key;
        if (second_sub_key && *second_sub_key) {
            path += '\\';
            path += second_sub_key;
        }
    }
    return path;
}

// Same levels as BuildKeyPath but without "Software\" and sub-keys: product 4, category 1 gives
// "VEXLO\Travenn\1.1\Core".
CString BuildRelativeKeyPath(int32_t product, int32_t category)
{
    CString path("VEXLO");
    path += GetProductFolder(product);
    path += GetProductVersionFolder(product);
    path += GetCategoryFolder(category);
    return path;
}

LONG DeleteRegistryTree(HKEY parent, const char* path)
{
    // RegDeleteTree with a null sub-key empties the parent key itself, so a missing path is
    // refused before it can wipe everything below, say, HKEY_CURRENT_USER.
    if (path == nullptr || *path == '\0') {
        return static_cast<LONG>(ERROR_BADKEY);
    }
    return RegDeleteTree(parent, path);
}

// Leaves text unchanged on failure. A value of more than 260 bytes is a failure too, because
// RegQueryValueEx does not cut it to fit.
bool QueryRegistryString(HKEY root, const char* sub_key, const char* value_name, CString& text)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, sub_key, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    char buffer[kDefaultTextSize + 1] = {};
    DWORD size = kDefaultTextSize;
    const bool ok = RegQueryValueEx(key, value_name, nullptr, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (ok) {
        // Registry text may be stored without a terminator, so the search for the end stops at the
        // number of bytes returned.
        text = CString(buffer, static_cast<int>(strnlen(buffer, size)));
    }
    return ok;
}

// length goes in as the room in data and comes back as the stored size, as RegQueryValueEx defines
// it; with null data only type and size are returned.
bool QueryRegistryValue(HKEY root, const char* sub_key, const char* value_name, DWORD* type, BYTE* data,
                        DWORD* length)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, sub_key, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool ok = RegQueryValueEx(key, value_name, type, data, length) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Interface parts implemented once for every store.

BOOL ISettingsProvider::WriteValue(const CString& name, const std::string& value)
{
    return WriteValue(name, CString(std::string_view(value)));
}

BOOL ISettingsProvider::ReadValue(const CString& name, std::string& value)
{
    // The caller's text is converted first because the CString read of CVEXLORegistry leaves its
    // argument alone on failure; converting back then returns the old text instead of an empty
    // one.
    CString text = utf8_to_mbcs(value);
    const BOOL ok = ReadValue(name, text);
    value = mbcs_to_utf8(text);
    return ok;
}

// ---------------------------------------------------------------------------------------------

CVEXLORegistry::CVEXLORegistry(int32_t product, int32_t category, HKEY root, BYTE view32)
{
    Open(nullptr, nullptr, product, category, root, view32);
}

CVEXLORegistry::CVEXLORegistry(const CString& first_sub_key, int32_t product, int32_t category, HKEY root,
                               BYTE view32)
{
    Open(first_sub_key, nullptr, product, category, root, view32);
}

CVEXLORegistry::CVEXLORegistry(const CString& first_sub_key, const CString& second_sub_key, int32_t product,
                               int32_t category, HKEY root, BYTE view32)
{
    Open(first_sub_key, second_sub_key, product, category, root, view32);
}

CVEXLORegistry::~CVEXLORegistry()
{
    if (m_hKey) {
        RegCloseKey(m_hKey);
    }
}

// Can be called again on the same object. The old key is closed first, so after a failed open the
// object has no key, although the sub-keys and path already describe the new one.
bool CVEXLORegistry::Open(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category,
                          HKEY root, BYTE view32)
{
    if (m_hKey) {
        RegCloseKey(m_hKey);
        m_hKey = nullptr;
    }
    m_strSubKey1 = first_sub_key;
    m_strSubKey2 = second_sub_key;
    m_nProduct = product;
    m_nCategory = category;
    m_strKeyPath = BuildKeyPath(first_sub_key, second_sub_key, product, category);
    CString open_path = m_strKeyPath;
    // The test is for null, not for empty: any first sub-key passed in puts the values under
    // "\Settings". m_strKeyPath stays without that level, and profile_name builds on it.
    if (first_sub_key != nullptr) {
        open_path += "\\Settings";
    }
    const REGSAM view = view32 ? KEY_WOW64_32KEY : 0;
    // Creates missing levels and asks for write access. Where the user may only read, this fails
    // and the second call opens an existing key for queries alone: reads then work and writes
    // return FALSE.
    if (RegCreateKeyEx(root, open_path, KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | view, &m_hKey) !=
        ERROR_SUCCESS) {
        m_hKey = nullptr;
        if (RegOpenKeyEx(root, open_path, KEY_QUERY_VALUE | view, &m_hKey) != ERROR_SUCCESS) {
            m_hKey = nullptr;
        }
    }
    return m_hKey != nullptr;
}

// Joins the sub-keys as "A\B", or gives "A" alone when there is no second one.
CString CVEXLORegistry::GetSubKey() const
{
    CString text = m_strSubKey1;
    if (!m_strSubKey2.IsEmpty()) {
        text += '\\';
        text += m_strSubKey2;
    }
    return text;
}

// A value that does not exist also gives FALSE, since RegDeleteValue reports it as an error.
BOOL CVEXLORegistry::DeleteValue(const CString& name)
{
    return m_hKey && RegDeleteValue(m_hKey, name) == ERROR_SUCCESS;
}

bool CVEXLORegistry::SetRawValue(const char* name, DWORD type, const void* data, DWORD length)
{
    return m_hKey && RegSetValueEx(m_hKey, name, type, static_cast<const BYTE*>(data), length) == ERROR_SUCCESS;
}

// length must hold the size of data on entry and holds the stored size afterwards.
bool CVEXLORegistry::QueryRawValue(const char* name, DWORD* type, void* data, DWORD* length)
{
    return m_hKey && RegQueryValueEx(m_hKey, name, type, static_cast<BYTE*>(data), length) == ERROR_SUCCESS;
}

bool CVEXLORegistry::QueryValueSize(const char* name, DWORD* length)
{
    return m_hKey && RegQueryValueEx(m_hKey, name, nullptr, nullptr, length) == ERROR_SUCCESS;
}

BOOL CVEXLORegistry::write_bytes(const CString& name, DWORD type, const void* data, DWORD length)
{
    return SetRawValue(name, type, data, length) ? TRUE : FALSE;
}

// Reads at most width bytes; a longer stored value fails. With widen, a single stored byte 05 read
// as a 4-byte integer becomes 05 00 00 00, which is 5. The added bytes are zero, so a stored byte
// FF becomes 255, not -1.
BOOL CVEXLORegistry::read_fixed(const CString& name, void* out, DWORD width, bool widen)
{
    if (!m_hKey) {
        return FALSE;
    }
    // The value lands in a local buffer first, so out keeps its old content on each failure path;
    // the reads with a default and the callers' preset values rely on that.
    std::vector<BYTE> buffer(width, 0);
    DWORD size = width;
    if (RegQueryValueEx(m_hKey, name, nullptr, buffer.data(), &size) != ERROR_SUCCESS) {
        return FALSE;
    }
    // A shorter value never fills only the leading bytes of the variable: integers are
    // widened from the bytes stored (the rest zero), other kinds count it as missing.
    if (size < width && !widen) {
        return FALSE;
    }
    std::memcpy(out, buffer.data(), width);
    return TRUE;
}

// Writes -------------------------------------------------------------------------------------

BOOL CVEXLORegistry::WriteValue(const CString& name, char value) { return write_bytes(name, REG_BINARY, &value, 1); }
BOOL CVEXLORegistry::WriteValue(const CString& name, BYTE value) { return write_bytes(name, REG_BINARY, &value, 1); }
BOOL CVEXLORegistry::WriteValue(const CString& name, bool value)
{
    const BYTE b = value ? 1 : 0;
    return write_bytes(name, REG_BINARY, &b, 1);
}
BOOL CVEXLORegistry::WriteValue(const CString& name, unsigned short value)
{
    return write_bytes(name, REG_BINARY, &value, 2);
}
// unsigned long has 8 bytes on some platforms, but 4 are stored on all of them. A value above
// 4294967295 is refused rather than cut.
BOOL CVEXLORegistry::WriteValue(const CString& name, unsigned long value)
{
    if (value > std::numeric_limits<uint32_t>::max()) {
        return FALSE;
    }
    const uint32_t v = static_cast<uint32_t>(value);
    return write_bytes(name, REG_BINARY, &v, 4);
}
// Stored as 4 bytes whatever the width of long; values outside -2147483648 to 2147483647 are
// refused.
BOOL CVEXLORegistry::WriteValue(const CString& name, long value)
{
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
        return FALSE;
    }
    const int32_t v = static_cast<int32_t>(value);
    return write_bytes(name, REG_BINARY, &v, 4);
}
// int and unsigned int are stored as REG_DWORD while the long types use REG_BINARY. Both have 4
// bytes and read_fixed ignores the type, so either can be read back as the other.
BOOL CVEXLORegistry::WriteValue(const CString& name, int value) { return write_bytes(name, REG_DWORD, &value, 4); }
BOOL CVEXLORegistry::WriteValue(const CString& name, unsigned int value)
{
    return write_bytes(name, REG_DWORD, &value, 4);
}
BOOL CVEXLORegistry::WriteValue(const CString& name, float value) { return write_bytes(name, REG_BINARY, &value, 4); }
BOOL CVEXLORegistry::WriteValue(const CString& name, double value) { return write_bytes(name, REG_BINARY, &value, 8); }
BOOL CVEXLORegistry::WriteValue(const CString& name, const void* data, UINT length)
{
    return write_bytes(name, REG_BINARY, data, length);
}
// Without this overload a string literal would be taken as bool, because the built-in pointer
// conversion wins over the CString constructor.
BOOL CVEXLORegistry::WriteValue(const CString& name, const char* value) { return WriteValue(name, CString(value)); }
BOOL CVEXLORegistry::WriteValue(const CString& name, const CString& value)
{
    std::string bytes(value.view());
    // The size of a REG_SZ value includes its terminator: "abc" is written as 4 bytes and an empty
    // text as 1.
    bytes.push_back('\0');
    return write_bytes(name, REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
}
// Uses two values: 12 bytes under "Grid" are joined by the number 12 under "Grid-size of
// bytearray". The matching read needs both and compares them, so neither may be renamed or written
// alone.
BOOL CVEXLORegistry::WriteValue(const CString& name, const CByteArray& value)
{
    WriteValue(name + kByteArraySizeSuffix, static_cast<int>(value.GetSize()));
    return WriteValue(name, value.GetData(), static_cast<UINT>(value.GetSize()));
}

// A null frame counts as success here, whereas LoadBarState returns FALSE for it.
BOOL CVEXLORegistry::SaveBarState(BarStateFrame* frame, const char* section)
{
    if (frame) {
        frame->SaveBarState(profile_name(section));
    }
    return TRUE;
}

BOOL CVEXLORegistry::WriteWindowPlacement(WINDOWPLACEMENT placement)
{
    // placement is a copy, so setting the length does not touch the caller's structure.
    placement.length = sizeof(WINDOWPLACEMENT);
    return write_bytes("Window", REG_BINARY, &placement, sizeof(placement));
}

BOOL CVEXLORegistry::WriteDisplaySettings(DisplaySettingsRecord record)
{
    record.placement.length = sizeof(WINDOWPLACEMENT);
    return write_bytes("Display Registry Settings", REG_BINARY, &record, sizeof(record));
}

// Reads --------------------------------------------------------------------------------------

BOOL CVEXLORegistry::ReadValue(const CString& name, char& value) { return read_fixed(name, &value, 1, true); }
BOOL CVEXLORegistry::ReadValue(const CString& name, BYTE& value) { return read_fixed(name, &value, 1, true); }
BOOL CVEXLORegistry::ReadValue(const CString& name, bool& value)
{
    BYTE b = 0;
    if (!read_fixed(name, &b, 1, true)) {
        return FALSE;
    }
    // Any non-zero byte counts as true; value is untouched when nothing is stored.
    value = b != 0;
    return TRUE;
}
BOOL CVEXLORegistry::ReadValue(const CString& name, unsigned short& value) { return read_fixed(name, &value, 2, true); }
BOOL CVEXLORegistry::ReadValue(const CString& name, unsigned long& value)
{
    // read_fixed fills exactly 4 bytes, so a wider unsigned long has to be assigned from a 4-byte
    // variable to get its upper half cleared.
    uint32_t v = 0;
    if (!read_fixed(name, &v, 4, true)) {
        return FALSE;
    }
    value = v;
    return TRUE;
}
BOOL CVEXLORegistry::ReadValue(const CString& name, long& value)
{
    BYTE bytes[4] = {};
    if (!read_fixed(name, bytes, 4, true)) {
        return FALSE;
    }
    // Passing through int32_t keeps the sign when long is wider: FF FF FF FF becomes -1, not
    // 4294967295.
    int32_t v = 0;
    std::memcpy(&v, bytes, 4);
    value = v;
    return TRUE;
}
BOOL CVEXLORegistry::ReadValue(const CString& name, int& value) { return read_fixed(name, &value, 4, true); }
BOOL CVEXLORegistry::ReadValue(const CString& name, unsigned int& value) { return read_fixed(name, &value, 4, true); }
BOOL CVEXLORegistry::ReadValue(const CString& name, float& value) { return read_fixed(name, &value, 4, false); }
BOOL CVEXLORegistry::ReadValue(const CString& name, double& value) { return read_fixed(name, &value, 8, false); }

// Copies straight into the caller's buffer. A value longer than length fails, while a shorter one
// succeeds without telling how many bytes arrived.
BOOL CVEXLORegistry::ReadValue(const CString& name, void* data, UINT length)
{
    if (!m_hKey) {
        return FALSE;
    }
    DWORD size = length;
    return RegQueryValueEx(m_hKey, name, nullptr, static_cast<BYTE*>(data), &size) == ERROR_SUCCESS;
}

BOOL CVEXLORegistry::ReadValue(const CString& name, CString& value)
{
    DWORD size = 0;
    if (!QueryValueSize(name, &size)) {
        size = kDefaultTextSize;
    }
    // The extra zero byte keeps the buffer non-empty for a value of size 0. If the value grows
    // between the size query and the read, the read fails and value keeps its text.
    std::vector<char> buffer(size + 1, '\0');
    DWORD room = size;
    if (!m_hKey || RegQueryValueEx(m_hKey, name, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &room) != ERROR_SUCCESS) {
        return FALSE;
    }
    value = CString(buffer.data(), static_cast<int>(strnlen(buffer.data(), room)));
    return TRUE;
}

// Unlike the other plain reads, this one changes its argument on failure: a missing or negative
// count, or one that differs from the stored size, leaves the array empty.
BOOL CVEXLORegistry::ReadValue(const CString& name, CByteArray& value)
{
    int count = 0;
    if (!ReadValue(name + kByteArraySizeSuffix, count) || count < 0) {
        value.SetSize(0);
        return FALSE;
    }
    // The count is only trusted as far as the stored bytes go.
    DWORD stored = 0;
    if (!QueryValueSize(name, &stored) || stored != static_cast<DWORD>(count)) {
        value.SetSize(0);
        return FALSE;
    }
    value.SetSize(count);
    // An empty array succeeds without a second read, but only after its zero-length value was
    // found above.
    return count == 0 ? TRUE : ReadValue(name, value.GetData(), static_cast<UINT>(count));
}

// Makes the overloads that take a default. The variable is set either way; FALSE tells the caller
// that it holds the default, which is not written to the registry.
#define VEXLO_READ_WITH_DEFAULT(TYPE)                                                                      \
    BOOL CVEXLORegistry::ReadValue(const CString& name, TYPE& value, TYPE def)                             \
    {                                                                                                      \
        if (ReadValue(name, value)) {                                                                      \
            return TRUE;                                                                                   \
        }                                                                                                  \
        value = def;                                                                                       \
        return FALSE;                                                                                      \
    }
VEXLO_READ_WITH_DEFAULT(char)
VEXLO_READ_WITH_DEFAULT(unsigned short)
VEXLO_READ_WITH_DEFAULT(unsigned long)
VEXLO_READ_WITH_DEFAULT(double)
VEXLO_READ_WITH_DEFAULT(float)
VEXLO_READ_WITH_DEFAULT(long)
VEXLO_READ_WITH_DEFAULT(unsigned int)
VEXLO_READ_WITH_DEFAULT(int)
VEXLO_READ_WITH_DEFAULT(BYTE)
VEXLO_READ_WITH_DEFAULT(bool)
#undef VEXLO_READ_WITH_DEFAULT

BOOL CVEXLORegistry::ReadValue(const CString& name, CString& value, const char* def)
{
    // Written out by hand because the default is a const char*, while the macro gives the default
    // the same type as the variable.
    if (ReadValue(name, value)) {
        return TRUE;
    }
    value = def;
    return FALSE;
}

BOOL CVEXLORegistry::LoadBarState(BarStateFrame* frame, const char* section)
{
    if (!frame) {
        return FALSE;
    }
    // A saved layout that names a bar the frame no longer has would break the frame: nothing
    // is loaded then.
    const CString profile = profile_name(section);
    // This state serves only the check; the frame's LoadBarState is given the profile name, not
    // the state.
    CDockState state;
    frame->LoadDockState(profile, state);
    if (!IsDockStateValid(frame->FrameWindow(), state)) {
        return FALSE;
    }
    frame->LoadBarState(profile);
    return TRUE;
}

// The stored size must equal that of the structure, otherwise the result is FALSE and only length
// has been changed.
BOOL CVEXLORegistry::ReadWindowPlacement(WINDOWPLACEMENT& placement)
{
    placement.length = sizeof(WINDOWPLACEMENT);
    return read_fixed("Window", &placement, sizeof(placement), false);
}

BOOL CVEXLORegistry::ReadDisplaySettings(DisplaySettingsRecord& record)
{
    record.placement.length = sizeof(WINDOWPLACEMENT);
    return read_fixed("Display Registry Settings", &record, sizeof(record), false);
}

// Saving and loading must pass the same section to meet at the same profile. For product 3,
// category 2 and no sub-keys, a null or empty section gives
// "Software\VEXLO\Pelorn\2.0\Displays\BarState".
CString CVEXLORegistry::profile_name(const char* section) const
{
    CString profile = m_strKeyPath;
    if (!profile.IsEmpty()) {
        profile += '\\';
    }
    profile += (section && *section) ? section : "BarState";
    return profile;
}

// Works below HKEY_CURRENT_USER whatever root the object was opened with, and path is taken from
// there, not from the open key.
LONG CVEXLORegistry::DeleteKeyTree(const char* path) { return DeleteRegistryTree(HKEY_CURRENT_USER, path); }
