/*
 * Turns the raw bytes of an archived session into a CSession, through an MFC load archive over a
 * memory file. The session is filled first and judged afterwards, by its schema number and by
 * whether the read was complete. The failures handled here, thrown or found, end in false with a
 * reason for the caller.
 */
#include "session/session_image.h"

#include "foundation/files/byte_array_file.h"
#include "platform/mfc/exceptions.h"

#include <exception>
#include <new>
#include <vector>

bool ParseSessionImage(const uint8_t* data, size_t size, CSession& session, std::string* reason)
{
    auto refuse = [&](const char* why) {
        if (reason != nullptr) {
            *reason = why;
        }
        return false;
    };
    try {
        std::vector<unsigned char> copy(data, data + size);
        ByteVectorFile file(4096);
        file.Attach(copy, false);
        CArchive ar(&file, CArchive::load, 4096);
        session.m_nPartMask = 0xFFFF;
        session.Serialize(ar);
        ar.Close();
        file.Detach();
        if (session.m_nSchema < 5 || session.m_nSchema > CSession::kSchema) {
            return refuse("unknown session schema");
        }
        if (!session.WasLastReadComplete()) {
            return refuse("damaged or cut-off session image");
        }
        if (reason != nullptr) {
            reason->clear();
        }
        return true;
    } catch (const Vexlo::IArchiveException&) {
        return refuse("survey line of an unknown version");
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one.
        return refuse("session image too large to hold");
    } catch (CException* e) {
        e->Delete();
        return refuse("damaged or cut-off session image");
    } catch (const std::exception&) {
        return refuse("damaged session image");
    }
}
