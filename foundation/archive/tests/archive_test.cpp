/*
 * Checks that the default IArchive::fail throws an IArchiveException with the given code and the
 * exact formatted text, and that a copy of the exception keeps that text.
 */
#include "foundation/archive/archive.h"

#include <gtest/gtest.h>

namespace {

// IArchive is abstract, so the test needs a concrete class; fail is not overridden, so the call
// reaches the base implementation.
struct NullArchive final : Vexlo::IArchive {
// The parameter stays unnamed: writes drop their value and reads leave the caller's variable
// unchanged.
#define VX_W(name, type) Vexlo::IArchive& name(type) override { return *this; }
    VX_W(write_string, const std::string&) VX_W(write_bool, bool) VX_W(write_double, double)
    VX_W(write_float, float) VX_W(write_int64, int64_t) VX_W(write_uint64, uint64_t)
    VX_W(write_int32, int32_t) VX_W(write_uint32, uint32_t) VX_W(write_int16, int16_t)
    VX_W(write_uint16, uint16_t) VX_W(write_int8, int8_t) VX_W(write_uint8, uint8_t)
    VX_W(read_string, std::string&) VX_W(read_bool, bool&) VX_W(read_double, double&)
    VX_W(read_float, float&) VX_W(read_int64, int64_t&) VX_W(read_uint64, uint64_t&)
    VX_W(read_int32, int32_t&) VX_W(read_uint32, uint32_t&) VX_W(read_int16, int16_t&)
    VX_W(read_uint16, uint16_t&) VX_W(read_int8, int8_t&) VX_W(read_uint8, uint8_t&)
#undef VX_W
    void write_bytes(const void*, int32_t) override {}
    void read_bytes(void*, int32_t) override {}
};

TEST(ArchiveFail, ThrowsCodeAndFixedText)
{
    NullArchive archive;
    // An exception of another type would pass the handler below, and GoogleTest would report it as
    // a failure.
    try {
        archive.fail(7, "x");
        FAIL() << "fail returned";
    } catch (const Vexlo::IArchiveException& e) {
        EXPECT_EQ(e.code, 7);
        EXPECT_STREQ(e.what(), "Vexlo archive exception: x - code: \"7\"");
        const Vexlo::IArchiveException copy = e; // thrown by value, so copyable
        EXPECT_EQ(copy.text, e.text);
    }
}

} // namespace
