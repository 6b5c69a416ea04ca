// What only the LPRng/BSD backend tests need: the project's copies of real
// lpq listings and printcaps, and running a test body with the test's own
// file in place of /etc/printcap.
#ifndef ORVEX_TESTS_BACKEND_LPR_LPR_TEST_ENV_H_
#define ORVEX_TESTS_BACKEND_LPR_LPR_TEST_ENV_H_

#include <string>

namespace orvex::testing {

// `name` in the directory of the project's copies of the real lpq listings.
std::string LpqData(const std::string& name);

// Makes the test body run with `printcap` bind-mounted over /etc/printcap in
// a private mount namespace, so the machine's own file never changes and
// never leaks in. In the test process it re-runs the current test in a
// child that does so, records the child's result, and returns false; in
// that child it sets up the mount and returns true. The child builds its
// fixtures afresh, so `printcap` is the child's own file there. Skips
// (false) when the process is not root or the namespace cannot be made.
//
//   if (!RunsWithPrintcap(printcap)) return;
bool RunsWithPrintcap(const std::string& printcap);

}  // namespace orvex::testing

#endif  // ORVEX_TESTS_BACKEND_LPR_LPR_TEST_ENV_H_
