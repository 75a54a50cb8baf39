/*
 * Reads the ellipsoid catalogue into CSpheroidInfo objects and looks them up by id, name or axes.
 * LoadFile takes the version from the first line and hands each remaining entry line to ReadEntry,
 * which splits it and derives the semi-minor axis. The finders scan in file order and return the
 * first match or null. The pointers they return belong to the list and end with it, or with the
 * next load or RemoveAll.
 */
#include "geodesy/heights/spheroid_list.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

// Empty fields are kept so that later ones hold their position: "5**x" gives "5", "" and "x".
std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t star = line.find('*', start);
        fields.push_back(line.substr(start, star == std::string::npos ? std::string::npos : star - start));
        if (star == std::string::npos) {
            return fields;
        }
        start = star + 1;
    }
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace

// An inverse flattening of 0 denotes a sphere, which also avoids dividing by zero;
// ComputeInverseFlattening returns 0 for equal axes to match.
double ComputeSemiMinorAxis(double a, double inverse_flattening)
{
    return inverse_flattening == 0.0 ? a : a * (1.0 - 1.0 / inverse_flattening);
}

double ComputeInverseFlattening(double a, double b) { return a == b ? 0.0 : a / (a - b); }

bool CSpheroidInfo::ReadEntry(const std::string& line, int32_t version, int32_t sequence)
{
    Reset();
    if (version < 0) {
        m_nId = sequence;
        return true;
    }
    const std::vector<std::string> f = SplitFields(line);
    // Fields missing at the end of a short line read as empty text, hence as 0 for the numbers.
    auto field = [&f](size_t i) { return i < f.size() ? f[i] : std::string(); };
    size_t k = 0;
    if (version >= 1) {
        m_nId = std::atoi(field(k++).c_str());
    } else {
        m_nId = sequence;
    }
    m_sName = field(k++);
    m_dSemiMajorAxis = std::atof(field(k++).c_str());
    m_dInvFlattening = std::atof(field(k++).c_str());
    if (k < f.size()) {
        m_nAltId = std::atoi(f[k].c_str());
    }
    // Such a nearly round shape is stored as a sphere. This precedes the semi-minor axis so that
    // both axes come out equal.
    if (m_dInvFlattening > 1000.0) {
        m_dInvFlattening = 0.0;
    }
    m_dSemiMinorAxis = ComputeSemiMinorAxis(m_dSemiMajorAxis, m_dInvFlattening);
    return true;
}

bool CSpheroidInfo::Matches(double a, double inverse_flattening, double unit_factor) const
{
    const double q = a * unit_factor;
    // "Not greater than": a quotient that is not a number passes.
    const bool axis = !(std::fabs(q / m_dUnitFactor - m_dSemiMajorAxis) / m_dSemiMajorAxis > 1e-10);
    // Fine enough to separate GRS 1980 (298.257222101) from WGS 84 (298.257223563), whose relative
    // difference is about 4.9e-9. Two spheres give 0/0 and pass, while a flattened ellipsoid
    // against a sphere gives infinity and fails.
    const bool flattening = !(std::fabs(inverse_flattening - m_dInvFlattening) / m_dInvFlattening > 3e-9);
    return axis && flattening;
}

bool CSpheroidList::LoadFile(const std::string& path)
{
    // Cleared before opening, so a failed load leaves an empty list, not the previous entries.
    RemoveAll();
    std::ifstream in(path);
    if (!in) {
        return false;
    }
    std::string line;
    int32_t version = 0;
    if (std::getline(in, line)) {
        // Lines with CRLF endings keep their '\r' after getline; left in place, it would make a
        // blank line look filled.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == 'V') {
            version = std::atoi(line.c_str() + 1);
        }
    }
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        auto entry = std::make_unique<CSpheroidInfo>();
        // The sequence number counts stored entries only, so skipped lines use up no number.
        entry->ReadEntry(line, version, static_cast<int32_t>(m_Entries.size()) + 1);
        m_Entries.push_back(std::move(entry));
    }
    // Reaching the end of the file sets eof and fail but not bad, so a normal finish returns true.
    return !in.bad();
}

bool CSpheroidList::FileExists()
{
    struct stat info{};
    return ::stat("SPHEROID.DAT", &info) == 0;
}

const CSpheroidInfo* CSpheroidList::FindById(int32_t key) const
{
    for (const auto& e : m_Entries) {
        // The alternative id counts only when positive; otherwise a search for -1 would hit
        // entries that have none.
        if (e->m_nId == key || (e->m_nAltId > 0 && e->m_nAltId == key)) {
            return e.get();
        }
    }
    return nullptr;
}

const CSpheroidInfo* CSpheroidList::FindByName(const std::string& name) const
{
    const std::string key = Trimmed(name);
    for (const auto& e : m_Entries) {
        if (strcasecmp(Trimmed(e->m_sName).c_str(), key.c_str()) == 0) {
            return e.get();
        }
    }
    return nullptr;
}

const CSpheroidInfo* CSpheroidList::FindByAxes(double a, double inverse_flattening) const
{
    for (const auto& e : m_Entries) {
        // The factor 1.0 means that the axis is expected in the catalogue's own unit.
        if (e->Matches(a, inverse_flattening, 1.0)) {
            return e.get();
        }
    }
    return nullptr;
}

std::string CSpheroidList::GetNameById(int32_t key)
{
    CSpheroidList list;
    // A failed load needs no check: the list is then empty and the lookup gives an empty name.
    list.Load();
    const CSpheroidInfo* e = list.FindById(key);
    return e ? e->m_sName : std::string();
}
