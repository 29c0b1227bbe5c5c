#include "guardian/state.h"

namespace guardian::detail {

SystemState& state() {
  static SystemState theState;
  return theState;
}

names::Defaults defaults() {
  const SystemIdentity& identity = state().identity;
  return names::Defaults{identity.node, identity.volume(), identity.subvolume()};
}

}  // namespace guardian::detail
