// Shortest paths for a vehicle with a minimum turning radius (after L. E. Dubins) and their
// sampling into the points of a turning track. Coordinates are grid metres (x east, y north);
// bearings are clockwise from grid north.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

inline constexpr int32_t DUBINS_OK = 0;
inline constexpr int32_t DUBINS_BAD_RADIUS = 1;
inline constexpr int32_t DUBINS_NO_PATH = 2;

// Words (path types): their codes.
inline constexpr int32_t DUBINS_LSL = 0;
inline constexpr int32_t DUBINS_LSR = 1;
inline constexpr int32_t DUBINS_RSL = 2;
inline constexpr int32_t DUBINS_RSR = 3;
inline constexpr int32_t DUBINS_RLR = 4;
inline constexpr int32_t DUBINS_LRL = 5;

// One piece: kind -1 left turn (bearing decreasing), 0 straight, 1 right turn; length in metres;
// signed radius +rho right, -rho left, 0 straight.
struct sDubinsSegment {
    int32_t kind = 0;
    double start_x = 0.0;
    double start_y = 0.0;
    double end_x = 0.0;
    double end_y = 0.0;
    double length = 0.0;
    double signed_radius = 0.0;
};

struct sDubinsPath {
    std::vector<sDubinsSegment> pieces;
    int32_t word = -1;
    int32_t status = DUBINS_NO_PATH;
    double total_length = 0.0;
};

// The problem normalised to a unit radius: angles in radians in [0, 2 pi), d = distance / rho.
struct sDubinsIntermediate {
    double alpha = 0.0;
    double beta = 0.0;
    double d = 0.0;
    double sa = 0.0;
    double sb = 0.0;
    double ca = 0.0;
    double cb = 0.0;
    double c_ab = 0.0;
    double d_sq = 0.0;
};

// The three kinds of a word's pieces; an empty array for a code outside 0..5.
const int32_t* DubinsWordKinds(int32_t word);

// Centre of an arc piece (the chord's midpoint for a straight one).
std::pair<double, double> GetArcCentre(const sDubinsSegment& segment);

class DubinsSolver {
public:
    void SetRadius(double rho) { m_dRho = rho; }
    double GetRadius() const { return m_dRho; }
    // Bearings in radians; word -1 takes the shortest of the six, another code only that word
    // (a code outside 0..5 solves nothing and gives DUBINS_NO_PATH).
    sDubinsPath GetPath(double x0, double y0, double b0, double x1, double y1, double b1,
                        int32_t word) const;
    // DUBINS_OK or DUBINS_BAD_RADIUS (radius not above 0 or not finite input).
    int32_t Prepare(double x0, double y0, double b0, double x1, double y1, double b1,
                    sDubinsIntermediate& out) const;
    // The three parameters (units of rho) of one word; false when it has no solution.
    static bool SolveWord(const sDubinsIntermediate& in, int32_t word, double out[3]);
    // The cheapest word among those asked for (-1 all) and its parameters; -1 when none.
    static int32_t FindWord(const sDubinsIntermediate& in, int32_t word, double params[3]);
    // One piece of kind `kind` and parameter u from the normalised pose (X, Y, bearing), which
    // moves on to the piece's end; the world start is (x0 + X rho, y0 + Y rho).
    sDubinsSegment MakeSegment(int32_t kind, double u, double x0, double y0, double& X, double& Y,
                               double& bearing) const;

private:
    double m_dRho = 1.0;
};

// Samples the turn between two poses (run-out, Dubins path, run-in) into points.
class CDubinsPathTrack {
public:
    virtual ~CDubinsPathTrack() = default;

    struct sEnds {
        double q0x = 0.0, q0y = 0.0, a0 = 0.0; // run-out end and start bearing (radians)
        double q1x = 0.0, q1y = 0.0, a1 = 0.0; // run-in start and end bearing (radians)
        double radius = 0.0;
    };

    // Points at least m_dMinSpacing apart (the first always kept); their number.
    int32_t GetPoints(std::vector<std::pair<double, double>>& points, int32_t word) const;
    // The raw samples; their number.
    int32_t GeneratePoints(std::vector<std::pair<double, double>>& points, int32_t word) const;
    sEnds PrepareEnds() const;

    double m_dStartX = 0.0;
    double m_dStartY = 0.0;
    double m_dStartHeading = 0.0;
    double m_dEndX = 0.0;
    double m_dEndY = 0.0;
    double m_dEndHeading = 0.0;
    double m_dRadius = 50.0;
    double m_dRunOut = 0.0;
    double m_dRunIn = 0.0;
    int32_t m_nStepAngle = 5;
    double m_dMinSpacing = 1.0;
    bool m_bFixedRadius = false;
    double m_dSameDirThreshold = 45.0;
};
