// The recording run's configuration the writer tests share, with the values a survey would
// have: one multibeam system with one transducer, metres, a survey line along the vessel's
// track.
#pragma once

#include "recording/spd2_writer/dtm_writer_spd2.h"

#include <cstdint>

namespace spd2_writer_test {

inline constexpr int32_t kSystem = 4000;
inline constexpr int32_t kTransducer = 1;

class RunConfiguration : public Vexlo::ResWriter::IConfiguration {
public:
    RunConfiguration()
    {
        meta.configuration.project_name = "Harbour";
        meta.configuration.user_name = "surveyor";
        Vexlo::Spd2::CSystem system;
        system.name = "Multibeam";
        system.system_id = kSystem;
        system.type = 1;
        Vexlo::Spd2::CTransducer transducer;
        transducer.system_id = kSystem;
        transducer.transducer_id = kTransducer;
        transducer.node_id = 3;
        system.AddTransducer(transducer);
        meta.systems.push_back(system);
        meta.recording_id.split_sequence = 2;
        line.AddPoint(512000.0, 5786000.0, 0.0);
        line.AddPoint(512000.0 + 707.1, 5786000.0 + 707.1, 0.0);
    }
    double GetMetersPerUnit() const override { return metres; }
    int32_t GetBeamSelectionMode() const override { return mode; }
    const Vexlo::CSurveyLine* GetSurveyLine() const override { return &line; }
    Vexlo::Spd2::MetaData CreateMetaData() const override { return meta; }

    double metres = 1.0;
    int32_t mode = 0;
    Vexlo::CSurveyLine line;
    Vexlo::Spd2::MetaData meta;
};

} // namespace spd2_writer_test
