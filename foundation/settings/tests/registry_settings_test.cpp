/*
 * Checks how the registry settings class turns products, categories and sub-keys into key paths,
 * and how it stores, widens, refuses and defaults values. Written values are read back through the
 * class, and where the stored form matters stored() also looks at type and bytes from outside with
 * the sqlite3 program. Failure cases check that the caller's variable keeps its content or takes
 * the given default. The last test hands the class a LayoutFrame, which supplies a layout and
 * records the calls it gets, to check when a saved bar layout is loaded.
 */
#include "foundation/settings/registry_settings.h"
#include "platform/registry/tests/store_fixture.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using registry_test::PrivateStore;

// The stored type and bytes (as upper-case hex) of a value, read with the sqlite3 program.
std::string stored(const char* key_leaf, const char* value)
{
    // Without the program there is nothing to compare with, so the result is a text that equals
    // none of the expected ones.
    if (!vexlo_test::oracle_present(vexlo_test::program_available("/usr/bin/sqlite3"), "sqlite3 (package sqlite3)")) {
        return "?";
    }
    // The key is matched by its leaf name alone and only the first row is used, so a test should
    // have one key of that name holding the value. Both arguments are pasted into quoted shell and
    // SQL text and must not contain quotes.
    const std::string cmd = "/usr/bin/sqlite3 '" + registry::store_path(HKEY_CURRENT_USER) +
                            "' \"SELECT v.type || ':' || hex(v.data) FROM vals v JOIN keys k ON k.id = v.key "
                            "WHERE k.name = '" + key_leaf + "' AND v.name = '" + value + "'\"";
    bool ok = false;
    const std::vector<std::string> lines = oracle::lines(oracle::run(cmd, ok));
    EXPECT_TRUE(ok) << cmd;
    // An empty result means that no such value exists. A value without bytes still yields its
    // type, as in "3:".
    return lines.empty() ? std::string() : lines.front();
}

TEST(KeyPaths, ProductCategoryAndSubKeys)
{
    struct Case {
        const char* first;
        const char* second;
        int product;
        int category;
        const char* path;
    };
    // The second sub-key counts only below a first one: with an empty or null first name, "Second"
    // leaves no trace in the path. Category 0 adds no part, and in the rows for products 10, 11
    // and 12 a nonzero category adds none either.
    const Case cases[] = {
        {"Brevolt", nullptr, 2, 3, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\Brevolt"},
        {"", "Second", 2, 3, "Software\\VEXLO\\NIVRa\\8.0\\Drivers"},
        {nullptr, "Second", 1, 1, "Software\\VEXLO\\NIVRa\\7.0\\Core"},
        {"A", "B", 4, 8, "Software\\VEXLO\\Travenn\\1.1\\Export\\A\\B"},
        {"A", "", 9, 0, "Software\\VEXLO\\Nucora\\2.0\\A"},
        {nullptr, nullptr, 10, 2, "Software\\VEXLO\\Displays"},
        {nullptr, nullptr, 11, 9, "Software\\VEXLO\\Nivra\\9.0"},
        {nullptr, nullptr, 0, 0, "Software\\VEXLO"},
        {nullptr, nullptr, 12, 6, "Software\\VEXLO\\Calibration"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(BuildKeyPath(c.first, c.second, c.product, c.category), c.path);
    }
    // The relative form starts below "Software". For product 10 it also lacks the "Displays" part
    // that the full path has.
    EXPECT_STREQ(BuildRelativeKeyPath(3, 7), "VEXLO\\Pelorn\\2.0\\Import");
    EXPECT_STREQ(BuildRelativeKeyPath(10, 0), "VEXLO");
}

TEST_F(PrivateStore, StoreOpensItsKeyWithSettingsWhenASubKeyIsNamed)
{
    struct Case {
        const char* first;
        const char* second;
        const char* opened;
    };
    // Naming a sub-key, even an empty one, makes the class open a "Settings" key below the path.
    // The constructor without names opens the path itself, which the null row selects.
    const Case cases[] = {
        {"Brevolt", nullptr, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\Brevolt\\Settings"},
        {"", "Ignored", "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\Settings"},
        {nullptr, nullptr, "Software\\VEXLO\\NIVRa\\8.0\\Drivers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opened);
        {
            // The inner scope destroys the store before the value is looked up again through a
            // separate handle.
            std::unique_ptr<CVEXLORegistry> store;
            if (c.first == nullptr) {
                store = std::make_unique<CVEXLORegistry>(2, 3, HKEY_CURRENT_USER, 0);
            } else {
                store = std::make_unique<CVEXLORegistry>(CString(c.first), CString(c.second), 2, 3, HKEY_CURRENT_USER, 0);
            }
            ASSERT_TRUE(store->IsOpen());
            // "Settings" belongs to the opened key only; the reported path must not show it, since
            // callers build further paths from it.
            EXPECT_EQ(store->GetKeyPath().Find("Settings"), -1);
            ASSERT_TRUE(store->WriteValue("Log level", 3));
        }
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, c.opened, KEY_READ, &key), ERROR_SUCCESS);
        DWORD v = 0;
        DWORD size = 4;
        EXPECT_EQ(RegQueryValueEx(key, "Log level", nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
        EXPECT_EQ(v, 3u);
        RegCloseKey(key);
        // Each case starts from an empty tree, so a value left by the case before cannot satisfy
        // the next lookup.
        RegDeleteTree(HKEY_CURRENT_USER, "Software");
    }
    CVEXLORegistry child(CString("Parent"), CString("Child"), 2, 3, HKEY_CURRENT_USER, 0);
    EXPECT_STREQ(child.GetSubKey(), "Parent\\Child");
}

// Pins the stored form of every kind, because data written earlier must stay readable: a changed
// type or width would break it even if writing and reading still agreed with each other.
TEST_F(PrivateStore, EachKindHasItsTypeAndBytes)
{
    CVEXLORegistry store(CString("Kinds"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(store.IsOpen());
    const BYTE raw[3] = {9, 8, 7};
    ASSERT_TRUE(store.WriteValue("k1", true));
    ASSERT_TRUE(store.WriteValue("k2", static_cast<BYTE>(0xAB)));
    ASSERT_TRUE(store.WriteValue("k3", -2));
    ASSERT_TRUE(store.WriteValue("k4", 0x01020304u));
    // A long is eight bytes here but is stored in four, and as binary rather than as a DWORD like
    // int.
    ASSERT_TRUE(store.WriteValue("k5", -3L));
    ASSERT_TRUE(store.WriteValue("k6", 1.5f));
    ASSERT_TRUE(store.WriteValue("k7", -2.25));
    ASSERT_TRUE(store.WriteValue("k8", CString("ab")));
    ASSERT_TRUE(store.WriteValue("k9", raw, 3));
    ASSERT_TRUE(store.WriteValue("k11", 7UL));
    ASSERT_TRUE(store.WriteValue("k12", static_cast<unsigned short>(0x1234)));
    ASSERT_TRUE(store.WriteValue("k13", 'x'));
    ASSERT_TRUE(store.WriteValue("k14", std::string("h\xC3\xA9")));
    ASSERT_TRUE(store.WriteValue("cstr", "literal"));
    // Values outside the 32 bits of the 4-byte kinds are refused, not cut.
    EXPECT_FALSE(store.WriteValue("wide", 0x100000000L));
    // 0x100000000 is 2^32, one more than 32 bits can hold; cutting it would store 0 and report
    // success.
    EXPECT_FALSE(store.WriteValue("wide", 0x100000000UL));

    // Types: REG_BINARY 3, REG_DWORD 4, REG_SZ 1; IEEE-754 little-endian bytes.
    const std::pair<const char*, const char*> expected[] = {
        {"k1", "3:01"},         {"k2", "3:AB"},       {"k3", "4:FEFFFFFF"},     {"k4", "4:04030201"},
        {"k5", "3:FDFFFFFF"},   {"k6", "3:0000C03F"}, {"k7", "3:00000000000002C0"}, {"k8", "1:616200"},
        {"k9", "3:090807"},     {"k11", "3:07000000"}, {"k12", "3:3412"},          {"k13", "3:78"},
        {"k14", "1:68C3A900"},  {"cstr", "1:6C69746572616C00"},
    };
    // Worked bytes: 1.5f is 0x3FC00000 and is stored lowest byte first as 00 00 C0 3F; -2.25 is
    // 0xC002000000000000 and ends in 02 C0. Texts include their closing zero, so "ab" takes three
    // bytes.
    for (const auto& [name, want] : expected) {
        EXPECT_EQ(stored("Settings", name), want) << name;
    }

    // The start values differ from the stored ones, so a read that reports success without storing
    // anything is caught.
    bool b = false;
    BYTE by = 0;
    int i = 0;
    unsigned int u = 0;
    long l = 0;
    float f = 0;
    double d = 0;
    CString s;
    unsigned long ul = 0;
    unsigned short us = 0;
    char c = 0;
    std::string text;
    BYTE back[3] = {};
    EXPECT_TRUE(store.ReadValue("k1", b) && b);
    EXPECT_TRUE(store.ReadValue("k2", by) && by == 0xAB);
    EXPECT_TRUE(store.ReadValue("k3", i) && i == -2);
    EXPECT_TRUE(store.ReadValue("k4", u) && u == 0x01020304u);
    EXPECT_TRUE(store.ReadValue("k5", l) && l == -3);
    EXPECT_TRUE(store.ReadValue("k6", f) && f == 1.5f);
    EXPECT_TRUE(store.ReadValue("k7", d) && d == -2.25);
    EXPECT_TRUE(store.ReadValue("k8", s) && s == "ab");
    EXPECT_TRUE(store.ReadValue("k9", back, 3) && back[2] == 7);
    EXPECT_TRUE(store.ReadValue("k11", ul) && ul == 7);
    EXPECT_TRUE(store.ReadValue("k12", us) && us == 0x1234);
    EXPECT_TRUE(store.ReadValue("k13", c) && c == 'x');
    EXPECT_TRUE(store.ReadValue("k14", text) && text == "h\xC3\xA9");
    // A value longer than the kind fails and leaves nothing half-read.
    i = 5;
    // k7 holds the eight bytes of a double, which do not fit the four of an int.
    EXPECT_FALSE(store.ReadValue("k7", i));
    EXPECT_EQ(i, 5);
}

TEST_F(PrivateStore, ShortValuesAreWidenedForIntegersAndMissingOtherwise)
{
    CVEXLORegistry store(CString("Short"), 2, 3, HKEY_CURRENT_USER, 0);
    ASSERT_TRUE(store.WriteValue("flag", true));  // one byte
    ASSERT_TRUE(store.WriteValue("four", 1.0f));  // four bytes

    // Starting from -1 sets all bits, which shows whether the bytes above the single stored one
    // are cleared.
    int i = -1;
    EXPECT_TRUE(store.ReadValue("flag", i));
    EXPECT_EQ(i, 1);  // not 0xFFFFFF01
    long l = -1;
    EXPECT_TRUE(store.ReadValue("flag", l));
    EXPECT_EQ(l, 1);
    double d = 0;
    // Four bytes are not widened to a double: a partly filled floating-point value would be a
    // different number. The read counts as missing and the default 42.0 is stored.
    EXPECT_FALSE(store.ReadValue("four", d, 42.0));
    EXPECT_EQ(d, 42.0);
    WINDOWPLACEMENT wp{};
    wp.showCmd = 77;
    // "Window" is the value name the placement functions use. The text takes 6 bytes with its
    // closing zero, too few for the 44 of a placement, so the caller's structure must stay as it
    // was.
    ASSERT_TRUE(store.WriteValue("Window", "short"));
    EXPECT_FALSE(store.ReadWindowPlacement(wp));
    EXPECT_EQ(wp.showCmd, 77u);

    // Defaults: 0 and the default stored when missing, 1 when present.
    int v = 0;
    EXPECT_EQ(store.ReadValue("missing", v, -1), 0);
    EXPECT_EQ(v, -1);
    EXPECT_EQ(store.ReadValue("flag", v, -1), 1);
    CString s("before");
    EXPECT_EQ(store.ReadValue("missing", s, "dflt"), 0);
    EXPECT_STREQ(s, "dflt");
}

TEST_F(PrivateStore, ByteArraysTextsAndRecords)
{
    CVEXLORegistry store(CString("Arrays"), 2, 3, HKEY_CURRENT_USER, 0);
    CByteArray empty;
    ASSERT_TRUE(store.WriteValue("none", empty));
    // An array is kept as two values: the bytes under its own name and their count as a DWORD
    // under the name with "-size of bytearray" added. An empty array writes both, which tells it
    // from a missing one.
    EXPECT_EQ(stored("Settings", "none-size of bytearray"), "4:00000000");
    EXPECT_EQ(stored("Settings", "none"), "3:");
    CByteArray back;
    // The byte added here must be gone after the read, since reading replaces the content instead
    // of appending.
    back.Add(1);
    EXPECT_TRUE(store.ReadValue("none", back));
    EXPECT_EQ(back.GetSize(), 0);

    CByteArray three;
    for (BYTE b : {5, 6, 7}) {
        three.Add(b);
    }
    ASSERT_TRUE(store.WriteValue("three", three));
    EXPECT_TRUE(store.ReadValue("three", back));
    ASSERT_EQ(back.GetSize(), 3);
    EXPECT_EQ(back[2], 7);

    // No count value: empty and false. A count that disagrees with the bytes stored: the same.
    ASSERT_TRUE(store.WriteValue("orphan", three.GetData(), 3));
    back.Add(1);
    EXPECT_FALSE(store.ReadValue("orphan", back));
    EXPECT_EQ(back.GetSize(), 0);
    // The count now claims 1000000 bytes while three are stored; the read has to compare the two
    // before it relies on the count.
    ASSERT_TRUE(store.WriteValue("three-size of bytearray", 1000000));
    EXPECT_FALSE(store.ReadValue("three", back));
    EXPECT_EQ(back.GetSize(), 0);

    // Texts longer than 260 characters read back whole.
    const CString long_text(CString('z', 700));
    ASSERT_TRUE(store.WriteValue("long", long_text));
    CString text;
    EXPECT_TRUE(store.ReadValue("long", text));
    EXPECT_EQ(text.GetLength(), 700);

    // A std::string read of a missing value keeps plain text; invalid UTF-8 throws.
    std::string s = "plain";
    EXPECT_FALSE(store.ReadValue("missing", s));
    EXPECT_EQ(s, "plain");
    std::string bad = "\xFF\xFE";
    // The invalid UTF-8 is in the variable passed in, not in the stored text, which is 700 plain
    // letters. So the incoming content is examined even when the value exists.
    EXPECT_ANY_THROW(store.ReadValue("long", bad));

    WINDOWPLACEMENT wp{};
    wp.length = 3;
    wp.rcNormalPosition = {1, 2, 3, 4};
    ASSERT_TRUE(store.WriteWindowPlacement(wp));
    // The length 3 set above is replaced by the structure's size, 0x2C or 44. The bytes add up as
    // 4 for the length, 16 and 8 zero bytes, and 16 for the rectangle.
    EXPECT_EQ(stored("Settings", "Window"),
              "3:2C000000" + std::string(16 * 2, '0') + "0000000000000000" + "01000000020000000300000004000000");
    WINDOWPLACEMENT got{};
    EXPECT_TRUE(store.ReadWindowPlacement(got));
    EXPECT_EQ(got.length, 44u);
    EXPECT_EQ(got.rcNormalPosition.bottom, 4);
    DisplaySettingsRecord rec{};
    rec.words[4] = 0xCAFE;
    ASSERT_TRUE(store.WriteDisplaySettings(rec));
    DisplaySettingsRecord rec_back{};
    EXPECT_TRUE(store.ReadDisplaySettings(rec_back));
    // The test never sets this length, so the 44 comes from writing or reading the record.
    EXPECT_EQ(rec_back.placement.length, 44u);
    EXPECT_EQ(rec_back.words[4], 0xCAFEu);
}

TEST_F(PrivateStore, FailedOpenFailsEveryValueAndTreesDeleteFromTheUserRoot)
{
    // The name holds two backslashes in a row, that is, an empty key name between them, and the
    // key cannot be opened. The object still exists, and each of its operations reports failure.
    CVEXLORegistry broken(CString("a\\\\b"), 2, 3, HKEY_CURRENT_USER, 0);
    EXPECT_FALSE(broken.IsOpen());
    int v = 3;
    EXPECT_FALSE(broken.WriteValue("x", 1));
    EXPECT_FALSE(broken.ReadValue("x", v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(broken.DeleteValue("x"));
    WINDOWPLACEMENT wp{};
    EXPECT_FALSE(broken.WriteWindowPlacement(wp));

    {
        CVEXLORegistry nucora(9, 0, HKEY_CURRENT_USER, 0);
        ASSERT_TRUE(nucora.WriteValue("VEXLO_NUCORA2_DATA", "/data"));
    }
    CVEXLORegistry other(CString("Brevolt"), 2, 3, HKEY_CURRENT_USER, 0);
    // An empty or null path is refused with 1010, so a missing name cannot delete everything below
    // the user root.
    EXPECT_EQ(other.DeleteKeyTree(""), 1010);
    EXPECT_EQ(other.DeleteKeyTree(nullptr), 1010);
    // The path counts from the user root and not from the key of the object, whose own branch
    // stays usable, as the writes below show.
    EXPECT_EQ(other.DeleteKeyTree("Software\\VEXLO\\Nucora"), 0);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\VEXLO\\Nucora", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(other.WriteValue("still", 1));
    EXPECT_TRUE(other.DeleteValue("still"));

    CString text("kept");
    EXPECT_FALSE(QueryRegistryString(HKEY_CURRENT_USER, "Software\\VEXLO\\Nucora\\2.0", "VEXLO_NUCORA2_DATA", text));
    EXPECT_STREQ(text, "kept");
    ASSERT_TRUE(other.WriteValue("dir", "/opt"));
    // QueryRegistryString refuses this text of 300 characters, although the class itself reads one
    // of 700.
    ASSERT_TRUE(other.WriteValue("toolong", CString('y', 300)));
    EXPECT_TRUE(QueryRegistryString(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\Brevolt\\Settings", "dir", text));
    EXPECT_STREQ(text, "/opt");
    EXPECT_FALSE(QueryRegistryString(HKEY_CURRENT_USER, "Software\\VEXLO\\NIVRa\\8.0\\Drivers\\Brevolt\\Settings", "toolong", text));
}

// A frame whose saved layout is given by the test; it records what it was asked to load.
class LayoutFrame : public BarStateFrame {
public:
    std::vector<UINT> saved_bars; // bar records of the saved layout
    mutable std::string saved_under;
    std::string loaded_from;

    void SaveBarState(const char* profile) const override { saved_under = profile; }
    void LoadBarState(const char* profile) override { loaded_from = profile; }
    void LoadDockState(const char*, CDockState& state) const override
    {
        for (UINT id : saved_bars) {
            auto info = std::make_unique<CControlBarInfo>();
            info->m_nBarID = id;
            state.m_arrBarInfo.push_back(std::move(info));
        }
    }
    CFrameWnd& FrameWindow() override { return frame_; }

private:
    // The lambda fills the frame inside its initializer with bars 59392 and 59393, the set that
    // the saved layouts are compared with.
    CFrameWnd frame_ = [] {
        CFrameWnd f;
        f.AddControlBar(59392);
        f.AddControlBar(59393, true);
        return f;
    }();
};

TEST_F(PrivateStore, BarStateLoadsOnlyALayoutOfExistingBars)
{
    CVEXLORegistry store(CString("Bars"), 2, 3, HKEY_CURRENT_USER, 0);
    const std::string profile = std::string(static_cast<const char*>(store.GetKeyPath())) + "\\Layout";
    LayoutFrame frame;
    EXPECT_TRUE(store.SaveBarState(&frame, "Layout"));
    EXPECT_EQ(frame.saved_under, profile);

    frame.saved_bars = {59392, 59393};
    EXPECT_TRUE(store.LoadBarState(&frame, "Layout"));
    EXPECT_EQ(frame.loaded_from, profile);

    // Cleared so that a path left by the successful load cannot hide whether the rejected layout
    // was loaded. One of its two bars exists, which is not enough.
    frame.loaded_from.clear();
    frame.saved_bars = {59392, 60000}; // a bar the frame no longer has
    EXPECT_FALSE(store.LoadBarState(&frame, "Layout"));
    EXPECT_TRUE(frame.loaded_from.empty()) << "nothing is loaded from an invalid layout";
    EXPECT_FALSE(store.LoadBarState(nullptr, "Layout"));
}

} // namespace
