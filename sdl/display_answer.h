// Whether an X display answers, asked before SDL opens it. Xlib waits for a
// server's first reply without a limit and through every signal, so a server
// that takes the connection and says nothing (stopped, or not a server at
// all) would hold the program before it ever starts. Here the places the
// display's name leads to are tried as Xlib tries them, each connection
// opened without waiting on it and sent the opening of a connection setup;
// any reply (even a refusal, an authorisation failure or a reset) shows that
// a server reads its connections, and SDL is let at it.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>
#include <vector>

namespace hosted {

// One place a display name leads to: a Unix socket (abstract, or in the file
// system), or a TCP host and port.
struct DisplayPlace {
  bool tcp = false;
  sockaddr_un local{};  // a Unix socket's address, and its length
  socklen_t localLength = 0;
  std::string host;  // TCP: the host's name or address ("localhost" for none)
  int port = 0;
  int family = AF_UNSPEC;  // TCP: AF_INET for "inet/", AF_INET6 for "inet6/"
};

// The places of a display name ("[protocol/][host]:number[.screen]"), in the
// order Xlib tries them: for a local display the abstract socket
// "@/tmp/.X11-unix/XN", that file, then TCP on localhost port 6000 + N.
// Empty for a name Xlib would not take either.
std::vector<DisplayPlace> DisplayPlaces(const std::string& name);

enum class DisplayStart {
  Go,      // a server answered, or no place took the connection: SDL finds out the rest
  Silent,  // a place took the connection (or kept it waiting) and nothing came within the wait
  Ending,  // ending() became true meanwhile: the program is ending
};

// Tries the places in turn within waitMs in all. ending is asked at least
// every kDisplayAnswerSliceMs (and after any signal), and a true answer ends
// the wait at once.
constexpr int kDisplayAnswerSliceMs = 50;
DisplayStart DisplayAnswers(const std::vector<DisplayPlace>& places, int waitMs, bool (*ending)());

}  // namespace hosted
