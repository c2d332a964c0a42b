// What the LAN source and its clients say to each other: plain HTTP/1.1 over
// TLS 1.3. Pairing posts the code and answers a device token; every other
// request carries that token as a bearer token.
#pragma once

namespace pelmora::core::sync::lan::protocol {

inline constexpr char kPair[] = "/v1/pair";       // POST, body: the code; answer: the token
inline constexpr char kList[] = "/v1/list";       // GET ?prefix=...; answer: "<revision> <path>\n" lines
inline constexpr char kObjects[] = "/v1/objects/"; // GET, PUT, DELETE + relative path; X-Revision header
                                                   // PUT with If-None-Match: * only creates (412 if present)
inline constexpr char kFlush[] = "/v1/flush";     // POST
inline constexpr char kProbe[] = "/v1/probe";     // GET
inline constexpr char kRevisionHeader[] = "X-Revision";

} // namespace pelmora::core::sync::lan::protocol
