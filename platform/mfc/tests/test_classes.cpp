/*
 * Defines how the two test classes are stored and loaded; loading must read the fields in the
 * order in which they were stored.
 */
#include "test_classes.h"

IMPLEMENT_SERIAL(CTestPoint, CObject, 1)
IMPLEMENT_SERIAL(CTestNode, CObject, 3 | VERSIONABLE_SCHEMA)

void CTestPoint::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_x << m_y;
    } else {
        ar >> m_x >> m_y;
    }
}

void CTestNode::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_name << m_child << m_other;
        return;
    }
    m_loadedSchema = ar.GetObjectSchema();
    ar >> m_name >> m_child;
    // For older data m_other keeps its null default.
    if (m_loadedSchema >= 3) {
        ar >> m_other;
    }
}
