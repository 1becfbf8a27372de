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

// Where the socket and the locks of this user (and display) lie: the runtime
// folder, else the data folder. Encoded file names, as the system takes them.
std::string socketPath();
std::string runningLockPath();

bool address(const std::string& path, sockaddr_un& result);

// Whether the process at the other end of a connected socket runs as our user.
bool peerIsUs(int fd);

enum class Answer {
    nobodyListens, // no socket, or a socket left by an instance that ended
    refused,       // a peer that is not ours, or no "ok" before the deadline
    ok,            // the running instance took the reopen request
};

// Connects once, sends the reopen request and waits for the answer.
Answer askToReopen(const sockaddr_un& socket, std::chrono::steady_clock::time_point deadline);

// The request and its answer, one line each.
inline constexpr const char* reopenRequest = "reopen\n";
inline constexpr const char* okAnswer = "ok\n";

} // namespace sagwerk::InstanceSocket
