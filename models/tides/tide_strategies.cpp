/*
 * Holds the behaviour of the strategy classes: defaults, comparison, copying and archive records.
 * A record is the base part followed by a class part with its own version, and each reader resets
 * the object before filling it in the order of writing. The gauge, closest and file strategies
 * share one pair of record routines, where a pointer argument switches the closest strategy's
 * extra field on. Comparisons go through base_equal first, and its class check is what permits the
 * static casts after it.
 */
#include "models/tides/tide_strategies.h"

#include "models/tides/tide_records.h"

#include <typeinfo>

namespace Vexlo::Tides {

void CTideStrategyBase::reset()
{
    _id = 0;
    _name.clear();
}

void CTideStrategyBase::write_base(IArchive& archive) const
{
    archive.write_int32(1).write_string(_name).write_uint32(_id);
}

void CTideStrategyBase::read_base(IArchive& archive)
{
    read_version(archive, 1, 1, "Vexlo::Tides::CTideStrategyBase::serialize_from");
    archive.read_string(_name).read_uint32(_id);
}

bool CTideStrategyBase::base_equal(const CTideStrategyBase& other) const
{
    // typeid compares the actual classes of both objects; the derived operators rely on this
    // before they cast. The id counts too, so a clone that is given a new id no longer equals its
    // original.
    return _id == other._id && _name == other._name && model_type() == other.model_type()
           && typeid(*this) == typeid(other);
}

// ---- strategies with sources ----

void CTideStrategyWithSources::reset()
{
    CTideStrategyBase::reset();
    _source_ids.clear();
    _option = -1;
    _value = 0.0f;
    _timeout_set = false;
    // The default belongs to the class, 300 seconds for the file strategy and 60 for gauge and
    // closest, so reset takes the value kept from the constructor.
    _timeout = default_timeout_;
}

bool CTideStrategyWithSources::sources_equal(const CTideStrategyWithSources& other) const
{
    // Source ids compare in order: a list of 3, 5 differs from 5, 3.
    return _option == other._option && _value == other._value && _timeout_set == other._timeout_set
           && _timeout == other._timeout && _source_ids == other._source_ids;
}

void CTideStrategyWithSources::write_record(IArchive& archive, const uint32_t* closest_option) const
{
    // Writing uses version 2 whatever version was read, so a version 1 record changes to the
    // shorter layout when it is saved again.
    archive.write_int32(2).write_int32(_option).write_float(_value).write_bool(_timeout_set).write_float(_timeout);
    if (closest_option != nullptr) {
        archive.write_uint32(*closest_option);
    }
    archive.write_uint32(static_cast<uint32_t>(_source_ids.size()));
    for (uint32_t id : _source_ids) {
        archive.write_uint32(id);
    }
}

void CTideStrategyWithSources::read_record(IArchive& archive, uint32_t* closest_option, const char* function)
{
    const int32_t version = read_version(archive, 1, 2, function);
    // These two fields stand at the same place in both versions; the layouts part after them.
    archive.read_int32(_option).read_float(_value);
    if (version == 1) {
        float dropped_real = 0.0f;
        int32_t dropped_int = 0;
        // Read just to move the archive on. Without this, _timeout_set would be taken from the
        // bytes of the dropped float.
        archive.read_float(dropped_real).read_int32(dropped_int);
    }
    archive.read_bool(_timeout_set).read_float(_timeout);
    if (version == 1) {
        // The three pairs lie between _timeout and the closest option or count; left unread, the
        // first flag would be taken as part of that next number.
        for (int pair = 0; pair < 3; ++pair) {
            bool dropped_flag = false;
            float dropped_real = 0.0f;
            archive.read_bool(dropped_flag).read_float(dropped_real);
        }
    }
    // Nothing in the record tells whether this field is present, so a class must pass the pointer
    // both when writing and when reading. A gauge record read with a pointer would give its source
    // count as the option and its first source id as the count.
    if (closest_option != nullptr) {
        archive.read_uint32(*closest_option);
    }
    uint32_t count = 0;
    archive.read_uint32(count);
    // No reservation from the stored count: every id read consumes four bytes, so a count
    // larger than the record ends in the archive's failure, not in a huge allocation.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t id = 0;
        archive.read_uint32(id);
        // Ids are appended, so the caller must have reset the list first. They are not matched
        // against sources here, as the settings container reads the strategies before the sources.
        _source_ids.push_back(id);
    }
}

void CTideStrategyGauge::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    write_record(archive, nullptr);
}

void CTideStrategyGauge::serialize_from(IArchive& archive)
{
    // Empties the source list that read_record appends to and restores the defaults, so a failure
    // part-way leaves no settings from earlier use.
    reset();
    read_base(archive);
    read_record(archive, nullptr, "Vexlo::Tides::CTideStrategyGauge::serialize_from");
}

bool CTideStrategyGauge::operator==(const CTideStrategyBase& other) const
{
    // The cast is reached only when base_equal has confirmed that the other object is a gauge
    // strategy too.
    return base_equal(other) && sources_equal(static_cast<const CTideStrategyWithSources&>(other));
}

std::unique_ptr<CTideStrategyBase> CTideStrategyGauge::clone() const
{
    return std::make_unique<CTideStrategyGauge>(*this);
}

void CTideStrategyClosest::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    write_record(archive, &_closest_option);
}

void CTideStrategyClosest::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_record(archive, &_closest_option, "Vexlo::Tides::CTideStrategyClosest::serialize_from");
}

bool CTideStrategyClosest::operator==(const CTideStrategyBase& other) const
{
    // Both casts depend on base_equal standing first, since && stops at the first false operand.
    return base_equal(other) && sources_equal(static_cast<const CTideStrategyWithSources&>(other))
           && _closest_option == static_cast<const CTideStrategyClosest&>(other)._closest_option;
}

std::unique_ptr<CTideStrategyBase> CTideStrategyClosest::clone() const
{
    return std::make_unique<CTideStrategyClosest>(*this);
}

void CTideStrategyClosest::reset()
{
    // Virtual dispatch reaches this override from serialize_from, so the shared fields have to be
    // reset through the parent as well as the option below.
    CTideStrategyWithSources::reset();
    _closest_option = 0;
}

void CTideStrategyFile::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    write_record(archive, nullptr);
}

void CTideStrategyFile::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_record(archive, nullptr, "Vexlo::Tides::CTideStrategyFile::serialize_from");
}

bool CTideStrategyFile::operator==(const CTideStrategyBase& other) const
{
    return base_equal(other) && sources_equal(static_cast<const CTideStrategyWithSources&>(other));
}

std::unique_ptr<CTideStrategyBase> CTideStrategyFile::clone() const
{
    return std::make_unique<CTideStrategyFile>(*this);
}

// ---- computed ----

void CTideStrategyComputed::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    // This class has a record of its own without source ids. The reader has to take the fields in
    // exactly this order, because they are stored without names or tags.
    archive.write_int32(1)
        .write_int32(_option)
        .write_float(_value)
        .write_float(_computed_value)
        .write_int32(_computed_option)
        .write_bool(_timeout_set)
        .write_float(_timeout)
        .write_int32(_computed_index);
}

void CTideStrategyComputed::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_version(archive, 1, 1, "Vexlo::Tides::CTideStrategyComputed::serialize_from");
    archive.read_int32(_option)
        .read_float(_value)
        .read_float(_computed_value)
        .read_int32(_computed_option)
        .read_bool(_timeout_set)
        .read_float(_timeout)
        .read_int32(_computed_index);
    // -2 is an older spelling of "no index".
    if (_computed_index == -2) {
        // Changed while reading, so that operator== treats records holding -2 and -1 alike and the
        // next save writes -1.
        _computed_index = -1;
    }
}

bool CTideStrategyComputed::operator==(const CTideStrategyBase& other) const
{
    // Returning here keeps the static cast below from being applied to another class.
    if (!base_equal(other)) {
        return false;
    }
    const auto& o = static_cast<const CTideStrategyComputed&>(other);
    // A NaN in one of the three floats makes the strategy unequal even to its clone.
    return _option == o._option && _value == o._value && _computed_value == o._computed_value
           && _computed_option == o._computed_option && _timeout_set == o._timeout_set && _timeout == o._timeout
           && _computed_index == o._computed_index;
}

std::unique_ptr<CTideStrategyBase> CTideStrategyComputed::clone() const
{
    return std::make_unique<CTideStrategyComputed>(*this);
}

void CTideStrategyComputed::reset()
{
    CTideStrategyBase::reset();
    // These values repeat the member initialisers in the class; change both together, or a reset
    // strategy will differ from a new one.
    _option = -1;
    _value = 0.0f;
    _computed_value = 10.0f;
    _computed_option = 1;
    _timeout_set = false;
    _timeout = 60.0f;
    _computed_index = -1;
}

// ---- disabled and MWLM ----

void CTideStrategyDisabled::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    // The class part is a version number alone, yet the reader must consume it, or the next
    // element in the archive would start four bytes early.
    archive.write_int32(1);
}

void CTideStrategyDisabled::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_version(archive, 1, 1, "Vexlo::Tides::CTideStrategyDisabled::serialize_from");
}

bool CTideStrategyDisabled::operator==(const CTideStrategyBase& other) const
{
    // There are no fields beyond the base ones, so two disabled strategies differ just by id or
    // name.
    return base_equal(other);
}

std::unique_ptr<CTideStrategyBase> CTideStrategyDisabled::clone() const
{
    return std::make_unique<CTideStrategyDisabled>(*this);
}

void CTideStrategyMWLM::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    // Same bytes as for a disabled strategy; the model type -9 that the settings container writes
    // in front tells them apart.
    archive.write_int32(1);
}

void CTideStrategyMWLM::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_version(archive, 1, 1, "Vexlo::Tides::CTideStrategyMWLM::serialize_from");
}

bool CTideStrategyMWLM::operator==(const CTideStrategyBase& other) const
{
    // The class check in base_equal keeps this from matching a disabled strategy with the same id
    // and name.
    return base_equal(other);
}

std::unique_ptr<CTideStrategyBase> CTideStrategyMWLM::clone() const
{
    return std::make_unique<CTideStrategyMWLM>(*this);
}

// ---- factory ----

std::unique_ptr<CTideStrategyBase> create_strategy(int32_t model_type)
{
    // The case values are stored in setup records, so renumbering one would make existing records
    // load as another class or fail. A 0 or 3 gives an empty owner, which the settings reader
    // turns into archive failure 1.
    switch (model_type) {
    case TIDE_MODEL_GAUGE: return std::make_unique<CTideStrategyGauge>();
    case TIDE_MODEL_CLOSEST: return std::make_unique<CTideStrategyClosest>();
    case TIDE_MODEL_DISABLED: return std::make_unique<CTideStrategyDisabled>();
    case TIDE_MODEL_FILE: return std::make_unique<CTideStrategyFile>();
    case TIDE_MODEL_COMPUTED: return std::make_unique<CTideStrategyComputed>();
    case TIDE_MODEL_MWLM: return std::make_unique<CTideStrategyMWLM>();
    default: return nullptr;
    }
}

StrategyPredicate uses_model(int32_t model_type)
{
    return [model_type](const std::unique_ptr<CTideStrategyBase>& strategy) {
        // An empty owner is tested first because model_type is a virtual call. The argument is a
        // plain int32, so a number outside eTideModel simply matches nothing.
        return strategy && strategy->model_type() == model_type;
    };
}

} // namespace Vexlo::Tides
