/*
 * Turns the drive lock's error into text through two visitors: Messages gives the sentence for the
 * user, Debug the alternative's name with its fields. Error's two methods hand the value they hold
 * to one or the other. Drive and Secrets carry another library's error and pass on that error's
 * own text, so its wording stays in one place.
 */
#include "pemrik_lock/error.hpp"

namespace pemrik_lock::error {
namespace {

using pemrik_core::error::quote;

// Goes through the core library's own Io error, so a system failure reads the same here as there.
std::string io_text(const Io& io) { return pemrik_core::Error::io(io.code).message(); }

// There is no catch-all overload, so an alternative added to Error doesn't compile until both
// visitors handle it.
struct Messages {
  std::string operator()(const Unsupported&) const {
    return "encrypting the drive needs gocryptfs and FUSE on this computer \u2014 install the gocryptfs package";
  }
  std::string operator()(const AlreadyEncrypted&) const { return "the drive is already encrypted"; }
  std::string operator()(const NoKey&) const {
    return "the drive is locked and this computer doesn't have its key \u2014 unlock it with your recovery key";
  }
  std::string operator()(const LockedByYou&) const {
    return "your drive is locked \u2014 unlock it in the Pemrik window";
  }
  std::string operator()(const WrongKey&) const { return "that key doesn't unlock the drive"; }
  std::string operator()(const InUse&) const {
    return "something is still using your drive (an app with a file open?) \u2014 close it and try again";
  }
  std::string operator()(const Failed& e) const { return e.text; }
  std::string operator()(const Drive& e) const { return e.error.message(); }
  std::string operator()(const Secrets& e) const { return e.error.message(); }
  std::string operator()(const Io& e) const { return io_text(e); }
};

struct Debug {
  std::string operator()(const Unsupported&) const { return "Unsupported"; }
  std::string operator()(const AlreadyEncrypted&) const { return "AlreadyEncrypted"; }
  std::string operator()(const NoKey&) const { return "NoKey"; }
  std::string operator()(const LockedByYou&) const { return "LockedByYou"; }
  std::string operator()(const WrongKey&) const { return "WrongKey"; }
  std::string operator()(const InUse&) const { return "InUse"; }
  std::string operator()(const Failed& e) const { return "Failed(" + quote(e.text) + ")"; }
  std::string operator()(const Drive& e) const { return "Drive(" + e.error.debug() + ")"; }
  std::string operator()(const Secrets& e) const { return "Secrets(" + e.error.debug() + ")"; }
  // Shows the quoted sentence, not the number of the error code.
  std::string operator()(const Io& e) const { return "Io(" + quote(io_text(e)) + ")"; }
};

}  // namespace

std::string Error::message() const { return std::visit(Messages{}, value_); }
std::string Error::debug() const { return std::visit(Debug{}, value_); }

}  // namespace pemrik_lock::error
