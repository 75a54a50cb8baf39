/*
 * Turns status words and a code into display text by testing bits one after another. The two
 * longer texts grow through one joining helper, so neither has to track whether a part came
 * before. The short node text tests the same four leading bits in the same order as the long one,
 * so a change to one needs the same change in the other.
 */
#include "setup/records/status_texts.h"

#include <iterator>

namespace {

struct BitText {
    uint32_t bit;
    const char* text;
};

// Fault bits of a node status word in the order their texts appear.
constexpr BitText kNodeFaults[] = {
    {0x100000, "Old data"},     {0x200000, "No rotation"},  {0x400000, "No WLRM"},      {0x800000, "Outside WLRM"},
    {0x1, "No check"},          {0x2, "No data"},           {0x4, "Disabled"},          {0x8, "Standby"},
    {0x10, "Stale"},            {0x20, "Blocked"},          {0x40, "Unlinked"},         {0x80, "Unknown node"},
    {0x100, "Bad data"},        {0x80000, "Disconnected"},  {0x200, "Snooped"},         {0x400, "W-test failure"},
    {0x800, "F-test failure"},  {0x1000, "No range"},       {0x2000, "No correction"},  {0x4000, "Wrong IODE"},
    {0x8000, "No ephemeris"},   {0x10000, "Bad ephemeris"}, {0x20000, "Unhealthy"},     {0x40000, "Below mask"},
};

// An empty text takes the part alone, so no separator leads the result; a null separator joins the
// parts without a gap.
void append(CString& text, const CString& part, const char* separator)
{
    if (!text.IsEmpty() && separator) {
        text += separator;
    }
    text += part;
}

} // namespace

// A nonzero word with none of the bits 0x1 to 0x100 gives an empty text, not "OK". With node 7 and
// separator ", ", flags 0x11 give "No degrees of freedom, LSA singular at node 7".
CString FormatComputationStatus(uint32_t flags, int32_t node_id, float threshold, const char* separator)
{
    if (flags == 0) {
        return "OK";
    }
    CString text;
    CString part;
    if (flags & 0x1) {
        append(text, "No degrees of freedom", separator);
    }
    if (flags & 0x2) {
        append(text, "No unknowns", separator);
    }
    if (flags & 0x4) {
        append(text, "No observations", separator);
    }
    if (flags & 0x8) {
        append(text, "No solution", separator);
    }
    if (flags & 0x10) {
        part.Format("LSA singular at node %d", node_id);
        append(text, part, separator);
    }
    if (flags & 0x20) {
        part.Format("No convergence below %2.2G", static_cast<double>(threshold));
        append(text, part, separator);
    }
    if (flags & 0x40) {
        append(text, "No reference time", separator);
    }
    if (flags & 0x80) {
        append(text, "F-test failure", separator);
    }
    if (flags & 0x100) {
        append(text, "Large shift", separator);
    }
    return text;
}

// The leading state is joined like a fault: with separator ", ", 0x30100001 gives "[Predicted],
// Old data, No check", since 0x10000000 hides 0x20000000 and the table puts 0x100000 ahead of 0x1.
CString FormatNodeStatus(uint32_t flags, const char* separator)
{
    if (flags == 0) {
        return "OK";
    }
    CString text;
    if (flags & 0x10000000) {
        text = "[Predicted]";
    } else if (flags & 0x20000000) {
        text = "[Old]";
    } else if (flags & 0x40000000) {
        text = "[Invalid]";
    } else if (flags & 0x80000000) {
        text = "[Reset]";
    }
    for (const BitText& fault : kNodeFaults) {
        if (flags & fault.bit) {
            append(text, fault.text, separator);
        }
    }
    return text;
}

CString ShortNodeStatus(uint32_t flags)
{
    if (flags == 0) {
        return "OK";
    }
    if (flags & 0x10000000) {
        return "Predicted";
    }
    if (flags & 0x20000000) {
        return "Old";
    }
    if (flags & 0x40000000) {
        return "Invalid";
    }
    if (flags & 0x80000000) {
        return "Reset";
    }
    return CString();
}

// The range test takes its limit from the table, so a name added at the end needs no other change.
CString QualityMeasureName(int32_t code)
{
    static const char* const kNames[] = {"GDOP", "PDOP", "HDOP", "TDOP", "VDOP", "user", "RTCM"};
    if (code < 0 || code >= static_cast<int32_t>(std::size(kNames))) {
        return "N/A";
    }
    return kNames[code];
}
