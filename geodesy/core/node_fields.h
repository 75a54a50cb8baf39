// Byte access to the fields of a node result (`sFiltNodeResult`) that the classic geodesy reads
// and writes; offsets as the node result's layout fixes them.
#pragma once

#include <cstddef>
#include <cstring>

namespace node_field {
constexpr size_t kIdentifiers = 8; // four int32
constexpr size_t kConvergence = 24; // float, degrees
constexpr size_t kPositionFlag = 32;
constexpr size_t kLatitude = 48;
constexpr size_t kLongitude = 56;
constexpr size_t kEasting = 64;
constexpr size_t kNorthing = 72;
constexpr size_t kLocalCovariance = 80; // ten doubles
constexpr size_t kLatitude2 = 160;
constexpr size_t kLongitude2 = 168;
constexpr size_t kEasting2 = 176;
constexpr size_t kNorthing2 = 184;
constexpr size_t kGridCovariance = 192; // six doubles
constexpr size_t kSecondReduced = 264;  // the grid height's first copy
constexpr size_t kWgsLatitude = 272;
constexpr size_t kWgsLongitude = 280;
constexpr size_t kWgsHeight = 288;
constexpr size_t kChartHeight = 296;
constexpr size_t kEllipsoidalHeight = 304;
constexpr size_t kGridHeight = 312;
constexpr size_t kSpeed = 364;  // float
constexpr size_t kCourse = 368; // float, degrees
constexpr size_t kStatusA = 376; // three int32
constexpr size_t kStatusB = 472; // four int32

template <typename T, typename Node>
T Get(const Node& node, size_t offset)
{
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&node) + offset, sizeof v);
    return v;
}

template <typename T, typename Node>
void Set(Node& node, size_t offset, T v)
{
    std::memcpy(reinterpret_cast<unsigned char*>(&node) + offset, &v, sizeof v);
}
} // namespace node_field
