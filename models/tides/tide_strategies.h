// Tide strategies: how the tide of one object of the survey is obtained (tide-gauge
// observations, the closest gauge, tide files per node, computed, none, or the MWLM model).
// Object definitions refer to a strategy by its id. Strategies are settings only: they are
// created by model type, filled, compared, copied and carried through archives; nothing here
// computes a tide.
//
// Archive form (every record starts with its own int32 version):
//   base             int32 1, string _name, uint32 _id
//   gauge, file      int32 2, int32 _option, float _value, bool _timeout_set, float _timeout,
//                    uint32 count, count x uint32 source id
//   closest          int32 2, as gauge with uint32 _closest_option before the count
//   computed         int32 1, int32 _option, float _value, float _computed_value,
//                    int32 _computed_option, bool _timeout_set, float _timeout,
//                    int32 _computed_index
//   disabled, MWLM   int32 1
// Version 1 of the gauge, closest and file records also holds fields that are read and
// dropped: a float and an int32 after _value, three (bool, float) pairs after _timeout.
#pragma once

#include "foundation/archive/archive.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vexlo::Tides {

enum eTideModel : int32_t {
    TIDE_MODEL_GAUGE = 1,
    TIDE_MODEL_CLOSEST = 2,
    TIDE_MODEL_DISABLED = -1,
    TIDE_MODEL_FILE = -2,
    TIDE_MODEL_COMPUTED = -3,
    TIDE_MODEL_MWLM = -9,
};

class CTideStrategyBase : public ISerializable {
public:
    // The flag is not used by any strategy.
    void serialize_to(IArchive& archive, int32_t flag) const override = 0;
    // Resets to the defaults, then reads; an unknown version fails the archive with code 7.
    void serialize_from(IArchive& archive) override = 0;
    virtual eTideModel model_type() const = 0;
    // Ids, names (byte for byte), model types and classes equal, then the class's fields;
    // floats compare exactly, so a NaN never equals.
    virtual bool operator==(const CTideStrategyBase& other) const = 0;
    bool operator!=(const CTideStrategyBase& other) const { return !(*this == other); }
    // A copy of the same class with every field, the id included.
    virtual std::unique_ptr<CTideStrategyBase> clone() const = 0;
    // Restores the defaults of the class (id 0, empty name included).
    virtual void reset();

    uint32_t id() const { return _id; }
    void set_id(uint32_t id) { _id = id; }
    const std::string& name() const { return _name; }
    void set_name(const std::string& name) { _name = name; }

protected:
    void write_base(IArchive& archive) const;
    void read_base(IArchive& archive);
    bool base_equal(const CTideStrategyBase& other) const;

    uint32_t _id = 0;
    std::string _name;
};

// The gauge, closest and file strategies: a list of source ids with common settings.
class CTideStrategyWithSources : public CTideStrategyBase {
public:
    void reset() override;

    void add_source_id(uint32_t id) { _source_ids.push_back(id); }
    void clear_source_ids() { _source_ids.clear(); }
    size_t source_count() const { return _source_ids.size(); }
    const std::vector<uint32_t>& source_ids() const { return _source_ids; }

    void set_option(int32_t option) { _option = option; }
    void set_value(float value) { _value = value; }
    // Seconds.
    void set_timeout(float timeout) { _timeout = timeout; }
    void set_timeout_set(bool set) { _timeout_set = set; }

    std::vector<uint32_t> _source_ids;
    int32_t _option = -1;
    float _value = 0.0f;
    bool _timeout_set = false;
    float _timeout = 60.0f;

protected:
    explicit CTideStrategyWithSources(float default_timeout) : _timeout(default_timeout), default_timeout_(default_timeout) {}
    bool sources_equal(const CTideStrategyWithSources& other) const;
    // The class record from _option to the source ids; the closest strategy's own field
    // goes where write_closest/read_closest put it.
    void write_record(IArchive& archive, const uint32_t* closest_option) const;
    void read_record(IArchive& archive, uint32_t* closest_option, const char* function);

private:
    float default_timeout_;
};

class CTideStrategyGauge : public CTideStrategyWithSources {
public:
    CTideStrategyGauge() : CTideStrategyWithSources(60.0f) {}
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_GAUGE; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
};

class CTideStrategyClosest : public CTideStrategyWithSources {
public:
    CTideStrategyClosest() : CTideStrategyWithSources(60.0f) {}
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_CLOSEST; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
    void reset() override;

    void set_closest_option(uint32_t option) { _closest_option = option; }

    uint32_t _closest_option = 0;
};

class CTideStrategyFile : public CTideStrategyWithSources {
public:
    CTideStrategyFile() : CTideStrategyWithSources(300.0f) {}
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_FILE; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
};

class CTideStrategyComputed : public CTideStrategyBase {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_COMPUTED; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
    void reset() override;

    void set_option(int32_t option) { _option = option; }
    void set_value(float value) { _value = value; }
    void set_computed_value(float value) { _computed_value = value; }
    void set_computed_option(int32_t option) { _computed_option = option; }
    // Seconds.
    void set_timeout(float timeout) { _timeout = timeout; }
    void set_timeout_set(bool set) { _timeout_set = set; }
    void set_computed_index(int32_t index) { _computed_index = index; }

    int32_t _option = -1;
    float _value = 0.0f;
    float _computed_value = 10.0f;
    int32_t _computed_option = 1;
    bool _timeout_set = false;
    float _timeout = 60.0f;
    int32_t _computed_index = -1;
};

class CTideStrategyDisabled : public CTideStrategyBase {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_DISABLED; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
};

class CTideStrategyMWLM : public CTideStrategyBase {
public:
    void serialize_to(IArchive& archive, int32_t flag) const override;
    void serialize_from(IArchive& archive) override;
    eTideModel model_type() const override { return TIDE_MODEL_MWLM; }
    bool operator==(const CTideStrategyBase& other) const override;
    std::unique_ptr<CTideStrategyBase> clone() const override;
};

using StrategyPredicate = std::function<bool(const std::unique_ptr<CTideStrategyBase>&)>;

// A new default strategy of the model type; an empty owner for a value outside eTideModel.
std::unique_ptr<CTideStrategyBase> create_strategy(int32_t model_type);
// True for a strategy whose model_type is the given one.
StrategyPredicate uses_model(int32_t model_type);

} // namespace Vexlo::Tides
