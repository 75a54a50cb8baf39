/*
 * Stores, compares and copies the two kinds of tide input, an observation with its value settings
 * and a file of a node. A source is written as the base record, then the version and fields of its
 * class, and is read back in that order after a reset. Equality takes in the id and the settings,
 * while same_input looks at the input alone. The factory turns a stored type number into a default
 * object, and the predicates serve the container searches.
 */
#include "models/tides/tide_sources.h"

#include "models/tides/tide_records.h"

namespace Vexlo::Tides {

void CTideSourceClipping::serialize_to(IArchive& archive, int32_t) const
{
    // The leading number is 0 whatever flag the caller passes, whereas the filtering block writes
    // the flag it is given.
    archive.write_int32(0).write_bool(_enabled).write_double(_minimum).write_double(_maximum);
}

void CTideSourceClipping::serialize_from(IArchive& archive)
{
    int32_t flag = 0;
    // The leading int32 has to be consumed although its value is unused; otherwise _enabled would
    // be read from its bytes.
    archive.read_int32(flag).read_bool(_enabled).read_double(_minimum).read_double(_maximum);
}

bool CTideSourceClipping::operator!=(const CTideSourceClipping& other) const
{
    return !(_enabled == other._enabled && _minimum == other._minimum && _maximum == other._maximum);
}

void CTideSourceFiltering::serialize_to(IArchive& archive, int32_t flag) const
{
    archive.write_int32(flag).write_bool(_enabled).write_int32(_setting).write_double(_value);
}

void CTideSourceFiltering::serialize_from(IArchive& archive)
{
    int32_t flag = 0;
    archive.read_int32(flag).read_bool(_enabled).read_int32(_setting).read_double(_value);
}

bool CTideSourceFiltering::operator!=(const CTideSourceFiltering& other) const
{
    // A NaN in _value makes the settings differ even from their own copy.
    return !(_enabled == other._enabled && _setting == other._setting && _value == other._value);
}

void CTideSourceBase::dump(std::ostream& out) const
{
    out << "===================" << std::endl;
    out << "CTideSourceBase" << std::endl;
    out << "_id: " << _id << std::endl;
}

void CTideSourceBase::write_base(IArchive& archive) const
{
    archive.write_int32(1).write_uint32(_id);
}

void CTideSourceBase::read_base(IArchive& archive)
{
    // The base version is checked separately from the class version that follows, so either record
    // can change its layout alone.
    read_version(archive, 1, 1, "Vexlo::Tides::CTideSourceBase::serialize_from");
    archive.read_uint32(_id);
}

// ---- observation source ----

void CTideSourceObservation::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    archive.write_int32(2).write_uint32(_observation_id);
    // The blocks carry no tag that tells them apart, so this order must match serialize_from. The
    // 2 reaches the archive through the filtering block alone.
    _clipping.serialize_to(archive, 2);
    _filtering.serialize_to(archive, 2);
}

void CTideSourceObservation::serialize_from(IArchive& archive)
{
    // Needed for version 1 records, which hold no blocks: a reused object would otherwise keep its
    // former limits instead of going back to disabled, -10 to 10.
    reset();
    read_base(archive);
    const int32_t version = read_version(archive, 1, 2, "Vexlo::Tides::CTideSourceObservation::serialize_from");
    archive.read_uint32(_observation_id);
    if (version == 2) {
        _clipping.serialize_from(archive);
        _filtering.serialize_from(archive);
    }
}

bool CTideSourceObservation::operator==(const CTideSourceBase& other) const
{
    if (_id != other.id() || other.source_type() != observation_source) {
        return false;
    }
    const auto* o = dynamic_cast<const CTideSourceObservation*>(&other);
    // The blocks offer just operator!=, hence the double negation. A NaN limit makes a source
    // unequal to its own clone.
    return o != nullptr && _observation_id == o->_observation_id && !(_clipping != o->_clipping)
           && !(_filtering != o->_filtering);
}

bool CTideSourceObservation::same_input(const CTideSourceBase& other) const
{
    const auto* o = dynamic_cast<const CTideSourceObservation*>(&other);
    // Ids and value settings are left out: sources 3 and 8 that both name observation 17 have the
    // same input but are not equal.
    return o != nullptr && o->_observation_id == _observation_id;
}

std::unique_ptr<CTideSourceBase> CTideSourceObservation::clone() const
{
    return std::make_unique<CTideSourceObservation>(*this);
}

void CTideSourceObservation::dump(std::ostream& out) const
{
    CTideSourceBase::dump(out);
    out << "CTideSourceObservation" << std::endl;
    out << "_observation_id: " << _observation_id << std::endl;
}

void CTideSourceObservation::reset()
{
    CTideSourceBase::reset();
    _observation_id = 0;
    _clipping.reset();
    _filtering.reset();
}

// ---- file source ----

void CTideSourceFile::serialize_to(IArchive& archive, int32_t) const
{
    write_base(archive);
    archive.write_int32(1).write_uint32(_node_id).write_string(_file_path);
}

void CTideSourceFile::serialize_from(IArchive& archive)
{
    reset();
    read_base(archive);
    read_version(archive, 1, 1, "Vexlo::Tides::CTideSourceFile::serialize_from");
    archive.read_uint32(_node_id).read_string(_file_path);
}

bool CTideSourceFile::operator==(const CTideSourceBase& other) const
{
    // same_input covers each field this class adds, so id and type complete the comparison. A new
    // field that is not part of the input would have to be compared here.
    return _id == other.id() && other.source_type() == file_source && same_input(other);
}

bool CTideSourceFile::same_input(const CTideSourceBase& other) const
{
    const auto* o = dynamic_cast<const CTideSourceFile*>(&other);
    // Paths compare as stored text, so two spellings of one file count as different inputs.
    return o != nullptr && o->_node_id == _node_id && o->_file_path == _file_path;
}

std::unique_ptr<CTideSourceBase> CTideSourceFile::clone() const
{
    return std::make_unique<CTideSourceFile>(*this);
}

void CTideSourceFile::dump(std::ostream& out) const
{
    CTideSourceBase::dump(out);
    out << "CTideSourceFile" << std::endl;
    out << "_node_id: " << _node_id << std::endl;
    out << "_file_path: " << _file_path << std::endl;
}

void CTideSourceFile::reset()
{
    CTideSourceBase::reset();
    _node_id = 0;
    _file_path.clear();
}

// ---- factory and predicates ----

std::unique_ptr<CTideSourceBase> create_source(int32_t source_type)
{
    switch (source_type) {
    case CTideSourceBase::observation_source: return std::make_unique<CTideSourceObservation>();
    case CTideSourceBase::file_source: return std::make_unique<CTideSourceFile>();
    // The settings reader takes the empty owner as an unknown type and fails the archive with code
    // 1.
    default: return nullptr;
    }
}

SourcePredicate uses_observation(uint32_t observation_id)
{
    // The id is captured by value, so the predicate stays valid after this function returns.
    return [observation_id](const std::unique_ptr<CTideSourceBase>& source) {
        // The cast gives null for a file source and for an empty owner alike, so neither matches.
        const auto* o = dynamic_cast<const CTideSourceObservation*>(source.get());
        return o != nullptr && o->observation_id() == observation_id;
    };
}

SourcePredicate uses_node(uint32_t node_id)
{
    return [node_id](const std::unique_ptr<CTideSourceBase>& source) {
        // An observation source fails this cast, so an observation id equal to node_id cannot
        // match by accident.
        const auto* f = dynamic_cast<const CTideSourceFile*>(source.get());
        return f != nullptr && f->node_id() == node_id;
    };
}

} // namespace Vexlo::Tides
