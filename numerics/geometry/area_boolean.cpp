// Scanbeam sweep for boolean operations on areas. Terms used below:
// - bound: a chain of edges of one ring rising monotonically from a local minimum; horizontal
//   edges are never part of a bound (they show as the gap between a bound ending and one
//   starting at the same height, tracked by the horizontal states of the edge pass);
// - beam: the strip between two consecutive vertex heights; the active edge table holds the
//   edges crossing the current beam, ordered by x at its bottom;
// - bundle: coincident edges (same bottom x and slope within 1e-9) of either operand; only the
//   rightmost, the head, carries the combined presence flags;
// - partial contour: a result contour under construction, a chain of vertices with a left and a
//   right end. Joined contours share one chain through their owner.
#include "numerics/geometry/area_boolean.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

namespace Vexlo::cg {
namespace {

constexpr int clip_operand = 0;
constexpr int subject_operand = 1;
constexpr int above = 0;
constexpr int below = 1;
constexpr int single = 0;
constexpr int bundle_head = 1;
constexpr int bundle_tail = 2;
constexpr double bundle_tolerance = 1e-9;

const char* const malformed_message = "malformed area given as input to area binary operation";

struct vertex_node {
    double x;
    double y;
    vertex_node* next;
};

struct partial_contour {
    vertex_node* left = nullptr;
    vertex_node* right = nullptr;
    bool hole = false;
    partial_contour* next = nullptr;
    // The contour that holds this one's chain, through a chain of joins: the owner is the end
    // of the parent links (union-find with path halving, so that a join costs no scan of all
    // contours). A contour is active while it is its own owner.
    partial_contour* parent = nullptr;
};

// Two cache lines per record, the fields every pass over the active edges reads first: the
// passes touch each active edge several times per beam.
struct alignas(64) edge_record {
    double xb = 0.0;
    double xt = 0.0;
    double dx = 0.0;
    point_2d bottom;
    point_2d top;
    edge_record* prev = nullptr;
    edge_record* next = nullptr;
    partial_contour* contour[2] = {nullptr, nullptr};
    edge_record* successor = nullptr;
    int8_t present[2][2] = {{0, 0}, {0, 0}}; // [above/below][operand], 0 or 1
    int8_t side[2] = {0, 0};                 // parity of each operand to the left of the edge
    int8_t bundle[2] = {single, single};     // [above/below]
    int8_t operand = 0;
    edge_record* next_bound = nullptr;
};
static_assert(sizeof(edge_record) == 128);

struct local_minimum {
    double y;
    edge_record* first_bound;
    local_minimum* next;
};

struct sorted_edge {
    edge_record* edge;
    double xb;
    double xt;
    double dx;
    int32_t prev;
};

struct crossing {
    edge_record* e0;
    edge_record* e1;
    double x;
    double y; // from the bottom of the beam
    int32_t next;
};

// Next horizontal state (0 none, 1 bottom, 2 top) by current state, presence (1..3) and the
// operand's parity after the edge.
constexpr int next_horizontal[3][6] = {
    {1, 2, 2, 1, 0, 0},
    {0, 0, 0, 0, 2, 2},
    {0, 0, 0, 0, 1, 1},
};

// The edge records of the last operation on this thread, kept for the next one: the records of
// a large operation (128 bytes a vertex) are otherwise fresh pages every time, and faulting
// them in costs about a tenth of the sweep. Storage beyond keep_limit records is given back.
struct edge_storage {
    static constexpr size_t keep_limit = size_t(1) << 15; // 4 MiB an operand
    std::vector<edge_record> edges[2];
    bool in_use = false;
};
thread_local edge_storage kept_edges;

class area_sweep {
public:
    ~area_sweep()
    {
        if (borrowed_) {
            for (int k = 0; k < 2; ++k) {
                edges_[k].clear();
                if (edges_[k].capacity() <= edge_storage::keep_limit) {
                    kept_edges.edges[k].swap(edges_[k]);
                }
            }
            kept_edges.in_use = false;
        }
    }
    area_sweep(const area_sweep&) = delete;
    area_sweep& operator=(const area_sweep&) = delete;

    explicit area_sweep(area_operation op) : op_(op)
    {
        if (!kept_edges.in_use) {
            kept_edges.in_use = true;
            borrowed_ = true;
            edges_[0].swap(kept_edges.edges[0]);
            edges_[1].swap(kept_edges.edges[1]);
        }
        for (int a = 0; a < 2; ++a) {
            for (int b = 0; b < 2; ++b) {
                bool in = a || b;
                if (op == area_operation::intersection || op == area_operation::difference) {
                    in = a && b;
                } else if (op == area_operation::exclusive_or) {
                    in = a != b;
                }
                combined_[(a << 1) | b] = in ? 1 : 0;
            }
        }
    }

    void add_operand(const area_rings& rings, int operand);
    // False when the sweep ended early (an edge closing with no contour below).
    bool run();
    void collect(area_rings& result) const;
    bool has_minima() const { return minima_ != nullptr; }

private:
    // Whether a place inside (1) or outside (0) of each operand is inside the result.
    int combine(int a, int b) const { return combined_[(a << 1) | b]; }
    // Whether an edge of presence `pres` (per operand: 1 above, 2 below, 3 both) with the
    // parities and horizontal states `h` left of it bounds the result.
    bool contributes(const int* pres, const int* parity, const int* h) const
    {
        switch (op_) {
        case area_operation::intersection:
        case area_operation::difference:
            return (pres[0] && (parity[1] || h[1])) || (pres[1] && (parity[0] || h[0])) ||
                   (pres[0] && pres[1] && parity[0] == parity[1]);
        case area_operation::exclusive_or:
            return true;
        default:
            return (pres[0] && (!parity[1] || h[1])) || (pres[1] && (!parity[0] || h[0])) ||
                   (pres[0] && pres[1] && parity[0] == parity[1]);
        }
    }
    static constexpr int zero_horizontal[2] = {0, 0};

    void insert_bound(edge_record* bound, double y);
    void insert_active(edge_record* edge);
    // Bundles order_[at] with the last edge before it that ends above the beam (order_[e0],
    // which becomes order_[at] when order_[at] itself goes on). The edge pass runs this ahead
    // of itself: no edge is changed by it after the pass has handled that edge.
    void bundle_edge(size_t at, double yb, size_t& e0);
    bool edge_pass(double yb, bool has_next, double yt);
    // After the pass has handled e: takes e out of the active edges when it ends at yb, else
    // gives it its x at yt and keeps it in order_ at `kept`.
    void finish_edge(edge_record* e, double yb, bool has_next, double yt, double& previous_xt, size_t& kept);
    // Makes order_ the active edges in list order again after crossings swapped some. Only the
    // span of order_ that the crossings of the beam can have permuted is read back from the
    // list: following the links is a chain of dependent loads, one record after another.
    void reload_order();
    void find_crossings(double dy);
    void add_sorted_edge(edge_record* edge, double dy);
    void add_crossing(edge_record* e0, edge_record* e1, double x, double y);
    // Puts the crossings of the beam into an order in which each one swaps two edges that are
    // neighbours at that moment.
    void order_crossings();
    void process_crossings(double yb);
    void swap_active(edge_record* e0, edge_record* e1);
    void close_beam(double yt);

    void start_contour(edge_record* edge, double x, double y);
    void prepend_vertex(partial_contour* c, double x, double y);
    void append_vertex(partial_contour* c, double x, double y);
    void join_after(partial_contour* p, partial_contour* q);
    void join_before(partial_contour* p, partial_contour* q);
    static partial_contour* owner(partial_contour* c);

    area_operation op_;
    int combined_[4] = {0, 0, 0, 0};
    std::vector<edge_record> edges_[2];
    bool borrowed_ = false; // edges_ came from kept_edges and go back there
    std::vector<double> beams_;
    std::deque<local_minimum> minimum_store_;
    local_minimum* minima_ = nullptr;
    std::map<double, local_minimum*> minimum_index_;
    std::deque<vertex_node> vertex_store_;
    std::deque<partial_contour> contour_store_;
    partial_contour* output_ = nullptr;
    edge_record* active_ = nullptr;
    // The active edges in the order of the list, kept beside it: the passes over all active
    // edges, many per beam, walk this array instead of chasing the links from record to record
    // (a cache miss each), so that the loads of neighbouring records overlap. The links stay
    // the form that crossings and bundles edit; order_ is reloaded from them after crossings.
    std::vector<edge_record*> order_;
    bool order_stale_ = false;
    std::vector<sorted_edge> sorted_;
    // The edges that take part in the crossing search, and the least top x from each on.
    std::vector<edge_record*> candidates_;
    std::vector<size_t> candidate_index_; // each candidate's place in order_
    // The places in order_ from first to last that the crossings of the beam can reorder.
    size_t stale_first_ = 0;
    size_t stale_last_ = 0;
    std::vector<double> suffix_min_;
    int32_t sorted_head_ = -1;
    std::vector<crossing> crossings_;
    int32_t crossing_head_ = -1;
    // False when the top x of the active edges, in their order, never decreases: then no two
    // edges cross inside the beam and the crossing search is skipped.
    bool crossings_possible_ = true;
    // Each operand's parity left of the current edge; carried over from beam to beam.
    int parity_[2] = {0, 0};
};

void area_sweep::add_operand(const area_rings& rings, int operand)
{
    // A vertex takes part unless both of its neighbours have exactly its height.
    size_t count = 0;
    for (const area_ring& ring : rings) {
        const std::vector<point_2d>& p = ring.points;
        const size_t n = p.size();
        for (size_t i = 0; i < n; ++i) {
            const double y = p[i].y;
            if (!(p[(i + n - 1) % n].y == y && p[(i + 1) % n].y == y)) {
                ++count;
            }
        }
    }
    std::vector<edge_record>& edges = edges_[operand];
    edges.assign(count, edge_record{});
    size_t used = 0;
    std::vector<point_2d> v;
    for (const area_ring& ring : rings) {
        const std::vector<point_2d>& p = ring.points;
        const size_t n = p.size();
        v.clear();
        for (size_t i = 0; i < n; ++i) {
            const double y = p[i].y;
            if (!(p[(i + n - 1) % n].y == y && p[(i + 1) % n].y == y)) {
                v.push_back(p[i]);
                beams_.push_back(y);
            }
        }
        const size_t m = v.size();
        if (m == 0) {
            continue;
        }
        auto next = [m](size_t i) { return (i + 1) % m; };
        auto prev = [m](size_t i) { return (i + m - 1) % m; };
        // One bound from v[i] walking by `step` while the height rises.
        auto build_bound = [&](size_t i, auto step) {
            edge_record* first = nullptr;
            edge_record* last = nullptr;
            size_t k = i;
            do {
                const size_t j = step(k);
                if (used >= edges.size()) {
                    throw std::logic_error("area sweep: more edges than vertices");
                }
                edge_record& e = edges[used++];
                e.bottom = v[k];
                e.top = v[j];
                e.xb = v[k].x;
                e.dx = (v[j].x - v[k].x) / (v[j].y - v[k].y);
                e.operand = static_cast<int8_t>(operand);
                e.side[clip_operand] = op_ == area_operation::difference ? 1 : 0;
                e.side[subject_operand] = 0;
                if (last) {
                    last->successor = &e;
                } else {
                    first = &e;
                }
                last = &e;
                k = j;
            } while (v[step(k)].y > v[k].y);
            first->bundle[below] = single;
            first->present[below][0] = 0;
            first->present[below][1] = 0;
            insert_bound(first, v[i].y);
        };
        for (size_t i = 0; i < m; ++i) {
            if (v[prev(i)].y >= v[i].y && v[next(i)].y > v[i].y) {
                build_bound(i, next);
            }
        }
        for (size_t i = 0; i < m; ++i) {
            if (v[prev(i)].y > v[i].y && v[next(i)].y >= v[i].y) {
                build_bound(i, prev);
            }
        }
    }
}

void area_sweep::insert_bound(edge_record* bound, double y)
{
    // The table is a list in ascending y; the map finds a node's place without walking it.
    auto found = minimum_index_.lower_bound(y);
    local_minimum* node = nullptr;
    if (found != minimum_index_.end() && found->first == y) {
        node = found->second;
    } else {
        local_minimum** link = found == minimum_index_.begin() ? &minima_ : &std::prev(found)->second->next;
        minimum_store_.push_back(local_minimum{y, nullptr, *link});
        node = &minimum_store_.back();
        *link = node;
        minimum_index_.emplace_hint(found, y, node);
    }
    edge_record** slot = &node->first_bound;
    while (*slot) {
        const edge_record* b = *slot;
        if (b->bottom.x > bound->bottom.x || (b->bottom.x == bound->bottom.x && b->dx > bound->dx)) {
            break;
        }
        slot = &(*slot)->next_bound;
    }
    bound->next_bound = *slot;
    *slot = bound;
}

void area_sweep::insert_active(edge_record* edge)
{
    size_t at = 0;
    const size_t n = order_.size();
    while (at < n && !(order_[at]->xb > edge->xb || (order_[at]->xb == edge->xb && order_[at]->dx > edge->dx))) {
        ++at;
    }
    edge_record* before = at > 0 ? order_[at - 1] : nullptr;
    edge_record* after = at < n ? order_[at] : nullptr;
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(at), edge);
    edge->prev = before;
    edge->next = after;
    if (after) {
        after->prev = edge;
    }
    if (before) {
        before->next = edge;
    } else {
        active_ = edge;
    }
}

void area_sweep::reload_order()
{
    // An edge moving over another takes the tails of its bundle along, and those lie just left
    // of it: the span starts at the first of them. Nothing left of the span moves, and the span
    // keeps its length, so it is read back from the link of the edge just left of it.
    size_t first = stale_first_;
    while (first > 0 && order_[first - 1]->bundle[above] == bundle_tail) {
        --first;
    }
    edge_record* e = first > 0 ? order_[first - 1]->next : active_;
    for (size_t i = first; i <= stale_last_ && i < order_.size(); ++i) {
        if (!e) {
            throw std::logic_error("area sweep: active edge list shorter than its order");
        }
        order_[i] = e;
        e = e->next;
    }
    order_stale_ = false;
}

void area_sweep::bundle_edge(size_t at, double yb, size_t& e0)
{
    auto reset = [yb](edge_record* e) {
        e->present[above][e->operand] = e->top.y != yb ? 1 : 0;
        e->present[above][1 - e->operand] = 0;
        e->bundle[above] = single;
    };
    edge_record* n = order_[at];
    reset(n);
    if (at == 0) {
        e0 = 0;
        return;
    }
    const int own = n->operand;
    if (!n->present[above][own]) {
        return;
    }
    edge_record* p = order_[e0];
    if (std::fabs(p->xb - n->xb) <= bundle_tolerance && std::fabs(p->dx - n->dx) <= bundle_tolerance &&
        p->top.y != yb) {
        n->present[above][own] ^= p->present[above][own];
        n->present[above][1 - own] = p->present[above][1 - own];
        n->bundle[above] = bundle_head;
        p->present[above][0] = 0;
        p->present[above][1] = 0;
        p->bundle[above] = bundle_tail;
    }
    e0 = at;
}

bool area_sweep::edge_pass(double yb, bool has_next, double yt)
{
    crossings_possible_ = false;
    double previous_xt = -DBL_MAX;
    int* parity = parity_;
    int horizontal[2] = {0, 0};
    double px = -DBL_MAX;
    partial_contour* cf = nullptr;
    const size_t count = order_.size();
    size_t kept = 0;
    size_t bundled = 0;
    size_t e0 = 0;
    for (size_t i = 0; i < count; finish_edge(order_[i], yb, has_next, yt, previous_xt, kept), ++i) {
        // A later edge may still turn the last ongoing edge up to here into a bundle tail.
        while (bundled < count && (bundled <= i || e0 <= i)) {
            bundle_edge(bundled++, yb, e0);
        }
        edge_record* e = order_[i];
        const int a[2] = {e->present[above][0], e->present[above][1]};
        const int b[2] = {e->present[below][0], e->present[below][1]};
        const int pres[2] = {a[0] + 2 * b[0], a[1] + 2 * b[1]};
        if (pres[0] == 0 && pres[1] == 0) {
            continue;
        }
        e->side[0] = parity[0];
        e->side[1] = parity[1];
        if (a[0] == b[0] && a[1] == b[1] && horizontal[0] == 0 && horizontal[1] == 0) {
            // Most edges: one that goes on through the bottom of the beam, away from horizontal
            // edges. Its quadrants below equal those above, the class is 0, 3, 12 or 15, and the
            // horizontal states stay none.
            const int q2 = combine(parity[0], parity[1]);
            const int q4 = combine(parity[0] ^ a[0], parity[1] ^ a[1]);
            const bool contributing = q2 != q4 && contributes(pres, parity, zero_horizontal);
            parity[0] ^= a[0];
            parity[1] ^= a[1];
            if (contributing) {
                partial_contour* down = e->contour[below];
                if (!down) {
                    throw std::runtime_error(malformed_message);
                }
                if (e->bottom.y == yb) {
                    if (q2) {
                        append_vertex(down, e->xb, yb);
                    } else {
                        prepend_vertex(down, e->xb, yb);
                    }
                }
                e->contour[above] = down;
                px = e->xb;
            }
            continue;
        }
        const int h[2] = {horizontal[0] != 0 ? 1 : 0, horizontal[1] != 0 ? 1 : 0};
        const bool contributing = contributes(pres, parity, h);
        const int q1 = combine(parity[0] ^ h[0], parity[1] ^ h[1]);
        const int q2 = combine(parity[0], parity[1]);
        const int q4 = combine(parity[0] ^ a[0], parity[1] ^ a[1]);
        const int q8 = combine(parity[0] ^ h[0] ^ b[0], parity[1] ^ h[1] ^ b[1]);
        for (int k = 0; k < 2; ++k) {
            parity[k] ^= a[k];
        }
        for (int k = 0; k < 2; ++k) {
            if (pres[k]) {
                horizontal[k] = next_horizontal[horizontal[k]][((pres[k] - 1) << 1) + parity[k]];
            }
        }
        if (!contributing) {
            continue;
        }
        const double xb = e->xb;
        partial_contour*& up = e->contour[above];
        partial_contour*& down = e->contour[below];
        auto at_x = [&](auto&& action) {
            if (xb != px) {
                action();
                px = xb;
            }
        };
        switch (q1 + 2 * q2 + 4 * q4 + 8 * q8) {
        case 1:
        case 5: {
            at_x([&] {
                if (cf) {
                    prepend_vertex(cf, xb, yb);
                }
            });
            if (!cf || !down) {
                throw std::runtime_error(malformed_message);
            }
            join_after(cf, down);
            cf = nullptr;
            if (q1 + 2 * q2 + 4 * q4 + 8 * q8 == 5) {
                down = nullptr;
                start_contour(e, xb, yb);
                cf = up;
            }
            break;
        }
        case 2:
            if (!cf) {
                throw std::runtime_error(malformed_message);
            }
            at_x([&] { append_vertex(cf, xb, yb); });
            up = cf;
            cf = nullptr;
            break;
        case 3:
            if (!down) {
                throw std::runtime_error(malformed_message);
            }
            if (e->bottom.y == yb) {
                append_vertex(down, xb, yb);
            }
            up = down;
            px = xb;
            break;
        case 4:
        case 11:
            start_contour(e, xb, yb);
            px = xb;
            cf = up;
            break;
        case 7:
            if (!down) {
                throw std::runtime_error(malformed_message);
            }
            append_vertex(down, xb, yb);
            px = xb;
            cf = down;
            down = nullptr;
            break;
        case 8:
            if (!down) {
                throw std::runtime_error(malformed_message);
            }
            prepend_vertex(down, xb, yb);
            px = xb;
            cf = down;
            break;
        case 10:
            if (!cf || !down) {
                throw std::runtime_error(malformed_message);
            }
            at_x([&] { append_vertex(cf, xb, yb); });
            join_before(cf, down);
            down = nullptr;
            start_contour(e, xb, yb);
            cf = up;
            break;
        case 12:
            if (!down) {
                throw std::runtime_error(malformed_message);
            }
            if (e->bottom.y == yb) {
                prepend_vertex(down, xb, yb);
            }
            up = down;
            px = xb;
            break;
        case 13:
            at_x([&] {
                if (cf) {
                    prepend_vertex(cf, xb, yb);
                }
            });
            up = cf;
            cf = nullptr;
            break;
        case 14:
            if (!cf || !down) {
                throw std::runtime_error(malformed_message);
            }
            at_x([&] { append_vertex(cf, xb, yb); });
            join_before(cf, down);
            cf = nullptr;
            down = nullptr;
            break;
        default:
            break;
        }
    }
    order_.resize(kept);
    return true;
}

void area_sweep::finish_edge(edge_record* e, double yb, bool has_next, double yt, double& previous_xt, size_t& kept)
{
    edge_record* next = e->next;
    if (e->top.y == yb) {
        edge_record* prev = e->prev;
        if (prev) {
            prev->next = next;
        } else {
            active_ = next;
        }
        if (next) {
            next->prev = prev;
        }
        if (e->bundle[below] == bundle_head && prev && prev->bundle[below] == bundle_tail) {
            prev->contour[below] = e->contour[below];
            prev->bundle[below] = single;
            if (prev->prev && prev->prev->bundle[below] == bundle_tail) {
                prev->bundle[below] = bundle_head;
            }
        }
        return;
    }
    order_[kept++] = e;
    if (has_next) {
        // An edge of subnormal height has no finite slope; its x at yt is then taken by the
        // share of its height, which lies in [0, 1].
        e->xt = e->top.y == yt        ? e->top.x
                : std::isfinite(e->dx) ? e->bottom.x + e->dx * (yt - e->bottom.y)
                                       : e->bottom.x + (e->top.x - e->bottom.x) *
                                                           ((yt - e->bottom.y) / (e->top.y - e->bottom.y));
        // The crossing search enters edges in this order and finds a crossing only where an
        // edge's top x lies left of an earlier one's (a NaN never passes this test).
        crossings_possible_ = crossings_possible_ || !(previous_xt <= e->xt);
        previous_xt = e->xt;
    }
}

void area_sweep::find_crossings(double dy)
{
    crossings_.clear();
    crossing_head_ = -1;
    candidates_.clear();
    candidate_index_.clear();
    stale_first_ = order_.size();
    stale_last_ = 0;
    bool finite = true;
    for (size_t k = 0; k < order_.size(); ++k) {
        edge_record* e = order_[k];
        if (e->bundle[above] == bundle_head || e->present[above][0] || e->present[above][1]) {
            candidates_.push_back(e);
            candidate_index_.push_back(k);
            finite = finite && std::isfinite(e->xt);
        }
    }
    // Two edges cross inside the beam only where their order by top x differs from their order
    // in the table. Where every top x left of a place is at most every top x right of it, no
    // crossing spans that place, and the insertion search stops there for every edge to the
    // right (it meets a node whose top x is not greater than its own). The runs between such
    // places are therefore searched each on its own, and runs of one edge, most of them, not
    // at all. A top x that is not finite makes the whole table one run.
    const size_t n = candidates_.size();
    suffix_min_.resize(n + 1);
    suffix_min_[n] = DBL_MAX;
    for (size_t i = n; i-- > 0;) {
        suffix_min_[i] = std::min(candidates_[i]->xt, suffix_min_[i + 1]);
    }
    size_t start = 0;
    double prefix_max = -DBL_MAX;
    for (size_t i = 0; i < n; ++i) {
        prefix_max = std::max(prefix_max, candidates_[i]->xt);
        if (finite && i + 1 < n && !(prefix_max <= suffix_min_[i + 1])) {
            continue;
        }
        if (!finite && i + 1 < n) {
            continue;
        }
        if (i > start) {
            sorted_.clear();
            sorted_head_ = -1;
            const size_t found = crossings_.size();
            for (size_t k = start; k <= i; ++k) {
                add_sorted_edge(candidates_[k], dy);
            }
            if (crossings_.size() > found) {
                stale_first_ = std::min(stale_first_, candidate_index_[start]);
                stale_last_ = std::max(stale_last_, candidate_index_[i]);
            }
        }
        start = i + 1;
    }
}

void area_sweep::add_sorted_edge(edge_record* edge, double dy)
{
    // The list runs from the most recently entered node (rightmost at the top of the beam)
    // through prev links; an edge entering passes every node whose top x lies right of its own,
    // and each such pass is a crossing inside the beam.
    int32_t parent = -1;
    int32_t at = sorted_head_;
    auto link = [&](int32_t node) {
        if (parent < 0) {
            sorted_head_ = node;
        } else {
            sorted_[static_cast<size_t>(parent)].prev = node;
        }
    };
    while (at >= 0) {
        const sorted_edge s = sorted_[static_cast<size_t>(at)];
        const double den = (s.xt - s.xb) - (edge->xt - edge->xb);
        // Spans that differ by no more than the rounding of the x values are parallel within
        // the beam. The bound is relative: a fixed one would drop real crossings in thin beams
        // of small coordinates and keep noise as crossings for large ones.
        const double rounding = 8.0 * DBL_EPSILON *
                                (std::fabs(s.xb) + std::fabs(s.xt) + std::fabs(edge->xb) + std::fabs(edge->xt));
        // Equal slopes mean parallel edges only where the slopes are finite: two edges of
        // subnormal height both have an infinite one, and may still cross.
        const bool parallel = std::isfinite(edge->dx) && edge->dx == s.dx;
        if (s.xt <= edge->xt || parallel || std::fabs(den) <= rounding) {
            break;
        }
        const double r = std::clamp((edge->xb - s.xb) / den, 0.0, 1.0);
        add_crossing(s.edge, edge, s.xb + r * (s.xt - s.xb), r * dy);
        parent = at;
        at = s.prev;
    }
    sorted_.push_back(sorted_edge{edge, edge->xb, edge->xt, edge->dx, at});
    link(static_cast<int32_t>(sorted_.size() - 1));
}

void area_sweep::add_crossing(edge_record* e0, edge_record* e1, double x, double y)
{
    int32_t parent = -1;
    int32_t at = crossing_head_;
    while (at >= 0 && crossings_[static_cast<size_t>(at)].y <= y) {
        parent = at;
        at = crossings_[static_cast<size_t>(at)].next;
    }
    crossings_.push_back(crossing{e0, e1, x, y, at});
    const auto node = static_cast<int32_t>(crossings_.size() - 1);
    if (parent < 0) {
        crossing_head_ = node;
    } else {
        crossings_[static_cast<size_t>(parent)].next = node;
    }
}

void area_sweep::order_crossings()
{
    // The crossings found are the pairs of candidates whose order at the top of the beam is the
    // reverse of their order at its bottom. Sorted by height they are a valid sequence of swaps
    // of neighbours only when no two of them share a height: where three or more edges pass
    // through one point, or crossings a few units in the last place apart are rounded out of
    // order, a swap would reach over an edge still between the two. Each step therefore takes
    // the first crossing, by height, of two edges that are neighbours then; while inverted
    // pairs remain, some neighbouring pair is inverted, so each step finds one.
    if (crossing_head_ < 0 || crossings_[static_cast<size_t>(crossing_head_)].next < 0) {
        return;
    }
    std::vector<int32_t> list;
    for (int32_t at = crossing_head_; at >= 0; at = crossings_[static_cast<size_t>(at)].next) {
        list.push_back(at);
    }
    std::vector<edge_record*> sequence = candidates_;
    std::map<const edge_record*, size_t> place;
    for (size_t k = 0; k < sequence.size(); ++k) {
        place[sequence[k]] = k;
    }
    auto neighbours = [&](int32_t c) {
        const crossing& x = crossings_[static_cast<size_t>(c)];
        return place[x.e1] == place[x.e0] + 1;
    };
    for (size_t i = 0; i < list.size(); ++i) {
        size_t j = i;
        while (j < list.size() && !neighbours(list[j])) {
            ++j;
        }
        if (j == list.size()) {
            break; // not a set of inversions (edges taken as parallel); left in height order
        }
        std::rotate(list.begin() + static_cast<std::ptrdiff_t>(i), list.begin() + static_cast<std::ptrdiff_t>(j),
                    list.begin() + static_cast<std::ptrdiff_t>(j) + 1);
        const crossing& x = crossings_[static_cast<size_t>(list[i])];
        const size_t k = place[x.e0];
        std::swap(sequence[k], sequence[k + 1]);
        place[sequence[k]] = k;
        place[sequence[k + 1]] = k + 1;
    }
    crossing_head_ = list.front();
    for (size_t i = 0; i < list.size(); ++i) {
        crossings_[static_cast<size_t>(list[i])].next = i + 1 < list.size() ? list[i + 1] : -1;
    }
}

void area_sweep::process_crossings(double yb)
{
    order_stale_ = order_stale_ || crossing_head_ >= 0;
    for (int32_t at = crossing_head_; at >= 0; at = crossings_[static_cast<size_t>(at)].next) {
        const crossing c = crossings_[static_cast<size_t>(at)];
        edge_record* e0 = c.e0;
        edge_record* e1 = c.e1;
        const double ix = c.x;
        const double iy = yb + c.y;
        const bool e0_present = e0->present[above][0] || e0->present[above][1];
        const bool e1_present = e1->present[above][0] || e1->present[above][1];
        if (e0_present && e1_present) {
            partial_contour* p = e0->contour[above];
            partial_contour* q = e1->contour[above];
            int quadrant[4][2];
            for (int k = 0; k < 2; ++k) {
                const int a0 = e0->present[above][k];
                const int a1 = e1->present[above][k];
                const int in = (a0 && !e0->side[k]) || (a1 && e1->side[k]) ||
                               (!a0 && !a1 && e0->side[k] && e1->side[k]);
                quadrant[0][k] = in;
                quadrant[1][k] = in ^ a0;
                quadrant[2][k] = in ^ a0 ^ a1;
                quadrant[3][k] = in ^ a1;
            }
            int cls = 0;
            for (int i = 0; i < 4; ++i) {
                cls |= combine(quadrant[i][0], quadrant[i][1]) << i;
            }
            switch (cls) {
            case 1:
                if (p && q) {
                    prepend_vertex(p, ix, iy);
                    join_after(p, q);
                    e0->contour[above] = nullptr;
                    e1->contour[above] = nullptr;
                }
                break;
            case 2:
                if (p) {
                    append_vertex(p, ix, iy);
                    e1->contour[above] = p;
                    e0->contour[above] = nullptr;
                }
                break;
            case 4:
            case 11:
                start_contour(e0, ix, iy);
                e1->contour[above] = e0->contour[above];
                break;
            case 5:
                if (p && q) {
                    prepend_vertex(p, ix, iy);
                    join_after(p, q);
                    start_contour(e0, ix, iy);
                    e1->contour[above] = e0->contour[above];
                }
                break;
            case 7:
                if (q) {
                    append_vertex(q, ix, iy);
                    e0->contour[above] = q;
                    e1->contour[above] = nullptr;
                }
                break;
            case 8:
                if (q) {
                    prepend_vertex(q, ix, iy);
                    e0->contour[above] = q;
                    e1->contour[above] = nullptr;
                }
                break;
            case 10:
                if (p && q) {
                    append_vertex(p, ix, iy);
                    join_before(p, q);
                    start_contour(e0, ix, iy);
                    e1->contour[above] = e0->contour[above];
                }
                break;
            case 13:
                if (p) {
                    prepend_vertex(p, ix, iy);
                    e1->contour[above] = p;
                    e0->contour[above] = nullptr;
                }
                break;
            case 14:
                if (p && q) {
                    append_vertex(p, ix, iy);
                    join_before(p, q);
                    e0->contour[above] = nullptr;
                    e1->contour[above] = nullptr;
                }
                break;
            default:
                break;
            }
        }
        for (int k = 0; k < 2; ++k) {
            if (e0->present[above][k]) {
                e1->side[k] ^= 1;
            }
            if (e1->present[above][k]) {
                e0->side[k] ^= 1;
            }
        }
        swap_active(e0, e1);
    }
}

void area_sweep::swap_active(edge_record* e0, edge_record* e1)
{
    // The crossing order guarantees that only tails of e1's bundle lie between e0 and e1.
    // Rounding in nearly parallel edges can break that; relinking then would corrupt the
    // table, so it is refused as malformed input.
    for (edge_record* between = e0->next; between != e1; between = between->next) {
        if (!between || between->bundle[above] == bundle_head || between->present[above][0] ||
            between->present[above][1]) {
            throw std::runtime_error(malformed_message);
        }
    }
    edge_record* prev = e0->prev;
    edge_record* next = e1->next;
    if (next) {
        next->prev = e0;
    }
    if (e0->bundle[above] == bundle_head) {
        do {
            prev = prev ? prev->prev : nullptr;
        } while (prev && prev->bundle[above] == bundle_tail);
    }
    if (!prev) {
        active_->prev = e1;
        e1->next = active_;
        active_ = e0->next;
    } else {
        prev->next->prev = e1;
        e1->next = prev->next;
        prev->next = e0->next;
    }
    e0->next->prev = prev;
    e1->next->prev = e1;
    e0->next = next;
}

void area_sweep::close_beam(double yt)
{
    if (order_stale_) {
        reload_order();
    }
    for (edge_record*& slot : order_) {
        edge_record* e = slot;
        edge_record* next = e->next;
        edge_record* successor = e->successor;
        if (e->top.y == yt && successor) {
            successor->contour[below] = e->contour[above];
            successor->bundle[below] = e->bundle[above];
            successor->present[below][0] = e->present[above][0];
            successor->present[below][1] = e->present[above][1];
            edge_record* prev = e->prev;
            successor->prev = prev;
            successor->next = next;
            if (prev) {
                prev->next = successor;
            } else {
                active_ = successor;
            }
            if (next) {
                next->prev = successor;
            }
            slot = successor;
            successor->contour[above] = nullptr;
        } else {
            e->contour[below] = e->contour[above];
            e->bundle[below] = e->bundle[above];
            e->present[below][0] = e->present[above][0];
            e->present[below][1] = e->present[above][1];
            e->xb = e->xt;
        }
        e->contour[above] = nullptr;
    }
}

bool area_sweep::run()
{
    std::sort(beams_.begin(), beams_.end());
    beams_.erase(std::unique(beams_.begin(), beams_.end()), beams_.end());
    const local_minimum* minimum = minima_;
    parity_[clip_operand] = op_ == area_operation::difference ? 1 : 0;
    parity_[subject_operand] = 0;
    for (size_t i = 0; i < beams_.size(); ++i) {
        const double yb = beams_[i];
        const bool has_next = i + 1 < beams_.size();
        const double yt = has_next ? beams_[i + 1] : yb;
        if (minimum && minimum->y == yb) {
            for (edge_record* bound = minimum->first_bound; bound;) {
                edge_record* next_bound = bound->next_bound;
                insert_active(bound);
                bound = next_bound;
            }
            minimum = minimum->next;
        }
        // The pass also takes out the edges that end here and moves the others to the top.
        if (!edge_pass(yb, has_next, yt)) {
            return false;
        }
        if (!has_next) {
            break;
        }
        if (crossings_possible_) {
            find_crossings(yt - yb);
            order_crossings();
            process_crossings(yb);
        }
        close_beam(yt);
    }
    return true;
}

void area_sweep::start_contour(edge_record* edge, double x, double y)
{
    vertex_store_.push_back(vertex_node{x, y, nullptr});
    contour_store_.push_back(partial_contour{});
    partial_contour* c = &contour_store_.back();
    c->left = c->right = &vertex_store_.back();
    c->parent = c;
    c->next = output_;
    output_ = c;
    edge->contour[above] = c;
}

void area_sweep::prepend_vertex(partial_contour* c, double x, double y)
{
    partial_contour* o = owner(c);
    vertex_store_.push_back(vertex_node{x, y, o->left});
    o->left = &vertex_store_.back();
}

void area_sweep::append_vertex(partial_contour* c, double x, double y)
{
    partial_contour* o = owner(c);
    vertex_store_.push_back(vertex_node{x, y, nullptr});
    o->right->next = &vertex_store_.back();
    o->right = &vertex_store_.back();
}

partial_contour* area_sweep::owner(partial_contour* c)
{
    while (c->parent != c) {
        c->parent = c->parent->parent;
        c = c->parent;
    }
    return c;
}

void area_sweep::join_after(partial_contour* p, partial_contour* q)
{
    partial_contour* po = owner(p);
    partial_contour* qo = owner(q);
    qo->hole = false;
    if (po != qo) {
        qo->right->next = po->left;
        qo->right = po->right;
        po->parent = qo;
    }
}

void area_sweep::join_before(partial_contour* p, partial_contour* q)
{
    partial_contour* po = owner(p);
    partial_contour* qo = owner(q);
    qo->hole = true;
    if (po != qo) {
        po->right->next = qo->left;
        qo->left = po->left;
        po->parent = qo;
    }
}

void area_sweep::collect(area_rings& result) const
{
    result.clear();
    for (const partial_contour* c = output_; c; c = c->next) {
        if (c->parent != c) {
            continue;
        }
        const partial_contour* o = c;
        area_ring ring;
        for (const vertex_node* v = o->left; v; v = v->next) {
            ring.points.push_back(point_2d{v->x, v->y});
            if (v == o->right) {
                break;
            }
        }
        if (ring.points.size() <= 2) {
            continue;
        }
        ring.is_hole = o->hole;
        const double a = ring_area(ring);
        if ((!ring.is_hole && a >= 0.0) || (ring.is_hole && a < 0.0)) {
            std::reverse(ring.points.begin(), ring.points.end());
        }
        result.push_back(std::move(ring));
    }
}

bool has_repeated_point(const std::vector<point_2d>& points)
{
    std::vector<point_2d> sorted = points;
    std::sort(sorted.begin(), sorted.end(),
              [](const point_2d& a, const point_2d& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
}

// A ring that passes one point twice is split there: the loop in between becomes a ring of its
// own, a hole exactly when its signed area is not negative.
void split_at_repeated_points(area_rings& rings)
{
    for (size_t r = 0; r < rings.size(); ++r) {
        if (!has_repeated_point(rings[r].points)) {
            continue;
        }
        for (size_t q = 0; q < rings[r].points.size(); ++q) {
            std::vector<point_2d>& points = rings[r].points;
            const auto found = std::find(points.begin() + static_cast<std::ptrdiff_t>(q) + 1, points.end(),
                                         points[q]);
            if (found == points.end()) {
                continue;
            }
            area_ring loop;
            loop.points.assign(points.begin() + static_cast<std::ptrdiff_t>(q), found);
            points.erase(points.begin() + static_cast<std::ptrdiff_t>(q), found);
            loop.is_hole = loop.points.size() < 3 || ring_area(loop) >= 0.0;
            rings.push_back(std::move(loop));
            --q; // the scan continues at the same position
        }
    }
    rings.erase(std::remove_if(rings.begin(), rings.end(), [](const area_ring& r) { return r.points.size() < 3; }),
                rings.end());
}

void check_finite(const area_rings& rings)
{
    for (const area_ring& ring : rings) {
        for (const point_2d& p : ring.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                throw std::runtime_error("area coordinate is not a finite number");
            }
        }
    }
}

} // namespace

void area_boolean_operation(area_operation op, const area_rings& subject, const area_rings& clip,
                            area_rings& result)
{
    const bool subtractive = op == area_operation::intersection || op == area_operation::difference;
    if ((subject.empty() && (clip.empty() || subtractive)) ||
        (clip.empty() && op == area_operation::intersection)) {
        result.clear();
        return;
    }
    check_finite(subject);
    check_finite(clip);
    area_sweep sweep(op);
    if (!clip.empty()) {
        sweep.add_operand(clip, clip_operand);
    }
    if (!subject.empty()) {
        sweep.add_operand(subject, subject_operand);
    }
    if (!sweep.has_minima()) {
        result.clear();
        return;
    }
    if (!sweep.run()) {
        return;
    }
    area_rings rings;
    sweep.collect(rings);
    split_at_repeated_points(rings);
    result = std::move(rings);
}

bool area_overlaps(const area_rings& a, const area_rings& b)
{
    if (a.empty() || b.empty()) {
        return false;
    }
    area_rings intersection;
    area_boolean_operation(area_operation::intersection, a, b, intersection);
    return !intersection.empty();
}

area_rings area_intersection(const area_rings& a, const area_rings& b)
{
    area_rings r;
    area_boolean_operation(area_operation::intersection, a, b, r);
    return r;
}

area_rings area_difference(const area_rings& a, const area_rings& b)
{
    area_rings r;
    area_boolean_operation(area_operation::difference, a, b, r);
    return r;
}

area_rings area_exclusive_or(const area_rings& a, const area_rings& b)
{
    area_rings r;
    area_boolean_operation(area_operation::exclusive_or, a, b, r);
    return r;
}

area_rings area_union(const area_rings& a, const area_rings& b)
{
    area_rings r;
    area_boolean_operation(area_operation::union_, a, b, r);
    return r;
}

} // namespace Vexlo::cg
