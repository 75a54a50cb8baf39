/*
 * Copies, moves, stores and queries one system, and turns its flat single-beam lists into a
 * transducer with pings. Transducers sit behind unique pointers and carry a back-reference to
 * their system, so each path that copies, moves or inserts them ends by setting that reference to
 * the new holder. The archive carries neither transducers nor point lists. Ping and beam counts
 * walk the transducers, whereas depth and time queries walk the point data, which a successful
 * ConvertPointData empties.
 */
#include "spd2/records/system.h"

#include "spd2/records/footprint_status.h"
#include "spd2/records/ping.h"
#include "spd2/records/record_io.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

namespace Vexlo::Spd2 {

namespace {

constexpr const char* kSystemTag = "SPD SYSTEM";

} // namespace

CSystem::CSystem(const CSystem& other)
    : ISerializable(other),
      values(other.values),
      version(other.version),
      name(other.name),
      system_id(other.system_id),
      type(other.type),
      flag(other.flag),
      transducer_data(other.transducer_data),
      point_data(other.point_data),
      uncertainty_model(other.uncertainty_model)
{
    std::copy(std::begin(other.uncertainty), std::end(other.uncertainty), uncertainty);
    transducers_.reserve(other.transducers_.size());
    for (const auto& transducer : other.transducers_) {
        transducers_.push_back(std::make_unique<CTransducer>(*transducer));
    }
    // Whatever owner the copied transducers carry, it must name this object and not the source.
    adopt_transducers();
}

CSystem& CSystem::operator=(const CSystem& other)
{
    if (this != &other) {
        // The copy is finished before anything here changes, so an allocation that throws leaves
        // this system as it was. The move assignment then sets the owner to this address.
        CSystem copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CSystem::CSystem(CSystem&& other) noexcept
    : values(std::move(other.values)),
      version(other.version),
      name(std::move(other.name)),
      system_id(other.system_id),
      type(other.type),
      flag(other.flag),
      transducer_data(std::move(other.transducer_data)),
      point_data(std::move(other.point_data)),
      uncertainty_model(other.uncertainty_model),
      transducers_(std::move(other.transducers_))
{
    std::copy(std::begin(other.uncertainty), std::end(other.uncertainty), uncertainty);
    // Moving the vector keeps each transducer at its heap address, but its owner still names the
    // source until this call.
    adopt_transducers();
}

CSystem& CSystem::operator=(CSystem&& other) noexcept
{
    if (this != &other) {
        values = std::move(other.values);
        version = other.version;
        name = std::move(other.name);
        system_id = other.system_id;
        type = other.type;
        flag = other.flag;
        transducer_data = std::move(other.transducer_data);
        point_data = std::move(other.point_data);
        std::copy(std::begin(other.uncertainty), std::end(other.uncertainty), uncertainty);
        uncertainty_model = other.uncertainty_model;
        // This destroys the transducers held until now, so pointers obtained earlier from
        // FindTransducer become invalid.
        transducers_ = std::move(other.transducers_);
        adopt_transducers();
    }
    return *this;
}

void CSystem::adopt_transducers()
{
    for (const auto& transducer : transducers_) {
        transducer->owner_ = this;
    }
}

void CSystem::serialize_to(IArchive& archive, int32_t) const
{
    // Tested before the first write: the cast below would turn 65536 into a count of 0 while the
    // loop still wrote 65536 doubles.
    if (values.size() > 0xFFFF) {
        archive.fail(7, kSystemTag);
    }
    // The literal is written, not the version member: a system read as version 3 still holds 3
    // there, while the fields that follow are laid out as version 6.
    archive.write_int32(6);
    write_mfc_string(archive, name);
    archive.write_int32(system_id).write_int32(type);
    for (double v : uncertainty) {
        archive.write_double(v);
    }
    archive.write_uint16(static_cast<uint16_t>(values.size()));
    for (double v : values) {
        archive.write_double(v);
    }
}

void CSystem::serialize_from(IArchive& archive)
{
    archive.read_int32(version);
    if (version < 1 || version > 6) {
        archive.fail(7, kSystemTag);
    }
    read_mfc_string(archive, name);
    archive.read_int32(system_id);
    if (version >= 2) {
        archive.read_int32(type);
    }
    // The branches below write values[0] and values[1] directly, so both slots must exist. A
    // longer list keeps its length and its further entries.
    if (values.size() < 2) {
        values.resize(2, 0.0);
    }
    if (version == 3) {
        int32_t first = 0;
        archive.read_int32(first);
        values[0] = first;
        return;
    }
    // The stored order is uncertainty record first, then count, so the test for version 5 comes
    // before the one for version 4, which has only the count.
    if (version >= 5) {
        for (double& v : uncertainty) {
            archive.read_double(v);
        }
    }
    if (version >= 4) {
        uint16_t count = 0;
        archive.read_uint16(count);
        // A count of 3 needs 24 more bytes in the archive; the check comes before the loop so that
        // a false count is caught up front.
        const size_t n = CheckedCount(archive, count, 8, kSystemTag);
        for (size_t i = 0; i < n; ++i) {
            double v = 0.0;
            archive.read_double(v);
            if (i < 2) {
                values[i] = v;
            }
        }
    }
}

void CSystem::AddTransducer(const CTransducer& transducer)
{
    if (CTransducer* present = FindTransducer(transducer.transducer_id)) {
        present->pings.insert(present->pings.end(), transducer.pings.begin(), transducer.pings.end());
        // Indexes only the appended pings: with 5 present and 3 incoming the size is now 8, so the
        // loop runs from 5 to 7. Appending at the end keeps the indexes already in the map valid.
        for (size_t i = present->pings.size() - transducer.pings.size(); i < present->pings.size(); ++i) {
            present->ping_map_.Add(static_cast<int32_t>(present->pings[i].GetPingId()), static_cast<int32_t>(i));
        }
        present->ping_map_.Finish(); // the merged pings win over earlier ones of their ids
        present->MergeBeamTable(transducer.BeamTable());
        return;
    }
    auto copy = std::make_unique<CTransducer>(transducer);
    copy->owner_ = this;
    // Growing the vector moves only the unique pointers, so transducer addresses handed out
    // earlier stay valid.
    transducers_.push_back(std::move(copy));
}

CTransducer* CSystem::FindTransducer(int32_t transducer_id) const
{
    for (const auto& transducer : transducers_) {
        if (transducer->transducer_id == transducer_id) {
            // A const system still gives out a mutable transducer, because constness does not pass
            // through the unique pointer.
            return transducer.get();
        }
    }
    return nullptr;
}

bool CSystem::HasCoverage() const
{
    // Of the types ConvertPointData can set, 1 and 2 have coverage, while 0 and 4 do not.
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 7:
    case 8:
    case 9:
    case 10:
        return true;
    default:
        return false;
    }
}

void CSystem::Clear()
{
    version = 6;
    name.clear();
    system_id = 0;
    type = 0;
    // Keeps the two slots that a new system starts with, instead of leaving the list empty.
    values.assign(2, 0.0);
    transducer_data.clear();
    transducer_data.shrink_to_fit();
    point_data.clear();
    point_data.shrink_to_fit();
    transducers_.clear();
    uncertainty_model.Reset();
    flag = false;
}

CSystem CSystem::Clone() const
{
    CSystem clone;
    clone.name = name;
    clone.system_id = system_id;
    clone.type = type;
    std::copy(std::begin(uncertainty), std::end(uncertainty), clone.uncertainty);
    clone.values = values;
    for (const auto& transducer : transducers_) {
        // Going through AddTransducer sets the owner and merges headers that share an id, so the
        // clone can hold fewer transducers than the source.
        clone.AddTransducer(transducer->CopyHeader());
    }
    // The return is either elided or goes through the move constructor, which sets the owner
    // again, so the back-references are right in both cases.
    return clone;
}

bool CSystem::ConvertPointData()
{
    if (transducer_data.empty()) {
        if (point_data.empty()) {
            return false;
        }
        // With no transducer records, one is built from each point's time and raw position. The
        // two lists then have equal length, which selects the one-to-one pairing below.
        type = 4;
        for (const CPointData& point : point_data) {
            CTransducerData record;
            record.time = point.time;
            record.system_number = point.system_number;
            record.transducer_number = point.transducer_number;
            record.x = point.raw[0];
            record.y = point.raw[1];
            record.z = point.raw[2];
            transducer_data.push_back(record);
        }
    }
    CTransducer transducer;
    // All records end up in one transducer, which takes its numbers from the first record whatever
    // the later ones carry.
    transducer.system_id = transducer_data.front().system_number;
    transducer.transducer_id = transducer_data.front().transducer_number;
    transducer.pings.resize(transducer_data.size());
    // A point that has joined a ping is marked here, so it cannot become a beam of a second ping
    // with the same time.
    std::vector<bool> used(point_data.size(), false);
    const bool same_length = transducer_data.size() == point_data.size();
    size_t remembered = 0;
    for (size_t i = 0; i < transducer_data.size(); ++i) {
        // The record's values are needed after it is cleared.
        const CTransducerData record = transducer_data[i];
        // Positions are stored in hundredths; dividing by 100.0 keeps the fraction, so 12345
        // becomes 123.45.
        const double x = record.x / 100.0;
        const double y = record.y / 100.0;
        const double z = record.z / 100.0;
        CPing ping;
        ping.SetTime(record.time);
        ping.SetPosition(1, x, y, z);
        // Both positions start out equal; the z of position 2 is replaced below if a matched point
        // has the tide bit.
        ping.SetPosition(2, x, y, z);
        transducer_data[i].Clear();

        // When records and points pair one to one, the search starts at the record's own index.
        // Otherwise the start stays where it is and the used marks skip points already taken.
        if (type == 4 || same_length) {
            remembered = i;
        }
        bool tide_seen = false;
        for (size_t j = remembered; j < point_data.size(); ++j) {
            if (used[j]) {
                continue;
            }
            const CPointData& point = point_data[j];
            // Ending at the first later point requires point_data in ascending time order. For a
            // record at time 10 and points at 9, 10, 10 and 11, the first is skipped, two become
            // beams and the last stops the search.
            if (point.time > record.time) {
                break;
            }
            if (point.time != record.time) {
                continue;
            }
            used[j] = true;
            const uint32_t k = static_cast<uint32_t>(ping.beams.size());
            BeamFootprint beam;
            // The id is capped to fit int16, so beams from index 32767 on share one id; k itself
            // remains the true index.
            beam.SetBeamId(static_cast<int16_t>(std::min<uint32_t>(k, 32767)));
            beam.SetStatusWord(point.status);
            ping.beams.push_back(beam);
            // The raw footprint is added along with the beam, so that index k exists in both lists
            // before the positions are set.
            ping.raw_footprints.footprints.emplace_back();
            tide_seen = tide_seen || (point.status & StatusBits::kTideApplied) != 0;
            const bool z_only = type == 7;
            ping.SetRawBeamPosition(k, point.raw[0] / 100.0, point.raw[1] / 100.0, point.raw[2] / 100.0, z_only);
            // With the tide applied, a validated z of 1500 and a tide of 200 give 13.0.
            const double vz = tide_seen ? (point.validated[2] - point.tide) / 100.0 : point.validated[2] / 100.0;
            ping.SetBeamPosition(k, point.validated[0] / 100.0, point.validated[1] / 100.0, vz, z_only);
            if (same_length) {
                break;
            }
        }
        const size_t found = ping.beams.size();
        if (found == 0) {
            type = 0;
        } else if (found == 1) {
            // A single matched point leaves type 4 standing but turns any other type into 1.
            if (type != 4) {
                type = 1;
            }
        } else {
            type = 2;
        }
        if (tide_seen) {
            ping.flags |= PingFlags::kTideContained;
            ping.RecomputeFlags();
            ping.SetPosition(2, x, y, ping.GetTide() + z);
        }
        ping.RebuildBeamIndex();
        transducer.pings[i] = ping;
    }
    // Emptying both lists makes a second call return false instead of adding the same pings again.
    transducer_data.clear();
    point_data.clear();
    transducer.RebuildIndexes();
    auto copy = std::make_unique<CTransducer>(transducer);
    copy->owner_ = this;
    // Appended directly, without AddTransducer's merge, so a transducer already holding this id
    // stays separate and FindTransducer returns that earlier one.
    transducers_.push_back(std::move(copy));
    return true;
}

uint64_t CSystem::GetPingCount() const
{
    uint64_t n = 0;
    for (const auto& transducer : transducers_) {
        n += transducer->pings.size();
    }
    return n;
}

uint64_t CSystem::GetActivePingCount() const
{
    uint64_t n = 0;
    for (const auto& transducer : transducers_) {
        n += static_cast<uint64_t>(transducer->CountActivePings(0, -1));
    }
    return n;
}

uint64_t CSystem::GetInactivePingCount() const
{
    // The subtraction is unsigned and relies on the active count never exceeding the total; the
    // inactive beam count depends on the same rule.
    return GetPingCount() - GetActivePingCount();
}

uint64_t CSystem::GetBeamCount() const
{
    uint64_t n = 0;
    for (const auto& transducer : transducers_) {
        n += transducer->GetBeamCount();
    }
    return n;
}

uint64_t CSystem::GetActiveBeamCount() const
{
    uint64_t n = 0;
    for (const auto& transducer : transducers_) {
        n += transducer->GetActiveBeamCount();
    }
    return n;
}

uint64_t CSystem::GetInactiveBeamCount() const
{
    return GetBeamCount() - GetActiveBeamCount();
}

double CSystem::GetMinDepth() const
{
    double minimum = DBL_MAX;
    for (const CPointData& point : point_data) {
        if (point.status & StatusBits::kActive) {
            minimum = std::min(minimum, point.validated[2] / 100.0);
        }
    }
    return minimum;
}

double CSystem::GetMaxDepth() const
{
    // DBL_MIN would not do as a start: it is the smallest positive normal double and would win
    // over every negative depth.
    double maximum = -DBL_MAX;
    for (const CPointData& point : point_data) {
        if (point.status & StatusBits::kActive) {
            maximum = std::max(maximum, point.validated[2] / 100.0);
        }
    }
    return maximum;
}

double CSystem::GetMeanDepth() const
{
    double sum = 0.0;
    size_t n = 0;
    for (const CPointData& point : point_data) {
        if (point.status & StatusBits::kActive) {
            sum += point.validated[2] / 100.0;
            ++n;
        }
    }
    // Without the test, no active points would mean 0.0 / 0, which is NaN.
    return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

bool CSystem::GetTimeRange(double& earliest, double& latest) const
{
    bool any = false;
    for (const CPointData& point : point_data) {
        if (!(point.status & StatusBits::kActive)) {
            continue;
        }
        // The first active point sets both ends, so the caller's initial values do not matter;
        // with no active point both arguments stay untouched.
        if (!any || point.time < earliest) {
            earliest = point.time;
        }
        if (!any || point.time > latest) {
            latest = point.time;
        }
        any = true;
    }
    return any;
}

bool CSystem::HasNonZeroValues() const
{
    // Negative zero counts as zero here, while NaN counts as non-zero.
    return std::any_of(values.begin(), values.end(), [](double v) { return v != 0.0; });
}

void CSystem::MarkPings()
{
    for (const auto& transducer : transducers_) {
        transducer->MarkPings();
    }
}

void CSystem::UnmarkPings()
{
    for (const auto& transducer : transducers_) {
        transducer->UnmarkPings();
    }
}

bool CSystem::operator==(const CSystem& other) const
{
    // The byte comparison treats identical NaNs as equal and 0.0 and -0.0 as different, unlike the
    // comparison of values. The uncertainty model takes no part.
    if (version != other.version || name != other.name || system_id != other.system_id || type != other.type ||
        flag != other.flag || std::memcmp(uncertainty, other.uncertainty, sizeof uncertainty) != 0 ||
        transducer_data != other.transducer_data || point_data != other.point_data || values != other.values ||
        transducers_.size() != other.transducers_.size()) {
        return false;
    }
    // Transducers are compared by position, so the same set in another order is unequal. The size
    // test above keeps the index in range for both lists.
    for (size_t i = 0; i < transducers_.size(); ++i) {
        if (*transducers_[i] != *other.transducers_[i]) {
            return false;
        }
    }
    return true;
}

} // namespace Vexlo::Spd2
