// The reactive state container: providers declared once as constants, their
// state kept per UI instance in a Container.
//
//   inline const rx::StateProvider<bool> isUnlockedProvider{[](rx::Ref&) { return false; }, "isUnlockedProvider"};
//   inline const rx::Provider<QString> titleProvider{[](rx::Ref& ref) {
//       return ref.watch(isUnlockedProvider) ? QStringLiteral("Vault") : QStringLiteral("Locked");
//   }};
//   rx::Container container(scheduler, {rx::overrideWithValue(isUnlockedProvider, true)});
//   auto sub = container.listen(titleProvider, [](const QString* previous, const QString& next) { ... });
#pragma once

#include "rx/async_value.h"
#include "rx/container.h"
#include "rx/errors.h"
#include "rx/notifier.h"
#include "rx/override.h"
#include "rx/provider.h"
#include "rx/ref.h"
#include "rx/subscription.h"
#include "rx/watch_scope.h"

#include "rx/detail/inline.h"
