// Loads texts, containers and objects (class-tag protocol) through a loading CArchive over a
// CMemFile from arbitrary bytes. The input is a sequence of items, each an operation byte
// followed by what that operation reads:
//   0 text, 1 any object, 2 a node object, 3 text array, 4 DWORD array, 5 text-to-DWORD map,
//   6 object array, 7 a text line, anything else: a raw Read of that many bytes.
// Whatever loaded is stored again through a storing archive. Every archive error must surface
// as an exception of the classic layer; nothing may crash, leak or allocate without bound: the
// objects the archive created are freed from its list of loaded objects.
#include "platform/mfc/afx.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <vector>

namespace fuzz_archive {

class CFuzzPoint : public CObject {
    DECLARE_SERIAL(CFuzzPoint)

public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_x << m_y;
        } else {
            ar >> m_x >> m_y;
        }
    }

    LONG m_x = 0;
    LONG m_y = 0;
};

// Schema 2 added the link and the point list.
class CFuzzNode : public CObject {
    DECLARE_SERIAL(CFuzzNode)

public:
    void Serialize(CArchive& ar) override
    {
        if (ar.IsStoring()) {
            ar << m_name << m_child << m_link;
            m_points.Serialize(ar);
            return;
        }
        const UINT schema = ar.GetObjectSchema();
        ar >> m_name >> m_child;
        if (schema >= 2) {
            CFuzzPoint* point = nullptr;
            ar >> point;
            m_link = point;
            m_points.Serialize(ar);
        }
    }

    CString m_name;
    CObject* m_child = nullptr;
    CObject* m_link = nullptr;
    CObArray m_points;
};

IMPLEMENT_SERIAL(CFuzzPoint, CObject, 1)
IMPLEMENT_SERIAL(CFuzzNode, CObject, 2 | VERSIONABLE_SCHEMA)

struct Loaded {
    std::vector<CString> texts;
    std::vector<CObject*> objects;
    CStringArray text_arrays;
    CDWordArray dwords;
    CMap<CString, const char*, DWORD, DWORD> map;
};

void load_items(CArchive& ar, Loaded& out)
{
    for (;;) {
        BYTE op = 0;
        if (ar.Read(&op, 1) != 1) {
            return;
        }
        switch (op) {
        case 0: {
            CString s;
            ar >> s;
            out.texts.push_back(s);
            break;
        }
        case 1:
            out.objects.push_back(ar.ReadObject(nullptr));
            break;
        case 2: {
            CFuzzNode* node = nullptr;
            ar >> node;
            out.objects.push_back(node);
            break;
        }
        case 3:
            out.text_arrays.Serialize(ar);
            break;
        case 4:
            out.dwords.Serialize(ar);
            break;
        case 5:
            out.map.Serialize(ar);
            break;
        case 6: {
            CObArray objects;
            objects.Serialize(ar);
            for (CObject* o : objects) {
                out.objects.push_back(o);
            }
            break;
        }
        case 7: {
            CString line;
            ar.ReadString(line);
            out.texts.push_back(line);
            break;
        }
        default: {
            BYTE raw[256];
            ar.Read(raw, op);
            break;
        }
        }
    }
}

void store_items(const Loaded& in)
{
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    for (const CString& s : in.texts) {
        ar << s;
    }
    for (CObject* o : in.objects) {
        ar << o;
    }
    const_cast<CStringArray&>(in.text_arrays).Serialize(ar);
    const_cast<CDWordArray&>(in.dwords).Serialize(ar);
    const_cast<CMap<CString, const char*, DWORD, DWORD>&>(in.map).Serialize(ar);
    ar.Close();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace fuzz_archive;
    if (size > 1 << 20) {
        return 0;
    }
    std::vector<BYTE> bytes(data, data + size);
    Loaded loaded;
    // Every object the archive created, library classes loaded by name included, whatever
    // links the input made between them (no class here owns the objects it points to).
    std::vector<CObject*> created;
    try {
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        try {
            load_items(ar, loaded);
            ar.Close();
        } catch (CException*) {
            created = ar.GetLoadedObjects();
            throw;
        }
        created = ar.GetLoadedObjects();
        store_items(loaded);
    } catch (CException* e) {
        e->Delete();
    }
    for (CObject* o : std::set<CObject*>(created.begin(), created.end())) {
        delete o;
    }
    return 0;
}
