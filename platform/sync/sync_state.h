#pragma once

namespace pelmora {

// What the sync badge shows. One definition for the services, which derive
// it, and the design system, which colours it.
enum class SyncState { synced, syncing, offline, failed, localOnly };

} // namespace pelmora
