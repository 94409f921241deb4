// Unit-test processes join their own job object as they start, before any
// code under test starts a child, so that WaitForOwnChildren sees them all.
#include "testsupport.h"

namespace {

const bool kJoinedAtStart = (ktr::JoinOwnJob(), true);

}  // namespace
