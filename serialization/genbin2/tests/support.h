// Shared pieces of the stream-file tests: scratch folders, the payload pattern that the
// Python layout reader checks, and running that reader.
#pragma once

#include "serialization/genbin2/file.h"
#include "serialization/json/json_helpers.h"

#include <gtest/gtest.h>

#include "testing/oracle.h"
#include "testing/test_paths.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace genbin2_test {

namespace fs = std::filesystem;

// seed (4 bytes) then (seed * 31 + i) & 0xFF; shorter payloads are cut from that.
inline Vexlo::ByteVector pattern(uint32_t seed, size_t length)
{
    Vexlo::ByteVector bytes(length);
    for (size_t i = 0; i < length; ++i) {
        // The seed is stored lowest byte first, so a reader can get it back from a payload of four
        // bytes or more. Seed 1 gives 1, 0, 0, 0 and then 31 + 4 = 35, 36 and so on.
        bytes[i] = i < 4 ? static_cast<uint8_t>(seed >> (8 * i)) : static_cast<uint8_t>((seed * 31 + i) & 0xFF);
    }
    return bytes;
}

// Owns a folder for the length of a test. The destructor removes it with all its contents, so the
// object has to outlive each use of the files inside.
class ScratchDir {
public:
    ScratchDir()
    {
        static int serial = 0;
        // The process id keeps test programs that run side by side apart, and the serial number
        // keeps several folders of one program apart.
        path_ = fs::temp_directory_path() /
                ("vexlo_genbin2_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
        // A process that ended early may have left a folder under the same name, as process ids
        // come round again.
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    // A copy would remove the same folder a second time, while the other object may still be using
    // it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

using ::oracle::run;

// Runs tests/data/genbin2_layout.py with the arguments and parses what it printed as JSON.
inline ::Json::Value layout(const std::string& command, const fs::path& file, const std::string& more = "")
{
    // Without python3 the run throws, so the calling test fails (testing/oracle.h's policy).
    const std::string script = std::string(VEXLO_TEST_DATA_DIR) + "/genbin2_layout.py";
    // The script and file paths are quoted here, but command and more reach the shell as they are.
    // A caller that passes further paths in more has to quote each one itself.
    const std::string out = run("'" + std::string(vexlo_test::python3()) + "' '" + script + "' " + command + " '" +
                                file.string() + "' " + more);
    // A command that prints nothing gives a null value; parsing the empty text would throw.
    if (out.empty()) {
        return {};
    }
    return Vexlo::Json::parse(out);
}

inline Vexlo::ByteVector read_file(const fs::path& path)
{
    // A file that cannot be opened reads as empty, with no error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// length may be less than the size of bytes, to write a file cut short, but must not be more. An
// existing file is replaced.
inline void write_file(const fs::path& path, const Vexlo::ByteVector& bytes, size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(length));
}

// A formatter with a name of its own; objects are byte vectors.
class NamedFormat : public Vexlo::GenBin2::IFileFormat {
public:
    explicit NamedFormat(std::string name = "TESTFMT", int32_t version = 12) : name_(std::move(name)), version_(version) {}
    std::string format_id() const override { return name_; }
    int32_t format_version() const override { return version_; }
    std::string stream_name(uint32_t) const override { return {}; }
    std::string packet_name(uint32_t) const override { return {}; }
    // Keeps the low 16 bits: key part 1 of 20 gives 1020, and values above 64535 wrap round.
    uint16_t type_code(uint32_t key1) const override { return static_cast<uint16_t>(key1 + 1000); }
    void* create_object(uint32_t) override { return new Vexlo::ByteVector(); }
    // The cast has to name the type that create_object made, since deleting through a void pointer
    // would not run the vector's destructor.
    void delete_object(uint32_t, void* object) override { delete static_cast<Vexlo::ByteVector*>(object); }
    std::string describe(const Vexlo::GenBin2::RecordHeader&, const Vexlo::ByteVector&, int32_t) const override
    {
        return {};
    }
    bool decode(void* object, const Vexlo::GenBin2::RecordHeader&, const Vexlo::ByteVector& payload, ::Json::Value&) override
    {
        *static_cast<Vexlo::ByteVector*>(object) = payload;
        return true;
    }
    bool encode(const void* object, uint32_t, uint32_t, Vexlo::ByteVector& out, ::Json::Value&) override
    {
        // The object is the payload itself, so what decode stored comes out again byte for byte.
        out = *static_cast<const Vexlo::ByteVector*>(object);
        return true;
    }

private:
    std::string name_;
    int32_t version_;
};

} // namespace genbin2_test
