// What a user hands to the maker's support: the addresses of the maker's web site and service
// desk, and a system report written into a folder.
#pragma once

#include "platform/mfc/cstring.h"

#include <string>

// The shell's answer when nothing could open the page: there is no desktop here, so the request
// is written to the error stream and this value (no associated program) is returned.
constexpr int SE_ERR_NOASSOC = 31;

extern const char* const kMakerWebSiteAddress;
extern const char* const kServiceDeskAddress;

int OpenMakerWebSite();
int OpenServiceDesk();

// Report file names inside the folder.
extern const char* const kHardwareReportName; // "dxdiagReport.txt"
extern const char* const kSystemInfoReportName; // "msinfoReport.txt", UTF-16LE with byte-order mark
extern const char* const kSystemReportName; // "SystemReport.txt"

// Gathers the hardware and kernel report and the system-information report into their files,
// joins them into the system report and removes the two. False when the system report could not
// be created. No program is started.
bool WriteSystemReport(const CString& folder);

// The joining step alone: reads whichever of the two reports the folder holds, writes the system
// report with a "NOT FOUND" or "COULD NOT BE READ" line for a missing or unreadable one, and
// deletes each report it copied.
bool JoinSystemReport(const CString& folder);

// The system-information report's bytes (UTF-16LE) as UTF-8 without the byte-order mark; false
// for text that is no UTF-16.
bool DecodeSystemInfoReport(const std::string& bytes, std::string& text);

// The two reports as texts, gathered from uname, /proc, /etc and the network interfaces.
std::string GatherHardwareReport();
std::string GatherSystemInformationReport();
