// The processing settings of one echosounder: the database setup's echosounder DTM definition
// record (sEsDtmDef, kept raw), a time stamp, and the set of integers that the record's list
// text names.
//
// Stored form, by version (chosen by the writer; 0 writes 4):
//   int32 version, time (int32 1, int32 day, float64 seconds), int32 record length, the record
//   in the layout of the version, then from version 2 on int32 count and the numbers ascending.
//   version 1 and 2: the 568-byte layout; 3: the 768-byte layout; 4: the current 968 bytes.
#pragma once

#include "setup/records/def_records.h"
#include "surveyconfig/setup_base.h"

#include <cstdint>
#include <set>
#include <string>

namespace Vexlo::SurveyConfig {

class EchosounderSettings : public ISettings {
public:
    // Byte positions within the 968-byte record that these settings read.
    static constexpr size_t kModeOffset = 12;        // int32 mode word
    static constexpr size_t kListTextOffset = 320;   // list text, NUL-terminated within 32 bytes
    static constexpr size_t kListTextSize = 32;
    static constexpr size_t kStatusMaskOffset = 384; // int32
    static constexpr size_t kOptionWordOffset = 408; // int32
    static constexpr size_t kEntriesOffset = 468;    // fifteen int32, -1 for none
    static constexpr size_t kPercentageOffset = 876; // uint8, 0-100
    static constexpr size_t kFlagWordOffset = 960;   // int32
    // A range of the list text adds at most this many numbers ("0-2000000000" adds nothing).
    static constexpr int64_t kMaxRangeCount = 65536;

    // The initialised record (size 968, layout version 2, zeros), an invalid time, no numbers.
    EchosounderSettings();
    explicit EchosounderSettings(const sEsDtmDef& record);
    EchosounderSettings(const EchosounderSettings& other) = default;
    // The other's record (with its list text parsed), time and numbers.
    EchosounderSettings& operator=(const EchosounderSettings& other);
    ~EchosounderSettings() override = default;

    CVEXLOTime GetTime() const override { return m_Time; }
    void SetTime(const CVEXLOTime& time) override { m_Time = time; }
    int32_t GetTypeId() const override { return 2; }

    // Copies the record and replaces the numbers with those of its list text.
    void Assign(const sEsDtmDef& record);
    const sEsDtmDef& GetRecord() const { return m_Record; }
    sEsDtmDef& GetRecord() { return m_Record; }
    const std::set<int32_t>& GetNumbers() const { return m_Numbers; }

    // Records byte for byte, the same numbers, and the times when compare_time.
    bool Equals(const EchosounderSettings& other, bool compare_time) const;
    bool operator==(const EchosounderSettings& other) const { return Equals(other, true); }
    bool operator!=(const EchosounderSettings& other) const { return !Equals(other, true); }

    // "1, 3,5-7 ,10-8" adds 1, 3, 5, 6, 7, 8, 9, 10: tokens between commas, trimmed; a token
    // with "-" is a range of exactly two numbers (either order), else it adds nothing; numbers
    // are the leading decimal digits of the trimmed piece (0 without digits).
    void ParseNumberList(const std::string& text);
    // The numbers as "1-3,5" into text; an empty set leaves text as it was.
    void FormatNumberList(std::string& text) const;

    // Record queries (bits counted from 0).
    bool IsStatusBitMissing(int32_t bit, int32_t status) const; // bit of the status mask set, of status clear
    bool AnyFlagSet() const;                                    // flag bits 2-8 or 17, or status bits 0-1
    void SetOptionBit(int32_t bit, bool on);                    // bits 0-1 of the option word
    bool GetOptionBit(int32_t bit) const;
    bool IsModeZeroOrTwo() const;
    bool IsModeOne() const;
    bool GetFlagBit14() const;
    bool HasAnyEntry() const;                 // any of the fifteen entries not -1
    void SetPercentage(uint8_t percentage);   // limited to 100
    uint8_t GetPercentage() const;
    double GetRemainingFraction() const;      // 1 - percentage / 100, within 0-1

    // Version 0 writes 4; another version outside 1-4 fails with "EchosounderSettings -
    // Version unknown" and writes nothing. Versions 1-3 convert the record to their layout;
    // a record that the conversion refuses (layout version not 2) is stored as the layout's
    // initialised record.
    void serialize_to(IArchive& archive, int32_t version) const override;
    // Numbers stored are added to those already there; the list text is not parsed again. An
    // unknown version fails with "EchosounderSettings - Version unknown", a stored record length
    // outside 0 to the layout's size with "EchosounderSettings - Record length unknown".
    void serialize_from(IArchive& archive) override;

private:
    void ReadStored(IArchive& archive);

    CVEXLOTime m_Time;
    sEsDtmDef m_Record;
    std::set<int32_t> m_Numbers;
};

} // namespace Vexlo::SurveyConfig
