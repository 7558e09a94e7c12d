#pragma once

#include <string>

namespace camlink {

// Where one camera stream is and who may see it.
struct CameraAddress {
    std::string host;  // name or address, without path
    std::string path;  // without the leading '/', may be empty
    int port = 554;
    std::string user;
    std::string password;
};

// Splits the slot's address text "host[/path]" (a bracketed IPv6 literal allowed).
CameraAddress AddressFromSlot(const std::string& hostAndPath, int port, const std::string& user,
                              const std::string& password);
// The URL libavformat opens, credentials percent-encoded into it.
std::string RtspUrl(const CameraAddress& address);
// The same URL with the password left out, for trace lines.
std::string RedactedUrl(const CameraAddress& address);
// Splits "rtsp://user:password@host:port/path" (percent-escapes in the credentials
// decoded); false when the text is no rtsp:// address with a host.
bool SplitRtspUrl(const std::string& url, CameraAddress& address);

}  // namespace camlink
