#include "startmenu_fixture.h"

#include "handles.h"

#include <memory>

namespace {

// The shell routines run in their caller's apartment: the tests hold one
// for their whole run, as each driver does for its run. (With the apartment
// shut down and started again for every test, Wine's COM stopped creating
// the shell's objects after some twenty of these tests: "no class object
// could be created", REGDB_E_READREGDB.)
class Apartment : public ::testing::Environment {
 public:
  void SetUp() override { com_.reset(new ComInitialization); }
  void TearDown() override { com_.reset(); }

 private:
  std::unique_ptr<ComInitialization> com_;
};
const ::testing::Environment* const kApartment = ::testing::AddGlobalTestEnvironment(new Apartment);

}  // namespace
