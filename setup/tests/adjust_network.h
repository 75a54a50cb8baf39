// Test support: a small set-up network (objects, nodes, systems, observations, node links) and
// computation definitions over it, built field by field.
#pragma once

#include "setup/adjust/adjust_def.h"
#include "setup/adjust/adjust_def_list.h"
#include "setup/headers/hdr_list.h"
#include "setup/deflists/node_def_list.h"
#include "setup/deflists/obj_def_list.h"
#include "setup/deflists/obs_def_list.h"
#include "setup/records/record_bytes.h"
#include "setup/records/record_helpers.h"
#include "setup/deflists/sys_def_list.h"

#include <cstring>
#include <memory>

namespace adjust_test {

struct Network {
    CObsDefList observations;
    CNodeDefList nodes;
    CSysDefList systems;
    CObjDefList objects;
    CHdrList headers;

    sObjDef* object(int32_t id, int32_t type)
    {
        sObjDef r{};
        InitObjectDefinition(r);
        r.nObjectId = id;
        r.nType = type;
        return objects.AddCopy(r);
    }
    // The node's link number is its id + 1000.
    sNodeDef* node(int32_t id, int32_t type, int32_t object)
    {
        sNodeDef r{};
        r.nId = id;
        r.nNumber = id + 1000;
        r.nType = type;
        r.nObjectId = object;
        return nodes.AddCopy(r);
    }
    sSysDef* system(int32_t id, int32_t type)
    {
        sSysDef r{};
        r.nSystemId = id;
        r.nType = type;
        return systems.AddCopy(r);
    }
    sObsDef* obs(int32_t id, int32_t type, int32_t system, int32_t node_a, int32_t node_b, float time_limit = 5.0f)
    {
        sObsDef r{};
        r.nId = id;
        r.nType = type;
        r.nSystemId = system;
        r.nNodeA = node_a;
        r.nNodeB = node_b;
        r.nAttr1 = 25;
        r.fAttr1 = 0.5f;
        r.fTypeValue = time_limit;
        return observations.AddCopy(r);
    }
    // A Node Link header record between two nodes (by id).
    void link(int32_t node_a, int32_t node_b)
    {
        uint8_t r[112] = {};
        setup_record::set_i32(r, 0, node_a + 1000);
        setup_record::set_i32(r, 4, node_b + 1000);
        headers.AddRecord(230, sizeof r, r, -1);
    }
    std::unique_ptr<CAdjustDef> definition(int32_t id, IPositionFilterList* filters = nullptr,
                                           const ITideObservationSources* tides = nullptr)
    {
        auto d = std::make_unique<CAdjustDef>(id, "Computation");
        d->SetLists(&objects, &systems, &observations, &nodes, filters, tides);
        return d;
    }
};

// Adds an entry of the observation with the usage; returns it.
inline sAdjObs* entry(CAdjustDef& d, const sObsDef* o, int32_t usage)
{
    sAdjObs* e = d.MakeObservationEntry(o);
    e->rec.nUsage = usage;
    if (!d.AddObservation(e)) {
        delete e;
        return d.FindObservation(o);
    }
    return e;
}

} // namespace adjust_test
