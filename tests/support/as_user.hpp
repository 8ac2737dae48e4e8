#pragma once
// Root passes the permission checks that users fail. A test of what depends on them runs again
// as the user nobody when it runs as root:
//
//   TEST(Ports, ReopenAsAUser) {
//     if (RerunAsOrdinaryUser()) return;  // as root: the child's result is this test's
//     ...                                 // as an ordinary user: the test itself
//   }

// As root: runs the current test in a child process as nobody (no supplementary groups, HOME in
// /tmp), records a failure unless it passed, and returns true. Otherwise returns false.
bool RerunAsOrdinaryUser();

// Runs the current test in a child process that can start no thread (nor process): the user's
// limit of them is 0 there (as nobody when root runs it, which the limit does not hold); records a
// failure unless it passed, and returns true. In that child, returns false: the test itself.
bool RerunWithoutNewThreads();

// The user nobody's ids, for files a test hands over to the child.
unsigned OrdinaryUserId();
unsigned OrdinaryGroupId();
