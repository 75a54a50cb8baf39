/*
 * Checks that each listed record type, taken as a bit position, is set in kTmMaskAll.
 */
#include "cad/engine/engine_model.h"
#include "cad/engine/tm_engine.h"

#include <gtest/gtest.h>

TEST(TmEngineHeader, EveryRecordTypeIsInTheAllMask)
{
    for (int32_t type : {kTmPoint, kTmPline, kTmText, kTmSet, kTmTable, kTmAttribute, kTmBlock}) {
        EXPECT_NE(kTmMaskAll & (1 << type), 0) << type;
    }
}
