#pragma once

#include "platform/rx/override.h"

#include "app_core/models/vault_item.h"

#include <vector>

namespace pelmora::screens {

// The instant every sample starts at (the virtual scheduler's clock), so no
// picture depends on when it was drawn.
inline constexpr qint64 kSampleEpochMs = 1'773'482'400'000; // 2026-03-14 10:00 UTC

// A handful of items of several kinds, English and Chinese titles, fixed ids and times.
std::vector<VaultItem> sampleItems();

// The overrides of a sample container: an unlocked vault with an account,
// the in-memory vault service holding sampleItems(), and the theme and
// language settings of the picture.
std::vector<rx::Override> sampleOverrides(bool dark, bool zh);

} // namespace pelmora::screens
