// The peer's terminals: real shells on pseudo-terminals of this machine, one per terminal id of a
// session. Their output goes to the session as "terminal_response" events (Base64 of UTF-8, cut
// only between whole characters); a shell that ends reports its exit code. When the peer's session
// toggle "terminal-persistent" is on, the terminals of a session that closes are kept, with the
// latest output held back (bounded), and a later session of that peer takes them over.
//
// Switches, read from the environment at each open (tests and demonstrations):
//   PENDRELL_TERMINAL_SHELL  "echo": a built-in echo loop (no shell; reports each size change as
//                            "[size <rows>x<cols>]"), or the path of the program to run; unset:
//                            the user's shell, else /bin/sh.
//   PENDRELL_TERMINAL_FAULT  "open_fail" (the open is refused), "no_answer" (the open call is
//                            never answered), "byte_list" (output as lists of byte values),
//                            "invalid_utf8" (a chunk with malformed UTF-8 after the open),
//                            "burst" (20000 characters right after the open).
#pragma once

#include <string>

namespace pendrell::core {

// The session closed: its terminals are kept for the peer when its toggle "terminal-persistent"
// is on, else their shells end. Any thread.
void closeSessionTerminals(const std::string& sessionId, const std::string& peerId);

}  // namespace pendrell::core
