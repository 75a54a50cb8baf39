// The traversal options of the computation set-up's topology (16 bytes): which link kinds it
// follows (bits 0, 1 and 2 of `kinds`), in which directions (1 forward, 2 backward), its flags
// (bit 1: accept nodes that fail the node test) and a value.
#pragma once

#include <cstddef>
#include <cstdint>

struct sTraversalOptions {
    int32_t kinds = 0;
    int32_t directions = 0;
    int32_t flags = 0;
    int32_t value = 0;

    // Copies with one field replaced.
    sTraversalOptions WithKinds(int32_t v) const { return {v, directions, flags, value}; }
    sTraversalOptions WithDirections(int32_t v) const { return {kinds, v, flags, value}; }
    sTraversalOptions WithFlags(int32_t v) const { return {kinds, directions, v, value}; }
    sTraversalOptions WithValue(int32_t v) const { return {kinds, directions, flags, v}; }

    void SetKindsBit2(bool on) { kinds = on ? (kinds | 4) : (kinds & ~4); }
    void SetAcceptFailedNodes(bool on) { flags = on ? (flags | 2) : (flags & ~2); }
    bool KindsBit0() const { return (kinds & 1) != 0; }
    bool KindsBit1() const { return (kinds & 2) != 0; }
    bool KindsBit2() const { return (kinds & 4) != 0; }
    bool AcceptsFailedNodes() const { return (flags & 2) != 0; }
    bool HasAllKinds(int32_t mask) const { return (kinds & mask) == mask; }
    bool HasAllDirections(int32_t mask) const { return (directions & mask) == mask; }
};
static_assert(sizeof(sTraversalOptions) == 16 && offsetof(sTraversalOptions, flags) == 8);
