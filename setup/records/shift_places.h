// Where the datum-shift records of a set-up belong, as both geodesy libraries read them.
//
// Datum-shift record (header record 206, 88 bytes): int32 from-datum at 0, to-datum at 4,
// rotation convention at 8 (bit 0: coordinate frame), rotation unit at 12 (1 micro-radians, else
// arc-seconds), shift id at 16, shift type at 20, rotation form at 24; double translations at 32,
// rotations at 56 and the scale difference in ppm at 80. Datum numbers are those the datum records
// (header record 13) carry, from 1 (the survey datum): gaps are possible and the numbers come in
// any order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The highest datum number a set-up holds (its datum records numbered 1..9).
constexpr int32_t kHighestDatumNumber = 9;

// Each datum other than datum 1 has at most one record that joins it to the next datum on its
// way to the survey datum (datum 1): a record between datum n and datum 1 itself, or, in a chain
// such as NAD27 (1) - NAD83 (3) - WGS 84 (2), the record between 2 and 3 for datum 2. A record
// belongs to its datum farther from datum 1, whatever its order in the list, its datum numbers or
// the way round it names them; the records so placed join the datums as a tree, so there is one
// way from each datum to datum 1. They are found outward from datum 1, in list order.
//
// A record that has no place is left aside, with the reason: it names a datum the set-up does not
// have, or one beyond the datums a reader links, joins a datum to itself, joins datums that no
// chain of records joins to datum 1, or joins two datums that the placed records join already
// (the pair stored once more, the other way round with its shift negated, say). Only two things
// refuse the set-up (`problem`): a record left aside that contradicts a placed record the
// conversions use (another shift between the same two datums, or a second way between datums of
// that way), and a WGS 84 datum left without a way to datum 1 where a record was left aside that
// names a datum the set-up lacks, or one beyond the linked datums, or joins datums no chain
// reaches (the shift it was meant to give would otherwise be lost silently). A set-up without a
// WGS 84 datum converts between the datums it has through the placed records alone, whatever it
// left aside. The records the conversions use are those on the way from the WGS 84 datum to
// datum 1; where the set-up has no WGS 84 datum joined to datum 1 other than datum 1 itself,
// every placed record.
struct ShiftRecordPlaces {
    // Per record (in the order given): the datum number whose link it is, 0 when it has none.
    std::vector<int32_t> owner;
    // For datum n (1..9): the datum next to it on the way to datum 1; 0 for datum 1 itself and
    // for a datum that no chain of records joins to datum 1.
    int32_t toward[kHighestDatumNumber + 1] = {};
    // For datum n (2..9): the index (in the order given) of the record joining it toward datum 1;
    // -1 when none.
    int32_t record_of[kHighestDatumNumber + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    // Per record: why it is left aside ("datum shift record 2 (datum 3 to 1) names datum 3,
    // which the set-up does not have"); empty for a placed record.
    std::vector<std::string> left_aside;
    // What refuses the set-up (see above); empty when the placed records can be used.
    std::string problem;

    // Whether a chain of records joins datum n to datum 1 (true for datum 1 itself).
    bool JoinsSurveyDatum(int32_t n) const;
    // The reasons of the records left aside, joined by "; " (empty when every record is placed).
    std::string LeftAsideText() const;
};

// The places of the datum-shift records `records` (their bytes, in list order; a record shorter
// than 88 bytes reads as zeros where it ends). `present[n]` tells whether the set-up has datum n
// (n = 1..9; entry 0 unused); `last_linked` is the highest datum number that may have a link (the
// classic set-up block has four pair slots, for datums 2 to 5); `wgs84` is the number of the WGS 84
// datum (0 when none).
ShiftRecordPlaces PlaceShiftRecords(const std::vector<std::string>& records,
                                    const bool (&present)[kHighestDatumNumber + 1], int32_t last_linked,
                                    int32_t wgs84);

// Whether two datum-shift records give the same shift between their datums (the second may be
// stored the other way round): the same shift id and type (a type of 0 not yet looked up matches
// any) and Helmert parts that move points on the Earth's surface to within 0.1 of the records'
// length unit of each other, the second inverted where it runs the other way. A shift stored
// once more the other way round with its parameters negated is the same shift.
bool SameDatumShift(const std::string& first, const std::string& second);
