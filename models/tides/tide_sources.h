// Tide sources: the inputs a tide strategy takes its tide from, either a tide-gauge
// observation of the database setup (with clipping and filtering settings for its values) or
// a tide file belonging to a node. Sources are settings only; nothing here computes a tide.
//
// Archive form (every record starts with its own int32 version):
//   base          int32 1, uint32 _id
//   observation   int32 2, uint32 _observation_id, clipping block, filtering block
//                 (version 1 has no blocks: they keep their defaults)
//   clipping      int32 0, bool _enabled, double _minimum, double _maximum
//   filtering     int32 2, bool _enabled, int32 _setting, double _value
//   file          int32 1, uint32 _node_id, string _file_path
// The leading int32 of the two blocks is written as shown and not examined when read.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace Vexlo::Tides {

// Limits applied to the observed tide values.
class CTideSourceClipping : public ISerializable {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    void reset() { *this = CTideSourceClipping(); }
    // True when any field differs; doubles compare exactly, so a NaN always differs.
    bool operator!=(const CTideSourceClipping& other) const;

    bool _enabled = false;
    double _minimum = -10.0;
    double _maximum = 10.0;
};

// Filtering of the observed tide values.
class CTideSourceFiltering : public ISerializable {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    void reset() { *this = CTideSourceFiltering(); }
    bool operator!=(const CTideSourceFiltering& other) const;

    bool _enabled = false;
    int32_t _setting = 2;
    double _value = 0.2;
};

class CTideSourceBase : public ISerializable {
public:
    enum : int32_t { observation_source = 1, file_source = 2 };

    // Writes the base record and the record of the class.
    void serialize_to(IArchive& archive, int32_t flag) const override = 0;
    // Resets to the defaults, then reads; an unknown version fails the archive with code 7.
    void serialize_from(IArchive& archive) override = 0;
    virtual int32_t source_type() const = 0;
    virtual bool operator==(const CTideSourceBase& other) const = 0;
    bool operator!=(const CTideSourceBase& other) const { return !(*this == other); }
    // Whether the other source reads the same input, whatever the ids and settings.
    virtual bool same_input(const CTideSourceBase& other) const = 0;
    // A copy of the same class with every field, the id included.
    virtual std::unique_ptr<CTideSourceBase> clone() const = 0;
    // A text description for diagnosis, one item per line.
    virtual void dump(std::ostream& out) const;
    // Restores the defaults of the class (id 0 included).
    virtual void reset() { _id = 0; }

    uint32_t id() const { return _id; }
    void set_id(uint32_t id) { _id = id; }

protected:
    void write_base(IArchive& archive) const;
    void read_base(IArchive& archive);

    uint32_t _id = 0;
};

class CTideSourceObservation : public CTideSourceBase {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    int32_t source_type() const override { return observation_source; }
    bool operator==(const CTideSourceBase& other) const override;
    bool same_input(const CTideSourceBase& other) const override;
    std::unique_ptr<CTideSourceBase> clone() const override;
    void dump(std::ostream& out) const override;
    void reset() override;

    uint32_t observation_id() const { return _observation_id; }
    void set_observation_id(uint32_t id) { _observation_id = id; }

    uint32_t _observation_id = 0;
    CTideSourceClipping _clipping;
    CTideSourceFiltering _filtering;
};

class CTideSourceFile : public CTideSourceBase {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    int32_t source_type() const override { return file_source; }
    bool operator==(const CTideSourceBase& other) const override;
    bool same_input(const CTideSourceBase& other) const override;
    std::unique_ptr<CTideSourceBase> clone() const override;
    void dump(std::ostream& out) const override;
    void reset() override;

    uint32_t node_id() const { return _node_id; }
    void set_node_id(uint32_t id) { _node_id = id; }
    const std::string& file_path() const { return _file_path; }
    void set_file_path(const std::string& path) { _file_path = path; }

    uint32_t _node_id = 0;
    std::string _file_path;
};

using SourcePredicate = std::function<bool(const std::unique_ptr<CTideSourceBase>&)>;

// A new default source of the type (1 observation, 2 file); an empty owner for any other.
std::unique_ptr<CTideSourceBase> create_source(int32_t source_type);
// True for an observation source of that observation id; false for anything else.
SourcePredicate uses_observation(uint32_t observation_id);
// True for a file source of that node id; false for anything else.
SourcePredicate uses_node(uint32_t node_id);

} // namespace Vexlo::Tides
