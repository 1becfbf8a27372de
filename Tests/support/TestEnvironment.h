#pragma once

#include <QString>

namespace sagwerk::test {

// Points HOME and the XDG folders at a fresh temporary tree, so no test
// touches the real user's files. Called by the test mains before anything
// else reads a path.
void setUpTemporaryHome();

// The temporary HOME of this process.
QString temporaryHome();

// Empties the program's data folder and user defaults between tests.
void wipeUserData();

} // namespace sagwerk::test
