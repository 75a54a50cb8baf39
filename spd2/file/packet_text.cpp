// The text view of one stored record: a heading with the packet kind, the packet's main
// values, one line per vehicle, system, transducer or beam. For inspection only; nothing
// parses it.
#include "foundation/base/format.h"
#include "spd2/file/file_format.h"
#include "spd2/records/coverage.h"
#include "spd2/records/fix_data.h"
#include "spd2/records/history.h"
#include "spd2/records/launch_angles.h"
#include "spd2/records/metadata.h"
#include "spd2/records/node_data.h"
#include "spd2/records/packed_offsets.h"
#include "spd2/records/ping.h"
#include "spd2/records/ping_index.h"
#include "spd2/records/raw_footprint_collection.h"
#include "spd2/records/system_extents.h"

#include <boost/uuid/uuid_io.hpp>

#include <stdexcept>

namespace Vexlo::Spd2 {

namespace {

// A stored date and time in the library's simple form; a damaged file's time outside the
// calendar's years reads as such instead of ending the view.
std::string DateTimeText(const CVEXLOTime& t)
{
    // Only std::out_of_range becomes text. Another exception passes through to describe, which
    // deletes the decoded object before throwing it on.
    try {
        return t.ToSimpleString();
    } catch (const std::out_of_range&) {
        return "(out of range)";
    }
}

// A time kept as total seconds, as hours, minutes and seconds with milliseconds.
std::string TimeOfDay(double total_seconds)
{
    CVEXLOTime t;
    // Goes through CVEXLOTime so that times held as a plain number of seconds are formatted by the
    // same call, with the same arguments, as the ping and node times.
    t.SetTotalSeconds(total_seconds);
    return t.FormatTimeOfDay(3, ':');
}

// Joins three bytes, lowest first, into an unsigned number: 10 27 00 (hex) gives 10000. There is
// no sign extension, so FF FF FF gives 16777215 and not -1.
uint32_t Bytes24(const uint8_t* b)
{
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16;
}

std::string MetaDataText(const MetaData& m)
{
    std::string s = format_string("Meta Data\n\nProject Name: %s, User Name: %s, Vehicles:\n",
                                  m.configuration.project_name.c_str(), m.configuration.user_name.c_str());
    for (const CSPDVehicle& v : m.configuration.vehicles) {
        s += format_string(" ID: %d, Name: %s, RefNode ID: %d\n", v.vehicle_id, v.name.c_str(), v.ref_node_id);
    }
    s += "\nSystems:\n";
    // The leading numbers are positions within this text. Systems count from 1 and k restarts at 1
    // for each system, while ExtentsText counts from 0, so entries of the two views have to be
    // matched by their IDs.
    int n = 0;
    for (const CSystem& system : m.systems) {
        s += format_string("%d: System ID: %d, Name: %s, Type: %d\n", ++n, system.system_id, system.name.c_str(),
                           system.type);
        int k = 0;
        for (const auto& t : system.Transducers()) {
            double pitch = 0.0;
            double roll = 0.0;
            double heading = 0.0;
            // The call fills pitch, roll and heading in that order, but the line prints heading
            // first. Keep both orders in mind when changing either argument list, since all three
            // are doubles and a swap would compile.
            t->GetMountAngles(pitch, roll, heading);
            s += format_string("  Transducer %d: System ID: %d, Transducer ID: %d, Node ID: %d, Mount Angles: H: "
                               "%.3f, P: %.3f, R: %.3f\n",
                               ++k, t->system_id, t->transducer_id, static_cast<int>(t->node_id), heading, pitch, roll);
        }
    }
    s += "\nMeta Data:\n";
    s += format_string("Voetmaat  Min: %.3f, Max:%.3f\n Fix Number Min: %d Max %d\n\n", m.voetmaat_minimum,
                       m.voetmaat_maximum, m.fix_number_minimum, m.fix_number_maximum);
    s += "Recording ID:\n";
    s += format_string("GU ID: %s\nSplit Sequence Nr: %d\nLast of Sequence: %s\n\n",
                       boost::uuids::to_string(m.recording_id.identifier).c_str(), m.recording_id.split_sequence,
                       m.recording_id.last ? "Last" : "Not Last");
    // Ten decimals keep close unit factors apart: the international foot shows as 0.3048000000 and
    // the US survey foot as 0.3048006096, where three decimals would print 0.305 for both.
    s += format_string("UnitName = %s, ConvToMeters = %.10f\n\nWKT:\n%s\n", m.geodetic.unit_name.c_str(),
                       m.geodetic.metres_per_unit, m.geodetic.wkt.c_str());
    return s;
}

std::string ExtentsText(const SystemExtentsContainer& c)
{
    std::string s = format_string("Extents\n\nFor %d Systems:\n", static_cast<int>(c.entries.size()));
    int n = 0;
    for (const SystemExtents& e : c.entries) {
        s += format_string("%d: System ID %d Transducer ID %d Footprint count RAW %d, VAL %d\n", n++, e.system_id,
                           e.transducer_id, static_cast<int>(e.raw_count), static_cast<int>(e.validated_count));
        const Box& r = e.raw_box;
        const Box& v = e.validated_box;
        // Each box is six numbers in a row: elements 0 to 2 go before the dash and 3 to 5 after
        // it.
        s += format_string("Raw Box %.2f %.2f %.2f - %.2f %.2f %.2f\n  Val Box %.2f %.2f %.2f - %.2f %.2f %.2f\n\n",
                           r[0], r[1], r[2], r[3], r[4], r[5], v[0], v[1], v[2], v[3], v[4], v[5]);
    }
    return s;
}

std::string PingText(const CPing& p)
{
    const Position3 v = p.GetValidatedPosition();
    // The footprint count takes in every beam of the ping, whereas the valid count comes from
    // CountActiveBeams, so the two may differ. The loop below lists all beams, active or not, and
    // the hexadecimal status tells them apart.
    std::string s = format_string("Validated Ping Data\n\nPing ID: %d, Ping Number: %d, Time: %s, Status: %X\n"
                                  "Validated X: %.3f, Y: %.3f, Z: %.3f\nTide: %.3f Footprint Count: %d, Valid "
                                  "Footprint Count: %d\n\n",
                                  static_cast<int>(p.GetPingId()), static_cast<int>(p.ping_number),
                                  p.GetTime().FormatTimeOfDay(3, ':').c_str(), p.flags, v.x, v.y, v.z,
                                  static_cast<double>(p.GetTide()), static_cast<int>(p.beams.size()),
                                  static_cast<int>(p.CountActiveBeams()));
    const sTpuInput& t = p.tpu_input;
    constexpr double kDegPerRad = 57.29577951308232;
    // Undoes the scaling of the stored input. The TPU and sound velocity values are in hundredths,
    // so 150 prints as 1.500. The angles are in ten-thousandths of a radian and are shown in
    // degrees: 15708 becomes 1.5708 rad and prints as 90.000. Dividing by a floating-point
    // constant keeps the fraction even where the stored value is an integer.
    s += format_string("TPU Input: Horz.TPU: %.3f, Vert.TPU: %.3f, SV: %.3f, Heading: %.3f, Pitch: %.3f, Roll: "
                       "%.3f\n\n",
                       t.horizontal_tpu / 100.0, t.vertical_tpu / 100.0, t.sound_velocity / 100.0,
                       t.heading / 10000.0 * kDegPerRad, t.pitch / 10000.0 * kDegPerRad, t.roll / 10000.0 * kDegPerRad);
    for (size_t i = 0; i < p.beams.size(); ++i) {
        const BeamFootprint& b = p.beams[i];
        // The offset is asked of the ping by index and not of the footprint, so i must stay the
        // beam's position in p.beams. A loop that filtered beams and renumbered them would pair a
        // footprint with another beam's offset.
        const Position3 o = p.GetBeamOffset(static_cast<uint32_t>(i));
        s += format_string("FP: %d Beam ID: %d, Status: %X, StatusEx: %d, Quality: %d, Intensity: %.3f, Validated "
                           "dX: %.3f, dY: %.3f, dZ: %.3f\n",
                           static_cast<int>(i), b.BeamId(), b.Status().status, static_cast<int>(b.Status().extended),
                           b.Quality(), static_cast<double>(b.Intensity()), o.x, o.y, o.z);
    }
    return s;
}

std::string RawText(const CRawFootPrintCollection& c)
{
    std::string s = format_string("Raw Ping Data\n\nTime: %s, Ping ID: %d, Beam Count: %d\n\n", TimeOfDay(c.time).c_str(),
                                  static_cast<int>(c.ping_id), static_cast<int>(c.footprints.size()));
    for (size_t i = 0; i < c.footprints.size(); ++i) {
        const RawFootprint& f = c.footprints[i];
        // The packed offsets are read as three 24-bit numbers starting at bytes 0, 3 and 6. They
        // are printed as stored: the resolution derived from the footprint's code stands beside
        // them and is not multiplied in.
        const uint8_t* b = f.Offsets().bytes;
        // The angle factor is 1/182 degree per count, so 8190 prints as 45.000. Travel time is
        // counted in units of 1e-7 s and shown in milliseconds: 250000 is 0.025 s and prints as
        // 25.000.
        s += format_string("FP: %d Beam Angle : %.3f, Tilt Angle: %.3f, Roll: %.3f, 1W TravelTime: %.3f msec "
                           "Resolution: %d, X:%d Y: %d Z: %d\n",
                           static_cast<int>(i), f.beam_angle * 0.005494505494, f.tilt_angle * 0.005494505494,
                           f.roll * 0.005494505494, f.travel_time * 1e-7 * 1000.0,
                           static_cast<int>(ResolutionFromCode(f.Code())), static_cast<int>(Bytes24(b)),
                           static_cast<int>(Bytes24(b + 3)), static_cast<int>(Bytes24(b + 6)));
    }
    return s;
}

std::string NodeText(const CSPDNodeData& n)
{
    // Heading, pitch, roll and heave are printed as they are held, without the radian conversion
    // that PingText applies to its TPU input. Tide is held in hundredths, so 152 prints as 1.520.
    return format_string("Node Data\n\nObject ID: %d, Adjustment ID: %d, Node ID: %d, Time: %s, Status: %X\n"
                         "Validated X: %.3f, Y: %.3f, Z: %.3f\nHeading: %.3f, Pitch: %.3f, Roll: %.3f, Heave: %.3f\n"
                         "Node Status: %s, Pos Mode: %d, Update: %X, Tide: %.3f, Depth Below Waterline: %.3f",
                         n.object_id, n.adjustment_id, n.node_id, n.time.FormatTimeOfDay(3, ':').c_str(), n.status,
                         n.validated[0], n.validated[1], n.validated[2], static_cast<double>(n.heading),
                         static_cast<double>(n.pitch), static_cast<double>(n.roll), static_cast<double>(n.heave),
                         n.NodeStatusName().c_str(), n.position_mode, static_cast<unsigned>(n.update),
                         static_cast<double>(static_cast<float>(n.tide) * 0.01f),
                         static_cast<double>(n.depth_below_waterline));
}

} // namespace

std::string FileFormat::PacketText(uint32_t type, const void* object) const
{
    // The type alone chooses the cast, and nothing checks it against the object. The pointer must
    // be non-null and point at the very class that create_object makes for this type, not at its
    // ISerializable base, because a cast from void* adjusts no address. describe meets this by
    // creating, decoding and printing with one type.
    switch (type) {
    case kStreamMetaData: return MetaDataText(*static_cast<const MetaData*>(object));
    case kStreamSystemExtents: return ExtentsText(*static_cast<const SystemExtentsContainer*>(object));
    case kStreamHistory: {
        const auto& h = *static_cast<const CHistoryItem*>(object);
        // Start and end are converted separately, so a time outside the calendar's years in one of
        // them still leaves the other readable.
        return format_string("History Item\n\nAction: %s\nComment: %s\nUser: %s\nStarted: %s\nEnded: %s",
                             h.ActionName().c_str(), h.comment.c_str(), h.user.c_str(), DateTimeText(h.start).c_str(),
                             DateTimeText(h.end).c_str());
    }
    case kStreamCoverage: {
        std::string s = "Coverage container\n\n";
        // One line for each polygon, giving its vertex count and not the vertices. A container
        // without polygons yields the heading alone.
        for (const auto& [system, transducers] : static_cast<const CSPDCoverageContainer*>(object)->polygons) {
            for (const auto& [transducer, polygon] : transducers) {
                s += format_string("System ID: %d, Transducer ID: %d, Vertices: %d\n", system, transducer,
                                   static_cast<int>(polygon.size()));
            }
        }
        return s;
    }
    case kStreamPingIndex:
        // The heading comes from the type table and the format adds a line break of its own, so
        // two blank lines separate it from the count.
        return packet_name(type) + "\n\n" +
               format_string("\nNumber of ping records: %d\n",
                             static_cast<int>(static_cast<const PingIndex*>(object)->records.size()));
    case kStreamFixes: {
        const auto& f = *static_cast<const CFixData*>(object);
        return format_string("Fix Data\n\nFix Time: %s, Fix Number: %d\nX: %.3f, Y: %.3f, Z: %.3f",
                             TimeOfDay(f.time).c_str(), f.fix_number, f.x, f.y, f.z);
    }
    case kStreamRefNodes: return NodeText(*static_cast<const CSPDNodeData*>(object));
    case kStreamPings: return PingText(*static_cast<const CPing*>(object));
    case kStreamRawPings: return RawText(*static_cast<const CRawFootPrintCollection*>(object));
    case kStreamTpu: {
        const auto& t = *static_cast<const CTpuContainer*>(object);
        std::string s = format_string("TPU Container\n\nTime: %s, Ping ID: %d, Beam Count: %d\n\n",
                                      TimeOfDay(t.time).c_str(), static_cast<int>(t.ping_id),
                                      static_cast<int>(t.horizontal.size()));
        for (size_t i = 0; i < t.horizontal.size(); ++i) {
            // The horizontal list sets the number of lines. With three horizontal and two vertical
            // values, the last line shows 0.0000 as its vertical TPU, so a zero here can also mean
            // that no value was stored. Vertical values beyond the horizontal count are not shown.
            const float v = i < t.vertical.size() ? t.vertical[i] : 0.0f;
            s += format_string("FP: %d Horz.TPU: %.4f, Vert.TPU: %.4f\n", static_cast<int>(i),
                               static_cast<double>(t.horizontal[i]), static_cast<double>(v));
        }
        return s;
    }
    case kStreamLaunchAngles: {
        const auto& l = *static_cast<const LaunchAngles*>(object);
        std::string s = format_string("Ping Launch Angle Data\n\nPing ID: %d, Time: %s, Beam Count: %d\n\n", l.ping_id,
                                      TimeOfDay(l.time).c_str(), static_cast<int>(l.beams.size()));
        for (size_t i = 0; i < l.beams.size(); ++i) {
            // Azimuth counts are 360/65536 degree and depression counts 180/65536 degree, so 16384
            // prints as 90.000 for the first and 45.000 for the second. These factors are not
            // interchangeable with the 1/182 of RawText, which would turn the same 16384 into
            // 90.022.
            const float azimuth = static_cast<float>(l.beams[i].azimuth) * 0.0054931640625f;
            const float depression = static_cast<float>(l.beams[i].depression) * 0.00274658203125f;
            s += format_string("FP: %d, azimuth: %.3f, depression: %.3f\n", static_cast<int>(i),
                               static_cast<double>(azimuth), static_cast<double>(depression));
        }
        return s;
    }
    // Survey lines end here: they have a class and are decoded, but have no text of their own.
    // Attribute columns and pipe markers do not get this far through describe, because
    // create_object returns null for them and describe answers "Unknown packet type".
    default: return "Format View not implemented for this record yet";
    }
}

} // namespace Vexlo::Spd2
