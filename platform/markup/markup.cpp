#include "platform/markup/markup.h"

#include <expat.h>

#include <climits>

namespace {

struct ParseState {
    std::vector<CMarkup::Element>* elements;
    std::vector<int> open;
};

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char**)
{
    auto* state = static_cast<ParseState*>(data);
    CMarkup::Element element;
    element.name = name;
    element.parent = state->open.empty() ? -1 : state->open.back();
    state->elements->push_back(element);
    state->open.push_back(static_cast<int>(state->elements->size()) - 1);
}

void XMLCALL on_end(void* data, const XML_Char*)
{
    static_cast<ParseState*>(data)->open.pop_back();
}

} // namespace

bool CMarkup::SetDoc(const char* text)
{
    m_doc = CString(text ? text : "");
    m_elements.clear();
    ResetPos();
    // Bytes are 8-bit characters whatever the declaration says.
    XML_Parser parser = XML_ParserCreate("ISO-8859-1");
    if (parser == nullptr) {
        m_well_formed = false;
        return false;
    }
    ParseState state{&m_elements, {}};
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, on_start, on_end);
    const std::string bytes(m_doc.GetString(), static_cast<size_t>(m_doc.GetLength()));
    bool ok = true;
    size_t done = 0;
    do {
        const size_t chunk = std::min<size_t>(bytes.size() - done, INT_MAX / 2);
        const bool last = done + chunk == bytes.size();
        ok = XML_Parse(parser, bytes.data() + done, static_cast<int>(chunk), last ? 1 : 0) == XML_STATUS_OK;
        done += chunk;
    } while (ok && done < bytes.size());
    XML_ParserFree(parser);
    m_well_formed = ok && !m_elements.empty();
    if (!m_well_formed) {
        m_elements.clear();
    }
    return m_well_formed;
}

bool CMarkup::FindElem(const char* name)
{
    for (int i = m_current + 1; i < static_cast<int>(m_elements.size()); ++i) {
        if (m_elements[static_cast<size_t>(i)].parent == m_parent &&
            (name == nullptr || *name == 0 || m_elements[static_cast<size_t>(i)].name == name)) {
            m_current = i;
            return true;
        }
    }
    return false;
}

bool CMarkup::IntoElem()
{
    if (m_current < 0) {
        return false;
    }
    m_parent = m_current;
    return true;
}

bool CMarkup::OutOfElem()
{
    if (m_parent < 0) {
        return false;
    }
    m_current = m_parent;
    m_parent = m_elements[static_cast<size_t>(m_parent)].parent;
    return true;
}

CString CMarkup::GetTagName() const
{
    return m_current < 0 ? CString() : CString(m_elements[static_cast<size_t>(m_current)].name.c_str());
}

void CMarkup::ResetPos()
{
    m_parent = -1;
    m_current = -1;
}
