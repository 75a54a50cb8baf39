// The settings store of the suite: typed values in one key of the settings tree, addressed by
// product, category and up to two sub-key names below "Software\VEXLO".
//
// Every store failure is a false result (or an error code), never an exception; the one
// exception that leaves a store is the UTF-8 check of the std::string read. A value stored
// shorter than the kind read is not half-read: integer kinds are widened (zero-extended) from
// the bytes stored, floating-point kinds and the records count it as missing. A value longer
// than the kind fails.
#pragma once

#include "foundation/system/desktop_utilities.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"
#include "platform/registry/registry.h"
#include "platform/win32/win32_types.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The window placement record (44 bytes, eleven 32-bit fields).
struct WINDOWPLACEMENT {
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
static_assert(sizeof(WINDOWPLACEMENT) == 44);
static_assert(offsetof(WINDOWPLACEMENT, ptMinPosition) == 12 && offsetof(WINDOWPLACEMENT, rcNormalPosition) == 28);

// "Display Registry Settings": a placement record and five words of the caller (64 bytes).
struct DisplaySettingsRecord {
    WINDOWPLACEMENT placement;
    DWORD words[5];
};
static_assert(sizeof(DisplaySettingsRecord) == 64);
static_assert(offsetof(DisplaySettingsRecord, words) == 44);

// What the store needs of a frame window to keep its docking-bar state: saving and loading it
// under a profile name, and, for the check before loading, the saved dock state and the
// frame's control bars.
class BarStateFrame {
public:
    virtual ~BarStateFrame() = default;
    virtual void SaveBarState(const char* profile) const = 0;
    virtual void LoadBarState(const char* profile) = 0;
    // The dock state saved under the profile; a record that cannot be read is a null entry.
    virtual void LoadDockState(const char* profile, CDockState& state) const = 0;
    virtual CFrameWnd& FrameWindow() = 0;
};

// Folder texts of the key path ("\NIVRa", "\8.0", "\Drivers"); empty for unknown codes.
CString GetProductFolder(int32_t product);
CString GetProductVersionFolder(int32_t product);
CString GetCategoryFolder(int32_t category);
// "Software\VEXLO" + product + version + category + "\first" (when given and not empty) +
// "\second" (only then, when given and not empty).
CString BuildKeyPath(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category);
// "VEXLO" + product + version + category.
CString BuildRelativeKeyPath(int32_t product, int32_t category);
// Deletes the key at `path` below `parent` with all its sub-keys, in one transaction: 0, or
// the error code (1010 for a null or empty path).
LONG DeleteRegistryTree(HKEY parent, const char* path);
// Reads a value of at most 260 bytes into `text`; a missing key or value leaves it as it was.
bool QueryRegistryString(HKEY root, const char* sub_key, const char* value_name, CString& text);
bool QueryRegistryValue(HKEY root, const char* sub_key, const char* value_name, DWORD* type, BYTE* data,
                        DWORD* length);

// The kinds: K1 bool, K2 BYTE, K13 char (one byte each, REG_BINARY); K3 int (REG_DWORD);
// K4 unsigned int (REG_DWORD); K5 long (REG_BINARY, 4 bytes: values outside 32 bits are not
// written); K11 unsigned long (REG_BINARY, 4 bytes, the same limit); K12 unsigned short
// (REG_BINARY, 2 bytes); K6 float, K7 double (REG_BINARY); CString (REG_SZ with its zero).
class ISettingsProvider {
public:
    virtual ~ISettingsProvider() = default;

    // The bytes unchanged, through the CString form.
    virtual BOOL WriteValue(const CString& name, const std::string& value);
    virtual BOOL WriteValue(const CString& name, char value) = 0;
    virtual BOOL WriteValue(const CString& name, unsigned short value) = 0;
    virtual BOOL WriteValue(const CString& name, unsigned long value) = 0;
    // The count as "<name>-size of bytearray" (int), then the bytes; the result of the bytes.
    virtual BOOL WriteValue(const CString& name, const CByteArray& value) = 0;
    virtual BOOL WriteValue(const CString& name, const void* data, UINT length) = 0;
    virtual BOOL WriteValue(const CString& name, const char* value) = 0;
    virtual BOOL WriteValue(const CString& name, const CString& value) = 0;
    virtual BOOL WriteValue(const CString& name, double value) = 0;
    virtual BOOL WriteValue(const CString& name, float value) = 0;
    virtual BOOL WriteValue(const CString& name, long value) = 0;
    virtual BOOL WriteValue(const CString& name, unsigned int value) = 0;
    virtual BOOL WriteValue(const CString& name, int value) = 0;
    virtual BOOL WriteValue(const CString& name, BYTE value) = 0;
    virtual BOOL WriteValue(const CString& name, bool value) = 0;
    // Always 1.
    virtual BOOL SaveBarState(BarStateFrame* frame, const char* section) = 0;
    virtual BOOL WriteWindowPlacement(WINDOWPLACEMENT placement) = 0;
    virtual BOOL WriteDisplaySettings(DisplaySettingsRecord record) = 0;

    // With a default: 1 when the value came from the store, else the default is stored and 0.
    virtual BOOL ReadValue(const CString& name, char& value, char def) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned short& value, unsigned short def) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned long& value, unsigned long def) = 0;
    virtual BOOL ReadValue(const CString& name, CString& value, const char* def) = 0;
    virtual BOOL ReadValue(const CString& name, double& value, double def) = 0;
    virtual BOOL ReadValue(const CString& name, float& value, float def) = 0;
    virtual BOOL ReadValue(const CString& name, long& value, long def) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned int& value, unsigned int def) = 0;
    virtual BOOL ReadValue(const CString& name, int& value, int def) = 0;
    virtual BOOL ReadValue(const CString& name, BYTE& value, BYTE def) = 0;
    virtual BOOL ReadValue(const CString& name, bool& value, bool def) = 0;
    // Converts the caller's UTF-8 text to the ANSI code page (invalid UTF-8 throws before the
    // store is asked), reads through the CString form and converts back, success or not.
    virtual BOOL ReadValue(const CString& name, std::string& value);
    // Plain reads: a failure leaves the variable unchanged.
    virtual BOOL ReadValue(const CString& name, char& value) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned short& value) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned long& value) = 0;
    virtual BOOL ReadValue(const CString& name, CByteArray& value) = 0;
    // At most `length` bytes; a shorter value fills the leading bytes.
    virtual BOOL ReadValue(const CString& name, void* data, UINT length) = 0;
    virtual BOOL ReadValue(const CString& name, CString& value) = 0;
    virtual BOOL ReadValue(const CString& name, double& value) = 0;
    virtual BOOL ReadValue(const CString& name, float& value) = 0;
    virtual BOOL ReadValue(const CString& name, long& value) = 0;
    virtual BOOL ReadValue(const CString& name, unsigned int& value) = 0;
    virtual BOOL ReadValue(const CString& name, int& value) = 0;
    virtual BOOL ReadValue(const CString& name, BYTE& value) = 0;
    virtual BOOL ReadValue(const CString& name, bool& value) = 0;
    virtual BOOL LoadBarState(BarStateFrame* frame, const char* section) = 0;
    virtual BOOL ReadWindowPlacement(WINDOWPLACEMENT& placement) = 0;
    virtual BOOL ReadDisplaySettings(DisplaySettingsRecord& record) = 0;

    virtual CString GetKeyPath() const = 0;
    // Deletes the key at `path` below the user's root (not below this store's key) with its
    // sub-keys: 0 or the error code.
    virtual LONG DeleteKeyTree(const char* path) = 0;
};

class CVEXLORegistry : public CObject, public ISettingsProvider {
    DECLARE_DYNAMIC(CVEXLORegistry)

public:
    CVEXLORegistry(int32_t product, int32_t category, HKEY root, BYTE view32);
    CVEXLORegistry(const CString& first_sub_key, int32_t product, int32_t category, HKEY root, BYTE view32);
    CVEXLORegistry(const CString& first_sub_key, const CString& second_sub_key, int32_t product, int32_t category,
                   HKEY root, BYTE view32);
    ~CVEXLORegistry() override;
    CVEXLORegistry(const CVEXLORegistry&) = delete;
    CVEXLORegistry& operator=(const CVEXLORegistry&) = delete;

    // Creates (or, failing that, opens for reading) the key path, with "\Settings" appended
    // when a first sub-key is given; true when a key is open.
    bool Open(const char* first_sub_key, const char* second_sub_key, int32_t product, int32_t category, HKEY root,
              BYTE view32);
    bool IsOpen() const { return m_hKey != nullptr; }
    virtual BOOL DeleteValue(const CString& name);
    // "first" or "first\second".
    CString GetSubKey() const;
    int32_t GetProduct() const { return m_nProduct; }
    int32_t GetCategory() const { return m_nCategory; }

    bool SetRawValue(const char* name, DWORD type, const void* data, DWORD length);
    bool QueryRawValue(const char* name, DWORD* type, void* data, DWORD* length);
    bool QueryValueSize(const char* name, DWORD* length);

    // The release version of a product: "Release Version" in the machine's
    // "Software\VEXLO\<product>\<version>" (that key becomes this store's key), else built from
    // the running program's version record; shown on the standard error stream when asked.
    bool GetProductReleaseVersion(const CString& product_name, const CString& version, CString* release,
                                  bool show_message);

    using ISettingsProvider::ReadValue;
    using ISettingsProvider::WriteValue;

    BOOL WriteValue(const CString& name, char value) override;
    BOOL WriteValue(const CString& name, unsigned short value) override;
    BOOL WriteValue(const CString& name, unsigned long value) override;
    BOOL WriteValue(const CString& name, const CByteArray& value) override;
    BOOL WriteValue(const CString& name, const void* data, UINT length) override;
    BOOL WriteValue(const CString& name, const char* value) override;
    BOOL WriteValue(const CString& name, const CString& value) override;
    BOOL WriteValue(const CString& name, double value) override;
    BOOL WriteValue(const CString& name, float value) override;
    BOOL WriteValue(const CString& name, long value) override;
    BOOL WriteValue(const CString& name, unsigned int value) override;
    BOOL WriteValue(const CString& name, int value) override;
    BOOL WriteValue(const CString& name, BYTE value) override;
    BOOL WriteValue(const CString& name, bool value) override;
    BOOL SaveBarState(BarStateFrame* frame, const char* section) override;
    BOOL WriteWindowPlacement(WINDOWPLACEMENT placement) override;
    BOOL WriteDisplaySettings(DisplaySettingsRecord record) override;

    BOOL ReadValue(const CString& name, char& value, char def) override;
    BOOL ReadValue(const CString& name, unsigned short& value, unsigned short def) override;
    BOOL ReadValue(const CString& name, unsigned long& value, unsigned long def) override;
    BOOL ReadValue(const CString& name, CString& value, const char* def) override;
    BOOL ReadValue(const CString& name, double& value, double def) override;
    BOOL ReadValue(const CString& name, float& value, float def) override;
    BOOL ReadValue(const CString& name, long& value, long def) override;
    BOOL ReadValue(const CString& name, unsigned int& value, unsigned int def) override;
    BOOL ReadValue(const CString& name, int& value, int def) override;
    BOOL ReadValue(const CString& name, BYTE& value, BYTE def) override;
    BOOL ReadValue(const CString& name, bool& value, bool def) override;
    BOOL ReadValue(const CString& name, char& value) override;
    BOOL ReadValue(const CString& name, unsigned short& value) override;
    BOOL ReadValue(const CString& name, unsigned long& value) override;
    BOOL ReadValue(const CString& name, CByteArray& value) override;
    BOOL ReadValue(const CString& name, void* data, UINT length) override;
    BOOL ReadValue(const CString& name, CString& value) override;
    BOOL ReadValue(const CString& name, double& value) override;
    BOOL ReadValue(const CString& name, float& value) override;
    BOOL ReadValue(const CString& name, long& value) override;
    BOOL ReadValue(const CString& name, unsigned int& value) override;
    BOOL ReadValue(const CString& name, int& value) override;
    BOOL ReadValue(const CString& name, BYTE& value) override;
    BOOL ReadValue(const CString& name, bool& value) override;
    BOOL LoadBarState(BarStateFrame* frame, const char* section) override;
    BOOL ReadWindowPlacement(WINDOWPLACEMENT& placement) override;
    BOOL ReadDisplaySettings(DisplaySettingsRecord& record) override;

    CString GetKeyPath() const override { return m_strKeyPath; }
    LONG DeleteKeyTree(const char* path) override;

private:
    BOOL write_bytes(const CString& name, DWORD type, const void* data, DWORD length);
    // Reads exactly `width` bytes (or, for integers, a shorter value widened) into `out`.
    BOOL read_fixed(const CString& name, void* out, DWORD width, bool widen);
    CString profile_name(const char* section) const;

    HKEY m_hKey = nullptr;
    CString m_strKeyPath;
    CString m_strSubKey2;
    CString m_strSubKey1;
    int32_t m_nProduct = 0;
    int32_t m_nCategory = 0;
};
