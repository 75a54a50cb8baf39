// The text point files of the DTM output: normal (format 1), condensed (3), laser (11) and
// latitude/longitude (9). Each writes the valid points (status 0) of every ping as text lines
// ending in CR LF; the normal format adds four ping lines, the lat/lon format converts the
// points through the survey's chart datum. A new file gets a header of the survey line and the
// DTM systems (not the laser format); an existing file is continued at its end.
//
// Every file failure is returned as false (errno set): nothing throws through the writer thread.
#pragma once

#include "recording/dtm/dtm_configuration.h"
#include "recording/dtm/point_file.h"
#include "recording/dtm/wsv_header.h"

#include <cstddef>
#include <string>
#include <vector>

struct sDegMinSec;

namespace Vexlo::Recording {

// The conversion from survey grid coordinates to geographic ones (the chart datum of the
// survey, built by the geodesy layer). Converts a whole ping's points at once.
class IGridToGeographic {
public:
    virtual ~IGridToGeographic() = default;
    // Whether the datum is set up for converting.
    virtual bool IsSetUp() const = 0;
    // Converts n points (x, y, z arrays) into latitudes and longitudes in degrees; false when
    // the points cannot be converted.
    virtual bool ToGeographic(const double* x, const double* y, const double* z, size_t n, double* latitude,
                              double* longitude) = 0;
};

class CDTMWriterASCIIBase : public IDTMWriter {
public:
    explicit CDTMWriterASCIIBase(const CDTMConfiguration& configuration) : m_configuration(&configuration) {}
    bool OpenFile(const std::string& path) override;
    bool CloseFile(bool split) override;
    bool WritePing(const Vexlo::MbeResult::CommonPing& ping) override;
    bool WriteFix(const Vexlo::Dtm::Fix::CDtmFix&) override { return false; }
    bool TakesFixes() const override { return false; }
    // A zero byte (the writer writes none) or a last line without its CR LF.
    std::string UnfinishedFileProblem(const std::string& path) const override;

    CWSV& Wsv() { return m_wsv; }

protected:
    // Appends the text of one ping (its lines, nothing for no valid point) to `text`; false
    // when the ping cannot be written at all.
    virtual bool FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text) = 0;

    bool m_solEol = true; // the header holds the survey line's start and end
    bool m_header = true; // a new file gets a header
    const CDTMConfiguration* m_configuration;

private:
    std::string Header() const;

    PointFile m_file;
    CWSV m_wsv;
    std::string m_text;
};

class CDTMWriterASCIINormal : public CDTMWriterASCIIBase {
public:
    using CDTMWriterASCIIBase::CDTMWriterASCIIBase;

protected:
    bool FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text) override;
};

class CDTMWriterASCIICondensed : public CDTMWriterASCIIBase {
public:
    using CDTMWriterASCIIBase::CDTMWriterASCIIBase;

protected:
    bool FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text) override;
};

class CDTMWriterASCIILaser : public CDTMWriterASCIIBase {
public:
    explicit CDTMWriterASCIILaser(const CDTMConfiguration& configuration) : CDTMWriterASCIIBase(configuration)
    {
        m_header = false;
    }

protected:
    bool FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text) override;
};

class CDTMWriterASCIILatLon : public CDTMWriterASCIIBase {
public:
    explicit CDTMWriterASCIILatLon(const CDTMConfiguration& configuration) : CDTMWriterASCIIBase(configuration)
    {
        m_solEol = false;
    }
    // The survey's chart datum (not owned); without one, or one not set up, no ping is written.
    void SetChartDatum(IGridToGeographic* datum) { m_datum = datum; }
    bool OpenFile(const std::string& path) override;

protected:
    bool FormatPing(const Vexlo::MbeResult::CommonPing& ping, std::string& text) override;

private:
    IGridToGeographic* m_datum = nullptr;
    int32_t m_format = 2;
    int32_t m_heightDecimals = 3;
    std::vector<double> m_x, m_y, m_z, m_latitude, m_longitude;
};

// Degrees, minutes and seconds of a latitude or longitude: seconds of 59.999996 or more (in
// single precision) carry into the minutes, 60 minutes into the degrees.
void GeographicToDms(double degrees, bool latitude, sDegMinSec& out);

} // namespace Vexlo::Recording
