// Small serialisable objects for the tests of the serialised-object forms: a data record and an
// MFC object, each with a few fields of varying length.
#pragma once

#include "platform/mfc/archive.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"
#include "setup/observations/nivra_data.h"

#include <cstdint>
#include <string>
#include <vector>

namespace setup_test {

// A data record of kind 0, version 1: int32 version, int32 id, time, text, uint32 count and
// that many float64 values.
class TestEventData : public Vexlo::NIVRa::Data::NIVRaData {
public:
    void serialize_to(Vexlo::IArchive& a, int32_t) const override
    {
        a.write_int32(1);
        a.write_int32(id);
        time.serialize_to(a, 0);
        a.write_string(text);
        a.write_uint32(static_cast<uint32_t>(values.size()));
        for (double v : values)
            a.write_double(v);
    }
    void serialize_from(Vexlo::IArchive& a) override
    {
        ++reads;
        int32_t version = 0;
        a.read_int32(version);
        if (version != 1)
            a.fail(7, "TestEventData - Version unknown");
        a.read_int32(id);
        time.serialize_from(a);
        a.read_string(text);
        uint32_t n = 0;
        a.read_uint32(n);
        if (n > a.bytes_left() / 8)
            a.fail(7, "TestEventData - count beyond the data");
        values.assign(n, 0.0);
        for (double& v : values)
            a.read_double(v);
    }
    void Clear() override
    {
        id = 0;
        time = CVEXLOTime();
        text.clear();
        values.clear();
    }
    CVEXLOTime GetTime() const override { return time; }
    int32_t GetType() const override { return 0; }
    int32_t GetVersion() const override { return 1; }
    int32_t GetId() const override { return id; }

    int32_t id = 0;
    CVEXLOTime time;
    std::string text;
    std::vector<double> values;
    int reads = 0;
};

// An MFC object: int32 count, a text, then count int32 values.
class TestSettings : public CObject {
public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << static_cast<int>(values.size());
            ar << name;
            for (int v : values)
                ar << v;
        } else {
            int n = 0;
            ar >> n;
            ar >> name;
            if (n < 0)
                AfxThrowArchiveException(CArchiveException::badIndex, nullptr);
            ar.CheckAvailable(static_cast<ULONGLONG>(n), 4);
            values.assign(static_cast<size_t>(n), 0);
            for (int& v : values)
                ar >> v;
        }
    }
    CString name;
    std::vector<int> values;
};

} // namespace setup_test
