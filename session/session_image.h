// The session image: the MFC archive of a session with every part, as the host publishes it in
// block 1 of its session buffer. Parsing it needs no channel;
// the buffer that carries it is read in session/host.
#pragma once

#include "session/session.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Parses a session image (a private copy of the bytes) into the session; false, the session then
// partly read and to be discarded, when the image is damaged, cut off, of an unknown schema or
// too large to hold. Never throws.
bool ParseSessionImage(const uint8_t* data, size_t size, CSession& session, std::string* reason = nullptr);
