#pragma once

// The single-instance socket in plain system calls, without Qt: shared by the
// program and by the small `sag-werk` entry program, which hands a second
// start over before any GUI library is loaded.

#include <chrono>
#include <string>

struct sockaddr_un;

namespace sagwerk::InstanceSocket {

// The entry program users and desktop entries start, and the full program
// it runs from the same folder when no instance answers.
inline constexpr const char* entryProgramName = "sag-werk";
inline constexpr const char* appProgramName = "sag-werk-app";

// Where the socket and the locks of this user lie: the runtime folder when it
// is the user's own, else the data folder. One instance per user, whatever
// the display: a second instance would write the same history and
// statistics, and end the first one's speech server. Encoded file names, as
// the system takes them.
std::string socketPath();
std::string runningLockPath();

bool address(const std::string& path, sockaddr_un& result);

// Whether the process at the other end of a connected socket runs as our user.
bool peerIsUs(int fd);

// An X display by what it is, "host:number": the screen, the transport and
// the spellings of this machine ("", "unix", "localhost") make no other
// display. Empty when `display` names none.
std::string displayKey(const std::string& display);
bool sameDisplay(const std::string& a, const std::string& b);

enum class Answer {
    nobodyListens, // no socket, or a socket left by an instance that ended or is ending
    refused,       // a peer that is not ours, or no answer before the deadline
    ok,            // the running instance took the reopen request
    otherDisplay,  // the running instance shows on another display and stays there
};

// Connects once, sends the reopen request for `display` (the starter's
// DISPLAY) and waits for the answer. With `otherDisplay`, `runningDisplay`
// gets the display the running instance shows on.
Answer askToReopen(const sockaddr_un& socket, const std::string& display,
                   std::chrono::steady_clock::time_point deadline, std::string* runningDisplay = nullptr);

// The request ("reopen", a space and the starter's display) and the answers
// ("ok", or "elsewhere", a space and the running one's display), one line each.
inline constexpr const char* reopenCommand = "reopen";
inline constexpr const char* okAnswer = "ok\n";
inline constexpr const char* elsewhereAnswer = "elsewhere";

std::string reopenRequest(const std::string& display);
std::string elsewhereLine(const std::string& display);

} // namespace sagwerk::InstanceSocket
