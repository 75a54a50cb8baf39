// Two small serialisable classes for the archive tests.
#pragma once

#include "platform/mfc/archive.h"

class CTestPoint : public CObject {
    DECLARE_SERIAL(CTestPoint)

public:
    CTestPoint() = default;
    CTestPoint(int x, int y) : m_x(x), m_y(y) {}
    void Serialize(CArchive& ar) override;

    int m_x = 0;
    int m_y = 0;
};

// Owns its child; `other` is a reference it does not own. Versionable: schema 2 had no `other`.
class CTestNode : public CObject {
    DECLARE_SERIAL(CTestNode)

public:
    CTestNode() = default;
    ~CTestNode() override { delete m_child; }
    void Serialize(CArchive& ar) override;

    CString m_name;
    CTestPoint* m_child = nullptr;
    CObject* m_other = nullptr;
    UINT m_loadedSchema = 0;
};
