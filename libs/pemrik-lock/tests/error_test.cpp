// The drive lock's sentences.
#include "pemrik_lock/error.hpp"

#include <gtest/gtest.h>

namespace pemrik_lock::error {
namespace {

// Holds the exact wording, so a changed sentence must be changed here too. `Failed` shows the
// tool's text unaltered, and `Drive` and `Secrets` are built around errors of other libraries, so
// a change of wording there can fail this test. The last row expects the system's text for ENOENT
// followed by its number, 2.
TEST(LockError, EachVariantIsOneSentence) {
  const std::pair<Error, std::string> cases[] = {
      {Unsupported{}, "encrypting the drive needs gocryptfs and FUSE on this computer \u2014 install the gocryptfs package"},
      {AlreadyEncrypted{}, "the drive is already encrypted"},
      {NoKey{}, "the drive is locked and this computer doesn't have its key \u2014 unlock it with your recovery key"},
      {LockedByYou{}, "your drive is locked \u2014 unlock it in the Pemrik window"},
      {WrongKey{}, "that key doesn't unlock the drive"},
      {InUse{}, "something is still using your drive (an app with a file open?) \u2014 close it and try again"},
      {Failed{"gocryptfs: fuse: device not found"}, "gocryptfs: fuse: device not found"},
      {Drive{pemrik_core::error::NotADrive{"/x"}}, "no Pemrik drive at /x (make one with Create my drive in the Pemrik window first)"},
      {Secrets{pemrik_secrets::error::Service{"no session bus"}}, "keyring: no session bus"},
      {Error::from_errno(ENOENT), "No such file or directory (os error 2)"},
  };
  // The sentence is compared whole; `debug()` only names the failing case.
  for (const auto& [error, sentence] : cases) EXPECT_EQ(error.message(), sentence) << error.debug();
}

}  // namespace
}  // namespace pemrik_lock::error
